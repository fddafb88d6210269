# Save-state round trips on every latch and multicart board.
tobrin_test(test_state_boards SOURCES test_state_boards.cpp LIBS tobrin_driver)
