tobrin_test(test_trace SOURCES test_trace.cpp LIBS tobrin_machine)
tobrin_test(test_ring SOURCES test_ring.cpp LIBS tobrin_machine)
tobrin_test(test_trace_bus SOURCES test_trace_bus.cpp LIBS tobrin_machine)
