# The peer link: datagram format, endpoint, link session and simulator.
tobrin_test(test_wire SOURCES test_wire.cpp LIBS tobrin_net_link)
tobrin_test(test_link SOURCES test_link.cpp LIBS tobrin_net_link)
tobrin_test(test_link_sim SOURCES test_sim.cpp LIBS tobrin_net_link)
tobrin_test(test_link_queues SOURCES test_queues.cpp LIBS tobrin_net_link)
tobrin_test(test_link_loopback SOURCES test_link_loopback.cpp LIBS tobrin_net_link)
tobrin_test(test_link_fuzz SOURCES test_link_fuzz.cpp link_fuzz.cpp LIBS tobrin_net_link)

# libFuzzer target (clang only): see fuzz_link.cpp.
tobrin_fuzzer(fuzz_link SOURCES fuzz_link.cpp link_fuzz.cpp LIBS tobrin_net_link tobrin_platform)
tobrin_test(test_blob SOURCES test_blob.cpp LIBS tobrin_net_link)
