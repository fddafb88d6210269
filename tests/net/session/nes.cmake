# The NES side of a match below the driver: launch settings and identities
# (the running match's own tests are in tests/driver/netplay/).
tobrin_test(test_netplay_settings SOURCES test_netplay_settings.cpp LIBS tobrin_net_nes)

# Whole matches between two processes of the demo program over 127.0.0.1.
tobrin_test(test_match SOURCES test_match.cpp LIBS tobrin_net_link ROMS demo)
add_dependencies(test_match test_tobrin_demo)
target_compile_definitions(test_match PRIVATE DEMO_PROGRAM="$<TARGET_FILE:test_tobrin_demo>"
                                              DEMO_ROM="${TOBRIN_DEMO_ROM}")

# Rollback replay figures on the demo cartridge: a program, not a test (see
# bench_rollback.cpp).
add_executable(bench_rollback bench_rollback.cpp)
tobrin_bench(bench_rollback)
target_include_directories(bench_rollback PRIVATE ${CMAKE_SOURCE_DIR}/tests/driver)
tobrin_link_record(bench_rollback test_tobrin_demo_translation tobrin_driver tobrin_net_match)
add_dependencies(bench_rollback asm_demo)
target_compile_definitions(bench_rollback PRIVATE DEMO_ROM="${TOBRIN_DEMO_ROM}")
