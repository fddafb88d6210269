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

# Whole builds by the build's own functions, for images with plans of their
# own: a program for the designed pages (whose translation a test links),
# and the demo cartridge run natively against the interpreter.
tobrin_program(plan_pages_program IMAGE ${plan_pages_ROM}
               PLAN ${CMAKE_CURRENT_LIST_DIR}/plan_pages.plan DEPENDS asm_plan_pages LIGHT)
tobrin_test(test_translated_pages SOURCES test_translated_pages.cpp
            LIBS tobrin_machine tobrin_cartridge tobrin_driver ROMS plan_pages
            RECORD plan_pages_program_translation)
target_compile_definitions(test_translated_pages PRIVATE PLAN_PAGES_ROM="${plan_pages_ROM}")

tobrin_translation(demo_translation IMAGE ${TOBRIN_DEMO_ROM}
                   PLAN ${CMAKE_SOURCE_DIR}/game/demo/demo.plan DEPENDS asm_demo)
tobrin_test(test_translated_demo SOURCES test_translated_demo.cpp LIBS tobrin_machine
            RECORD demo_translation)
target_compile_definitions(test_translated_demo PRIVATE DEMO_ROM="${TOBRIN_DEMO_ROM}")

# The identity check accepts the image the program was translated from.
tobrin_test(test_build_record_plan_pages SOURCES ${CMAKE_SOURCE_DIR}/tests/cartridge/test_build_record.cpp
            LIBS tobrin_cartridge tobrin_machine tobrin_driver tobrin_platform ROMS plan_pages
            RECORD plan_pages_program_translation)
target_compile_definitions(test_build_record_plan_pages PRIVATE BUILD_IMAGE="${plan_pages_ROM}" BUILD_TITLE="plan_pages")
