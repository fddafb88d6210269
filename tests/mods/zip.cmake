# DEFLATE decoder, ZIP reader and package installation.
add_library(mods_archive_kit STATIC archive_kit.cpp)
target_link_libraries(mods_archive_kit PUBLIC tobrin_driver)

tobrin_test(test_inflate SOURCES test_inflate.cpp LIBS tobrin_mods)
target_link_libraries(test_inflate PRIVATE mods_archive_kit)
target_compile_definitions(test_inflate PRIVATE TOBRIN_TEST_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}")

tobrin_test(test_zip SOURCES test_zip.cpp LIBS tobrin_mods)
target_link_libraries(test_zip PRIVATE mods_archive_kit)

tobrin_test(test_zip_tools SOURCES test_zip_tools.cpp LIBS tobrin_mods)
target_link_libraries(test_zip_tools PRIVATE mods_archive_kit)
target_compile_definitions(test_zip_tools PRIVATE TOBRIN_TEST_SOURCE="${CMAKE_CURRENT_SOURCE_DIR}")

# The fuzz bodies also drive the libFuzzer targets of tests/mods/fuzz/.
tobrin_test(test_fuzz_archive SOURCES test_fuzz_archive.cpp fuzz_archive.cpp LIBS tobrin_mods)
target_link_libraries(test_fuzz_archive PRIVATE mods_archive_kit)
