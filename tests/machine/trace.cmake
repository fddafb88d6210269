tobrin_test(test_trace SOURCES test_trace.cpp LIBS tobrin_machine)
tobrin_test(test_ring SOURCES test_ring.cpp LIBS tobrin_machine)
tobrin_test(test_trace_machine SOURCES test_trace_machine.cpp LIBS tobrin_machine)
