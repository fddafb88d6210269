# The NES side of a match: launch settings, identities, session keys.
tobrin_test(test_netplay_settings SOURCES test_netplay_settings.cpp LIBS tobrin_net_nes)
tobrin_test(test_netplay_keys SOURCES test_netplay_keys.cpp LIBS tobrin_net_match tobrin_driver_core)
tobrin_test(test_netplay_session SOURCES test_netplay_session.cpp LIBS tobrin_net_match tobrin_driver_core)

# Whole matches between two processes of the demo program over 127.0.0.1.
tobrin_test(test_match SOURCES test_match.cpp LIBS tobrin_net_link ROMS demo)
add_dependencies(test_match test_tobrin_demo)
target_compile_definitions(test_match PRIVATE DEMO_PROGRAM="$<TARGET_FILE:test_tobrin_demo>"
                                              DEMO_ROM="${TOBRIN_DEMO_ROM}")

# The boot packet and capability checks and the scripted-input reader, as a
# seeded loop and as a libFuzzer target (clang only).
tobrin_test(test_netplay_fuzz SOURCES test_netplay_fuzz.cpp netplay_fuzz.cpp LIBS tobrin_net_match tobrin_driver_core)
tobrin_fuzzer(fuzz_netplay SOURCES fuzz_netplay.cpp netplay_fuzz.cpp LIBS tobrin_net_match tobrin_driver_core)
if(TARGET fuzz_netplay)
  tobrin_link_record_only(fuzz_netplay tobrin_build_record)
endif()

# Rollback replay figures on the demo cartridge: a program, not a test (see
# bench_rollback.cpp).
add_executable(bench_rollback bench_rollback.cpp)
target_include_directories(bench_rollback PRIVATE ${CMAKE_SOURCE_DIR}/tests/driver)
tobrin_link_record(bench_rollback test_tobrin_demo_translation tobrin_driver tobrin_net_match)
add_dependencies(bench_rollback asm_demo)
target_compile_definitions(bench_rollback PRIVATE DEMO_ROM="${TOBRIN_DEMO_ROM}")
