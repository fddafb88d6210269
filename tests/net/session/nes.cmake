# The NES side of a match: launch settings, identities, session keys.
tobrin_test(test_netplay_settings SOURCES test_netplay_settings.cpp LIBS tobrin_net_nes)
tobrin_test(test_netplay_keys SOURCES test_netplay_keys.cpp LIBS tobrin_net_match tobrin_driver_core)
