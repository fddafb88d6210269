tobrin_test(test_board_vrc SOURCES test_board_vrc.cpp LIBS tobrin_machine)
