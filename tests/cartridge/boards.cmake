tobrin_test(test_board_roms SOURCES test_board_roms.cpp LIBS tobrin_machine LABELS rom TIMEOUT 900)
