# Cartridge images, game database, battery saves, identity and build records.
set(cart_libs tobrin_cartridge tobrin_machine tobrin_driver tobrin_platform)

tobrin_test(test_ines SOURCES test_ines.cpp LIBS ${cart_libs})
tobrin_test(test_battery SOURCES test_battery.cpp LIBS ${cart_libs})
tobrin_test(test_fds_bios SOURCES test_fds_bios.cpp LIBS ${cart_libs})
tobrin_test(test_ines_fuzz SOURCES test_ines_fuzz.cpp ines_fuzz.cpp LIBS ${cart_libs})

# The converter on rows of its own, and its refusal of a malformed file.
tobrin_game_db(${CMAKE_CURRENT_SOURCE_DIR}/sample_db.txt ${CMAKE_CURRENT_BINARY_DIR}/sample_db.cpp
               SYMBOL sample_db)
tobrin_test(test_game_db SOURCES test_game_db.cpp ${CMAKE_CURRENT_BINARY_DIR}/sample_db.cpp
            LIBS ${cart_libs})
add_test(NAME test_game_db_refuses_bad_rows
         COMMAND tobrin_gamedb ${CMAKE_CURRENT_SOURCE_DIR}/bad_db.txt ${CMAKE_CURRENT_BINARY_DIR}/bad_db.cpp)
set_tests_properties(test_game_db_refuses_bad_rows PROPERTIES WILL_FAIL TRUE LABELS unit)

# Build records made for a fixture ROM, for the build's own image, and for a
# public test ROM when that folder is present.
tobrin_asm_rom(record_fixture SOURCE ${CMAKE_SOURCE_DIR}/tests/fixtures/tiny.s)
tobrin_build_record(record_fixture_info IMAGE ${record_fixture_ROM} TITLE "Tiny fixture"
                    DEPENDS asm_record_fixture)
tobrin_test(test_build_record_fixture SOURCES test_build_record.cpp LIBS ${cart_libs}
            RECORD record_fixture_info)
target_compile_definitions(test_build_record_fixture PRIVATE BUILD_IMAGE="${record_fixture_ROM}"
                           BUILD_TITLE="Tiny fixture")

# The game's build is called by the game's title, any other by its image's
# file name.
if(TOBRIN_GAME_ROM)
  set(own_image ${TOBRIN_GAME_ROM})
  set(own_title "Voltan Rising")
else()
  set(own_image ${TOBRIN_DEMO_ROM})
  set(own_title "demo")
endif()
tobrin_test(test_build_record_own SOURCES test_build_record.cpp LIBS ${cart_libs})
target_compile_definitions(test_build_record_own PRIVATE BUILD_IMAGE="${own_image}" BUILD_TITLE="${own_title}")

set(shared_image ${TOBRIN_SHARED_ROMS_DIR}/mmc3_test_2/rom_singles/1-clocking.nes)
tobrin_test(test_build_record_shared SOURCES test_build_record.cpp LIBS ${cart_libs}
            RECORD record_shared_info)
if(EXISTS ${shared_image})
  tobrin_build_record(record_shared_info IMAGE ${shared_image})
  target_compile_definitions(test_build_record_shared PRIVATE BUILD_IMAGE="${shared_image}" BUILD_TITLE="1-clocking")
else()
  tobrin_build_record(record_shared_info IMAGE ${record_fixture_ROM} DEPENDS asm_record_fixture)
  target_compile_definitions(test_build_record_shared PRIVATE BUILD_TITLE="record_fixture")
endif()

# libFuzzer target (clang only): see fuzz_ines.cpp.
if(TOBRIN_FUZZ)
  add_executable(fuzz_ines fuzz_ines.cpp ines_fuzz.cpp)
  target_compile_options(fuzz_ines PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_ines PRIVATE -fsanitize=fuzzer)
  tobrin_link_record_only(fuzz_ines tobrin_build_record ${cart_libs})
endif()
