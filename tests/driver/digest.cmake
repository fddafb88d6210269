tobrin_test(test_digest SOURCES test_digest.cpp LIBS tobrin_driver)
