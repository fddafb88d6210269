tobrin_test(test_mod_manifest SOURCES test_manifest.cpp LIBS tobrin_mods)
tobrin_test(test_mod_catalog SOURCES test_catalog.cpp LIBS tobrin_mods)
tobrin_test(test_mod_fuzz SOURCES test_mod_fuzz.cpp LIBS tobrin_mods)
tobrin_test(test_mod_resolve SOURCES test_resolve.cpp LIBS tobrin_mods)
tobrin_test(test_mod_plugins SOURCES test_plugins.cpp LIBS tobrin_mods)
tobrin_test(test_mod_hd_pack SOURCES test_hd_pack.cpp LIBS tobrin_mods)
tobrin_test(test_mod_open SOURCES test_open.cpp LIBS tobrin_mods)
tobrin_test(test_mod_enable SOURCES test_enable.cpp LIBS tobrin_mods)
tobrin_test(test_mod_ops SOURCES test_ops.cpp LIBS tobrin_mods)

# libFuzzer targets (fuzz_mod_text, fuzz_mod_ips): configure a separate build with clang, e.g.
#   CXX=clang++ CC=clang cmake -S . -B build/fuzz -G Ninja -DTOBRIN_FUZZ=ON \
#     -DTOBRIN_SANITIZE=address,undefined,fuzzer-no-link -DTOBRIN_ROM_TESTS=OFF
#   ninja -C build/fuzz fuzz_mod_text && build/fuzz/tests/mods/fuzz_mod_text -max_total_time=60
option(TOBRIN_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(TOBRIN_FUZZ)
  foreach(target fuzz_mod_text fuzz_mod_ips)
    add_executable(${target} ${target}.cpp)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE tobrin_mods)
  endforeach()
endif()
