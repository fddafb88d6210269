tobrin_test(test_platform SOURCES test_plat.cpp LIBS tobrin_platform)
