# The game module's own tests: linked with the module in place of the
# stand-in descriptor.
tobrin_test(test_vtr_options SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_vtr_options.cpp
            LIBS tobrin_driver tobrin_platform GAME_MODULE tobrin_enhancements)

# Tests on the game-shaped test ROM link its translation, which declares the
# game's hook sites; its folder is read after this one, so they are made once
# every test folder has been read.
set(VTR_TEST_DIR ${CMAKE_CURRENT_LIST_DIR} CACHE INTERNAL "")
function(vtr_rom_test name)
  tobrin_test(${name} SOURCES ${VTR_TEST_DIR}/${name}.cpp
              LIBS tobrin_driver tobrin_platform GAME_MODULE tobrin_enhancements RECORD synth_game_translation
              ROMS synth_game)
  target_include_directories(${name} PRIVATE ${VTR_TEST_DIR})
  target_compile_definitions(${name} PRIVATE SYNTH_ROM="${CMAKE_BINARY_DIR}/tests/game/translated/synth_game.nes")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/tests CALL vtr_rom_test test_vtr_weapons)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/tests CALL vtr_rom_test test_vtr_coop)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/tests CALL vtr_rom_test test_vtr_session)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/tests CALL vtr_rom_test test_vtr_mods)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/tests CALL vtr_rom_test test_vtr_shadn)

# Programs for the game-shaped test ROM: with the game module, and with the
# stand-in for comparison.
function(vtr_program_tests)
  set(rom ${CMAKE_BINARY_DIR}/tests/game/translated/synth_game.nes)
  set(plan ${CMAKE_SOURCE_DIR}/tests/game/translated/synth_game.plan)
  tobrin_program(test_tobrin_vtr IMAGE ${rom} PLAN ${plan} DEPENDS asm_synth_game GAME_MODULE tobrin_enhancements)
  tobrin_program(test_tobrin_vtr_stand_in IMAGE ${rom} PLAN ${plan} DEPENDS asm_synth_game)
  tobrin_test(test_vtr_program SOURCES ${VTR_TEST_DIR}/test_vtr_program.cpp LIBS tobrin_platform ROMS synth_game)
  add_dependencies(test_vtr_program test_tobrin_vtr test_tobrin_vtr_stand_in)
  target_include_directories(test_vtr_program PRIVATE ${CMAKE_SOURCE_DIR}/tests/driver)
  target_compile_definitions(test_vtr_program PRIVATE SYNTH_ROM="${rom}" VTR_PROGRAM="$<TARGET_FILE:test_tobrin_vtr>"
                             STAND_IN_PROGRAM="$<TARGET_FILE:test_tobrin_vtr_stand_in>")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/tests CALL vtr_program_tests)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/tests CALL vtr_rom_test test_vtr_view)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/tests CALL vtr_rom_test test_vtr_coop_qa)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/tests CALL vtr_rom_test test_vtr_coop_loop)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/tests CALL vtr_rom_test test_vtr_coop_rooms)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/tests CALL vtr_rom_test test_vtr_menu)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/tests CALL vtr_rom_test test_vtr_wide)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/tests CALL vtr_rom_test test_vtr_coop_stage)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/tests CALL vtr_rom_test test_vtr_pictures)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/tests CALL vtr_rom_test test_vtr_seat_view)

# Figures programs on the game-shaped test ROM, not tests: the native view
# (bench_vtr_view) and co-op in the split view with the menu open
# (bench_vtr_coop).
function(vtr_bench name)
  add_executable(${name} ${VTR_TEST_DIR}/${name}.cpp)
  tobrin_bench(${name})
  tobrin_link_whole(${name} tobrin_enhancements)
  tobrin_link_record(${name} synth_game_translation tobrin_driver tobrin_platform)
  target_link_libraries(${name} PRIVATE GTest::gtest)
  target_include_directories(${name} PRIVATE ${VTR_TEST_DIR})
  add_dependencies(${name} asm_synth_game)
  target_compile_definitions(${name} PRIVATE SYNTH_ROM="${CMAKE_BINARY_DIR}/tests/game/translated/synth_game.nes")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/tests CALL vtr_bench bench_vtr_view)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/tests CALL vtr_bench bench_vtr_coop)

# Two processes of the game program play a co-op match over 127.0.0.1.
function(vtr_match_test)
  set(rom ${CMAKE_BINARY_DIR}/tests/game/translated/synth_game.nes)
  tobrin_test(test_vtr_match SOURCES ${VTR_TEST_DIR}/test_vtr_match.cpp LIBS tobrin_net_link ROMS synth_game)
  add_dependencies(test_vtr_match test_tobrin_vtr)
  target_compile_definitions(test_vtr_match PRIVATE SYNTH_ROM="${rom}" VTR_PROGRAM="$<TARGET_FILE:test_tobrin_vtr>")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/tests CALL vtr_match_test)

# The game program on the user's image with co-op on; without the image the
# test is built and skips.
function(vtr_game_coop_test)
  set(image "")
  if(TOBRIN_GAME_ROM)
    set(image ${TOBRIN_GAME_ROM})
  endif()
  tobrin_test(test_vtr_game_coop SOURCES ${VTR_TEST_DIR}/test_vtr_game_coop.cpp LIBS tobrin_platform LABELS rom)
  if(NOT TARGET test_vtr_game_coop)
    return()
  endif()
  add_dependencies(test_vtr_game_coop tobrin)
  target_include_directories(test_vtr_game_coop PRIVATE ${CMAKE_SOURCE_DIR}/tests/driver)
  target_compile_definitions(test_vtr_game_coop PRIVATE GAME_IMAGE="${image}" GAME_PROGRAM="$<TARGET_FILE:tobrin>")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}/tests CALL vtr_game_coop_test)
