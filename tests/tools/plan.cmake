# The translator: plans, entry sets, hook placement, tables, on pages designed
# for it.
tobrin_asm_rom(plan_pages SOURCE ${CMAKE_CURRENT_LIST_DIR}/plan_pages.s
               CONFIG ${CMAKE_CURRENT_LIST_DIR}/plan_pages.cfg)
tobrin_test(test_translate_plan SOURCES test_translate_plan.cpp LIBS tobrin_translator
            ROMS plan_pages)
target_compile_definitions(test_translate_plan PRIVATE PLAN_PAGES_ROM="${plan_pages_ROM}")

# The build's self-check of translated functions against their tables.
tobrin_test(test_translate_check
  SOURCES test_translate_check.cpp ${CMAKE_SOURCE_DIR}/tools/translate/check_tables.cpp
  LIBS tobrin_machine)

# The game's plan, read without the game's image.
tobrin_test(test_game_plan SOURCES test_game_plan.cpp LIBS tobrin_translator)
target_compile_definitions(test_game_plan PRIVATE
  GAME_PLAN="${CMAKE_SOURCE_DIR}/game/translated/game.plan")
