# The presentation composer: widths, the frame cache and pillarbox, the
# background record and its save-state section on the demo cartridge.
tobrin_test(test_presentation SOURCES test_presentation.cpp LIBS tobrin_driver_core tobrin_machine ROMS demo)
target_compile_definitions(test_presentation PRIVATE DEMO_ROM="${TOBRIN_DEMO_ROM}")
