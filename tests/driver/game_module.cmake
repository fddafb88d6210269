# The game-module host, with the test game module in place of the stand-in.
tobrin_test(test_game_module SOURCES test_game_module.cpp ${CMAKE_SOURCE_DIR}/tests/game/module/test_module.cpp
            LIBS tobrin_driver_core tobrin_machine ROMS modcall_rom)
target_include_directories(test_game_module PRIVATE ${CMAKE_SOURCE_DIR}/tests/game/module)
target_compile_definitions(test_game_module PRIVATE MODCALL_ROM="${CMAKE_CURRENT_BINARY_DIR}/modcall_rom.nes")
