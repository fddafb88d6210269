# The speed paths against the full model: public ROMs and the demo cartridge
# run with every shortcut off and on.
tobrin_test(test_speed_paths SOURCES test_speed_paths.cpp LIBS tobrin_machine tobrin_driver
            ROMS demo LABELS rom)
if(TARGET test_speed_paths)
  target_compile_definitions(test_speed_paths PRIVATE DEMO_ROM="${TOBRIN_DEMO_ROM}")
endif()

# The speed benchmark: a program, not a test (see bench_speed.cpp).
add_executable(bench_speed bench_speed.cpp)
tobrin_link_whole(bench_speed tobrin_machine tobrin_driver tobrin_build_record)
add_dependencies(bench_speed asm_demo)
target_compile_definitions(bench_speed PRIVATE
  DEMO_ROM="${TOBRIN_DEMO_ROM}" TOBRIN_SHARED_ROMS="${TOBRIN_SHARED_ROMS_DIR}")
