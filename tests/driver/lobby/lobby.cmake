# The lobby glue: the NES configuration, its callbacks and the launch
# settings of a launch record.
tobrin_test(test_nes_lobby SOURCES test_nes_lobby.cpp LIBS tobrin_net_lobby_nes tobrin_window tobrin_driver)
