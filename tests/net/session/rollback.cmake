# The rollback driver and the NES state blob.
tobrin_test(test_snap SOURCES test_snap.cpp LIBS tobrin_net_rollback)
tobrin_test(test_cycle_rollback SOURCES test_cycle_rollback.cpp LIBS tobrin_net_nes)
tobrin_test(test_rb_start SOURCES test_rb_start.cpp LIBS tobrin_net_rollback)
tobrin_test(test_rb_admit SOURCES test_rb_admit.cpp LIBS tobrin_net_rollback)
tobrin_test(test_rbe_pacing SOURCES test_rbe_pacing.cpp LIBS tobrin_net_rollback)
tobrin_test(test_rb_loopback SOURCES test_rb_loopback.cpp LIBS tobrin_net_rollback)
tobrin_test(test_rb_chain SOURCES test_rb_chain.cpp LIBS tobrin_net_rollback)
tobrin_test(test_rb_classify SOURCES test_rb_classify.cpp LIBS tobrin_net_rollback)
tobrin_test(test_rb_episode SOURCES test_rb_episode.cpp LIBS tobrin_net_rollback)
tobrin_test(test_rb_fuzz SOURCES test_rb_fuzz.cpp rb_fuzz.cpp LIBS tobrin_net_rollback)

# libFuzzer target (clang only): see fuzz_rb.cpp.
tobrin_fuzzer(fuzz_rb SOURCES fuzz_rb.cpp rb_fuzz.cpp LIBS tobrin_net_rollback tobrin_platform)
tobrin_test(test_rb_pace SOURCES test_rb_pace.cpp LIBS tobrin_net_rollback)

# The pace of a match under a slow link: a program, not a test (see
# bench_rb_pace.cpp).
add_executable(bench_rb_pace bench_rb_pace.cpp)
tobrin_bench(bench_rb_pace)
target_include_directories(bench_rb_pace PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bench_rb_pace PRIVATE tobrin_net_rollback)
