# Save states and snapshots: in-process round trips and refusals, sections,
# the seeded loader fuzz, the headless program, the public ROMs.
tobrin_test(test_state SOURCES test_state.cpp LIBS tobrin_driver)
target_compile_definitions(test_state PRIVATE DEMO_ROM="${TOBRIN_DEMO_ROM}")

# Save states through the headless program.
tobrin_test(test_state_program SOURCES test_state_program.cpp LIBS tobrin_platform ROMS demo)
add_dependencies(test_state_program test_tobrin_demo)
target_compile_definitions(test_state_program PRIVATE
  DEMO_PROGRAM="$<TARGET_FILE:test_tobrin_demo>" DEMO_ROM="${TOBRIN_DEMO_ROM}")
tobrin_test(test_state_sections SOURCES test_state_sections.cpp LIBS tobrin_driver)
tobrin_test(test_state_fuzz SOURCES test_state_fuzz.cpp state_fuzz.cpp LIBS tobrin_driver)

# libFuzzer target (clang only): see fuzz_state.cpp.
tobrin_fuzzer(fuzz_state SOURCES fuzz_state.cpp state_fuzz.cpp)
if(TARGET fuzz_state)
  tobrin_link_record_only(fuzz_state tobrin_build_record tobrin_driver)
endif()
tobrin_test(test_state_roms SOURCES test_state_roms.cpp LIBS tobrin_driver LABELS rom)

# Save-state figures: a program, not a test (see bench_state.cpp).
add_executable(bench_state bench_state.cpp)
tobrin_bench(bench_state)
tobrin_link_record_only(bench_state tobrin_build_record tobrin_driver)
add_dependencies(bench_state asm_demo asm_synth_game)
target_compile_definitions(bench_state PRIVATE DEMO_ROM="${TOBRIN_DEMO_ROM}" SYNTH_GAME_ROM="${CMAKE_BINARY_DIR}/tests/game/translated/synth_game.nes"
  TOBRIN_SHARED_ROMS="${TOBRIN_SHARED_ROMS_DIR}")
