# The program: its command line, whole runs of the programs built for the
# demo cartridge and the battery fixture (tests/driver/driver.cmake), and a
# whole run in the test's own process.
tobrin_test(test_options SOURCES test_options.cpp LIBS tobrin_driver)

# The battery fixture is assembled beside its program in tests/driver.
set(program_battery_rom ${CMAKE_BINARY_DIR}/tests/driver/battery.nes)
tobrin_test(test_program SOURCES test_program.cpp LIBS tobrin_driver ROMS demo battery)
add_dependencies(test_program test_tobrin_demo test_tobrin_battery)
target_compile_definitions(test_program PRIVATE
  DEMO_PROGRAM="$<TARGET_FILE:test_tobrin_demo>" DEMO_ROM="${TOBRIN_DEMO_ROM}"
  BATTERY_PROGRAM="$<TARGET_FILE:test_tobrin_battery>" BATTERY_ROM="${program_battery_rom}"
  TOBRIN_TEST_VERSION="${PROJECT_VERSION}")

# A whole run in the test's own process, with a plug-in the test registers.
tobrin_test(test_startup_mods SOURCES test_startup_mods.cpp LIBS tobrin_driver RECORD test_tobrin_demo_translation
            ROMS demo)
target_compile_definitions(test_startup_mods PRIVATE DEMO_ROM="${TOBRIN_DEMO_ROM}")
