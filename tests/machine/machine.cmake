tobrin_test(test_machine SOURCES test_machine.cpp LIBS tobrin_machine)
