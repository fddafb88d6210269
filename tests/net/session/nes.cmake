# The NES side of a match: launch settings, identities, session keys.
tobrin_test(test_netplay_settings SOURCES test_netplay_settings.cpp LIBS tobrin_net_nes)
tobrin_test(test_netplay_keys SOURCES test_netplay_keys.cpp LIBS tobrin_net_match tobrin_driver_core)
tobrin_test(test_netplay_session SOURCES test_netplay_session.cpp LIBS tobrin_net_match tobrin_driver_core)

# Whole matches between two processes of the demo program over 127.0.0.1.
tobrin_test(test_match SOURCES test_match.cpp LIBS tobrin_net_link ROMS demo)
add_dependencies(test_match test_tobrin_demo)
target_compile_definitions(test_match PRIVATE DEMO_PROGRAM="$<TARGET_FILE:test_tobrin_demo>"
                                              DEMO_ROM="${TOBRIN_DEMO_ROM}")
