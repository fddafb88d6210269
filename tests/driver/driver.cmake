# The program driver: capture formats, test-ROM runners, and whole runs of
# programs built for the demo cartridge and for fixtures (the programs that
# tests/program/ runs too).
tobrin_test(test_testrom SOURCES test_testrom.cpp LIBS tobrin_driver)
tobrin_test(test_capture SOURCES test_capture.cpp LIBS tobrin_driver)

# Programs made for known images, whatever image the build itself is for.
tobrin_program(test_tobrin_demo IMAGE ${TOBRIN_DEMO_ROM} PLAN ${CMAKE_SOURCE_DIR}/game/demo/demo.plan DEPENDS asm_demo)
tobrin_asm_rom(battery SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/battery.s)
tobrin_program(test_tobrin_battery IMAGE ${battery_ROM} PLAN ${CMAKE_CURRENT_SOURCE_DIR}/battery.plan
               DEPENDS asm_battery LIGHT)


# Input scripts, Zapper schedules, cheats: readers, appliers, seeded runs of
# mangled files and commands.
tobrin_test(test_script SOURCES test_script.cpp LIBS tobrin_driver)
tobrin_test(test_cheat SOURCES test_cheat.cpp LIBS tobrin_driver)
tobrin_test(test_session_text SOURCES test_session_text.cpp LIBS tobrin_session_text)

# Scripted headless runs of a fixture that logs pads, light gun and cheats
# into RAM frame by frame.
tobrin_asm_rom(script_fixture SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/script_fixture.s)
tobrin_program(test_tobrin_script IMAGE ${script_fixture_ROM} DEPENDS asm_script_fixture)
tobrin_test(test_script_program SOURCES test_script_program.cpp LIBS tobrin_platform ROMS script_fixture)
add_dependencies(test_script_program test_tobrin_script)
target_compile_definitions(test_script_program PRIVATE
  SCRIPT_PROGRAM="$<TARGET_FILE:test_tobrin_script>" SCRIPT_ROM="${script_fixture_ROM}")

# Whole runs given hostile paths and files.
tobrin_test(test_hostile SOURCES test_hostile.cpp LIBS tobrin_driver ROMS demo battery)
add_dependencies(test_hostile test_tobrin_demo test_tobrin_battery)
target_compile_definitions(test_hostile PRIVATE
  DEMO_PROGRAM="$<TARGET_FILE:test_tobrin_demo>" DEMO_ROM="${TOBRIN_DEMO_ROM}"
  BATTERY_PROGRAM="$<TARGET_FILE:test_tobrin_battery>" BATTERY_ROM="${battery_ROM}")
