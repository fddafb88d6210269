# The peer link: datagram format, endpoint, link session and simulator.
tobrin_test(test_wire SOURCES test_wire.cpp LIBS tobrin_net_link)
tobrin_test(test_link SOURCES test_link.cpp LIBS tobrin_net_link)
tobrin_test(test_link_sim SOURCES test_sim.cpp LIBS tobrin_net_link)
tobrin_test(test_link_queues SOURCES test_queues.cpp LIBS tobrin_net_link)
tobrin_test(test_link_loopback SOURCES test_link_loopback.cpp LIBS tobrin_net_link)
tobrin_test(test_link_fuzz SOURCES test_link_fuzz.cpp link_fuzz.cpp LIBS tobrin_net_link)

# libFuzzer target (clang only): see fuzz_link.cpp.
if(TOBRIN_FUZZ)
  add_executable(fuzz_link fuzz_link.cpp link_fuzz.cpp)
  target_compile_options(fuzz_link PRIVATE -fsanitize=fuzzer)
  target_link_options(fuzz_link PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_link PRIVATE tobrin_net_link tobrin_platform)
endif()
