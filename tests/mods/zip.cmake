# DEFLATE decoder, ZIP reader and package installation.
add_library(mods_archive_kit STATIC archive_kit.cpp)
target_link_libraries(mods_archive_kit PUBLIC tobrin_driver)
# The kit uses the driver: its tests name it, so that they get the build
# record the driver reads.
set(archive_libs mods_archive_kit tobrin_mods tobrin_driver)

tobrin_test(test_inflate SOURCES test_inflate.cpp LIBS ${archive_libs})
target_compile_definitions(test_inflate PRIVATE TOBRIN_TEST_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}")

tobrin_test(test_zip SOURCES test_zip.cpp LIBS ${archive_libs})

tobrin_test(test_zip_tools SOURCES test_zip_tools.cpp LIBS ${archive_libs})
target_compile_definitions(test_zip_tools PRIVATE TOBRIN_TEST_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}")

# The fuzz bodies also drive the libFuzzer targets of tests/mods/fuzz/.
tobrin_test(test_fuzz_archive SOURCES test_fuzz_archive.cpp fuzz_archive.cpp LIBS ${archive_libs})

tobrin_test(test_install SOURCES test_install.cpp LIBS ${archive_libs})

# libFuzzer targets fuzz_inflate and fuzz_extract (TOBRIN_FUZZ, see mods.cmake
# for the clang build); tests/mods/fuzz/run-fuzzers builds and runs them.
if(TOBRIN_FUZZ)
  foreach(target fuzz_inflate fuzz_extract)
    add_executable(${target} fuzz/${target}.cpp fuzz_archive.cpp)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE tobrin_mods mods_archive_kit)
  endforeach()
  # zlib, when present, is the reference decoder of fuzz_inflate.
  find_package(ZLIB)
  if(ZLIB_FOUND)
    target_compile_definitions(fuzz_inflate PRIVATE TOBRIN_FUZZ_ZLIB)
    target_link_libraries(fuzz_inflate PRIVATE ZLIB::ZLIB)
  endif()
  add_executable(fuzz_archive_seeds fuzz/make_seeds.cpp fuzz_archive.cpp)
  target_link_libraries(fuzz_archive_seeds PRIVATE tobrin_mods mods_archive_kit)
endif()
