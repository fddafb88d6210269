# The test game module, linked in place of the stand-in by the host's tests
# and by programs made with it for headless runs.
add_library(tobrin_test_game_module STATIC ${CMAKE_CURRENT_LIST_DIR}/test_module.cpp)
target_include_directories(tobrin_test_game_module PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tobrin_test_game_module PUBLIC tobrin_driver_core)

# Programs made with it for headless runs: the demo cartridge, and synth_game
# with its translation and hook sites.
tobrin_program(test_tobrin_demo_module IMAGE ${TOBRIN_DEMO_ROM} PLAN ${CMAKE_SOURCE_DIR}/game/demo/demo.plan
               DEPENDS asm_demo GAME_MODULE tobrin_test_game_module)
add_executable(test_tobrin_synth_module ${CMAKE_SOURCE_DIR}/program/main.cpp)
tobrin_link_whole(test_tobrin_synth_module tobrin_test_game_module)
tobrin_link_program(test_tobrin_synth_module RECORD synth_game_translation)

tobrin_test(test_module_program SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_module_program.cpp LIBS tobrin_platform
            ROMS demo)
add_dependencies(test_module_program test_tobrin_demo_module test_tobrin_synth_module asm_synth_game)
target_include_directories(test_module_program PRIVATE ${CMAKE_SOURCE_DIR}/tests/driver)
target_compile_definitions(test_module_program PRIVATE
  DEMO_PROGRAM="$<TARGET_FILE:test_tobrin_demo_module>" DEMO_ROM="${TOBRIN_DEMO_ROM}"
  SYNTH_PROGRAM="$<TARGET_FILE:test_tobrin_synth_module>"
  SYNTH_ROM="${CMAKE_BINARY_DIR}/tests/game/translated/synth_game.nes")
