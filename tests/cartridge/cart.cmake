tobrin_test(test_cart SOURCES test_cart.cpp LIBS tobrin_machine)
# The record's field table against every board of the mapper table.
tobrin_test(test_cart_fields SOURCES test_cart_fields.cpp LIBS tobrin_machine)
