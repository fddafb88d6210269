tobrin_test(test_mod_manifest SOURCES test_manifest.cpp LIBS tobrin_mods)
tobrin_test(test_mod_catalog SOURCES test_catalog.cpp LIBS tobrin_mods)
tobrin_test(test_mod_fuzz SOURCES test_mod_fuzz.cpp LIBS tobrin_mods)

# libFuzzer targets: configure a separate build with clang, e.g.
#   CXX=clang++ CC=clang cmake -S . -B build/fuzz -G Ninja -DTOBRIN_FUZZ=ON \
#     -DTOBRIN_SANITIZE=address,undefined,fuzzer-no-link -DTOBRIN_ROM_TESTS=OFF
#   ninja -C build/fuzz fuzz_mod_text && build/fuzz/tests/mods/fuzz_mod_text -max_total_time=60
option(TOBRIN_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(TOBRIN_FUZZ)
  add_executable(fuzz_mod_text fuzz_mod_text.cpp)
  target_compile_options(fuzz_mod_text PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_mod_text PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_mod_text PRIVATE tobrin_mods)
endif()
