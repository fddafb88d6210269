# Replays: the writer's ring and thread (also under ThreadSanitizer).
tobrin_test(test_replay_writer SOURCES test_replay_writer.cpp LIBS tobrin_replay_writer LABELS unit thread)

# The recorder driven by the window's frame calls on the demo cartridge; its
# segments re-run by the demo program.
tobrin_test(test_replay SOURCES test_replay.cpp LIBS tobrin_driver RECORD test_tobrin_demo_translation ROMS demo)
add_dependencies(test_replay test_tobrin_demo)
target_compile_definitions(test_replay PRIVATE
  DEMO_PROGRAM="$<TARGET_FILE:test_tobrin_demo>" DEMO_ROM="${TOBRIN_DEMO_ROM}")

# Segments read back, and the seeded runs of mangled segments (also under the
# sanitizers).
tobrin_test(test_replay_reader SOURCES test_replay_reader.cpp LIBS tobrin_driver_core)

# The recorder's cost figures: a program, not a test (see bench_replay.cpp).
add_executable(bench_replay bench_replay.cpp)
tobrin_bench(bench_replay)
tobrin_link_record(bench_replay test_tobrin_demo_translation tobrin_driver)
target_link_libraries(bench_replay PRIVATE GTest::gtest tobrin_test_support)
add_dependencies(bench_replay asm_demo)
target_compile_definitions(bench_replay PRIVATE DEMO_ROM="${TOBRIN_DEMO_ROM}")

# The same round trip on a public MMC3 program, with a program made for it.
set(replay_mmc3_rom ${TOBRIN_SHARED_ROMS_DIR}/homebrew/hello_mmc3/hello_mmc3.nes)
if(TOBRIN_ROM_TESTS AND EXISTS ${replay_mmc3_rom})
  tobrin_program(test_tobrin_hello_mmc3 IMAGE ${replay_mmc3_rom})
  tobrin_test(test_replay_mmc3 SOURCES test_replay_mmc3.cpp LIBS tobrin_driver RECORD test_tobrin_hello_mmc3_record
              LABELS rom)
  add_dependencies(test_replay_mmc3 test_tobrin_hello_mmc3)
  target_compile_definitions(test_replay_mmc3 PRIVATE
    MMC3_PROGRAM="$<TARGET_FILE:test_tobrin_hello_mmc3>" MMC3_ROM="${replay_mmc3_rom}")
endif()

# The light gun's lines and both pads through the script fixture, re-run by
# its program.
tobrin_test(test_replay_fixture SOURCES test_replay_fixture.cpp LIBS tobrin_driver RECORD test_tobrin_script_record
            ROMS script_fixture)
add_dependencies(test_replay_fixture test_tobrin_script)
target_compile_definitions(test_replay_fixture PRIVATE
  SCRIPT_PROGRAM="$<TARGET_FILE:test_tobrin_script>" SCRIPT_ROM="${script_fixture_ROM}")
