tobrin_test(test_machine SOURCES test_machine.cpp LIBS tobrin_machine)
tobrin_test(test_blocks SOURCES test_blocks.cpp LIBS tobrin_machine)
