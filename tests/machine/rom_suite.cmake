# The public test-ROM suite: one program, its tables in rom_suite_table.cpp
# (the public test ROMs) and board_suite_table.cpp (the board tests). Each
# alignment of each folder is a test of its own so that they run in parallel.
tobrin_test(test_rom_suite SOURCES test_rom_suite.cpp rom_suite_table.cpp board_suite_table.cpp
            LIBS tobrin_machine tobrin_driver LABELS rom ARGS --gtest_filter=RomSuiteTable.*)
if(TARGET test_rom_suite)
  target_compile_definitions(test_rom_suite PRIVATE TOBRIN_BOARD_ROMS="${TOBRIN_BOARD_ROMS_DIR}")
  foreach(align 0 1 2 3)
    add_test(NAME rom_suite_align${align} COMMAND test_rom_suite --gtest_filter=Shared/RomSuite.*_a${align})
    set_tests_properties(rom_suite_align${align} PROPERTIES LABELS rom TIMEOUT 1800)
    add_test(NAME board_suite_align${align} COMMAND test_rom_suite --gtest_filter=Boards/RomSuite.*_a${align})
    set_tests_properties(board_suite_align${align} PROPERTIES LABELS rom TIMEOUT 600)
  endforeach()
endif()
