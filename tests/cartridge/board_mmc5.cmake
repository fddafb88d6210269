tobrin_test(test_board_mmc5 SOURCES test_board_mmc5.cpp LIBS tobrin_machine)
