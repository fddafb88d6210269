tobrin_test(test_kui_patch SOURCES test_kui_patch.cpp test_kui_patched.cpp LIBS tobrin_launcher_core tobrin_cartridge)
# libFuzzer target (clang only): see fuzz_patch.cpp.
if(TOBRIN_FUZZ)
  add_executable(fuzz_patch fuzz_patch.cpp)
  target_compile_options(fuzz_patch PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_patch PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_patch PRIVATE tobrin_launcher_core)
endif()
# Not a test: prints how long the patchers take on 4 MiB images.
add_executable(bench_patch bench_patch.cpp)
tobrin_bench(bench_patch)
target_link_libraries(bench_patch PRIVATE tobrin_launcher_core)
