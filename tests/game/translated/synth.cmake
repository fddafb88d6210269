# The game-shaped test ROM: assembled, translated by its own plan, and run
# whole against the interpreter with hook plug-ins and a RAM-read hook.
# Its translation is the one the benchmarks on it time (bench_speed_synth_game,
# bench_vtr_view, bench_vtr_coop).
tobrin_asm_rom(synth_game SOURCE ${CMAKE_CURRENT_LIST_DIR}/synth_game.s
               CONFIG ${CMAKE_CURRENT_LIST_DIR}/synth_game.cfg)
tobrin_translation(synth_game_translation IMAGE ${synth_game_ROM}
                   PLAN ${CMAKE_CURRENT_LIST_DIR}/synth_game.plan DEPENDS asm_synth_game BENCH)
tobrin_test(test_synth_game SOURCES test_synth_game.cpp
            LIBS tobrin_machine tobrin_cartridge tobrin_driver tobrin_platform ROMS synth_game
            RECORD synth_game_translation)
target_compile_definitions(test_synth_game PRIVATE SYNTH_GAME_ROM="${synth_game_ROM}")
