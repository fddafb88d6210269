# The peer link: datagram format, endpoint, link session and simulator.
tobrin_test(test_wire SOURCES test_wire.cpp LIBS tobrin_net_link)
