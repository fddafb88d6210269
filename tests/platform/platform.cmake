tobrin_test(test_platform SOURCES test_plat.cpp LIBS tobrin_platform)
tobrin_test(test_digest SOURCES test_digest.cpp LIBS tobrin_platform)
