tobrin_test(test_cart SOURCES test_cart.cpp LIBS tobrin_machine)
