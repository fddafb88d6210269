# The bus is tested against recording stand-ins for its neighbours: the test
# installs its own PPU, APU and CPU NMI input functions into the bus.
tobrin_test(test_bus SOURCES test_bus.cpp LIBS tobrin_machine)
