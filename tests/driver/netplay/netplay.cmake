# The running match: session keys and the session.
tobrin_test(test_netplay_keys SOURCES test_netplay_keys.cpp LIBS tobrin_net_match tobrin_driver_core)
tobrin_test(test_netplay_session SOURCES test_netplay_session.cpp LIBS tobrin_net_match tobrin_driver_core)

# The boot packet and capability checks and the scripted-input reader, as a
# seeded loop and as a libFuzzer target (clang only).
tobrin_test(test_netplay_fuzz SOURCES test_netplay_fuzz.cpp netplay_fuzz.cpp LIBS tobrin_net_match tobrin_driver_core)
tobrin_fuzzer(fuzz_netplay SOURCES fuzz_netplay.cpp netplay_fuzz.cpp LIBS tobrin_net_match tobrin_driver_core)
if(TARGET fuzz_netplay)
  tobrin_link_record_only(fuzz_netplay tobrin_build_record)
endif()
