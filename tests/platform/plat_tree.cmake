tobrin_test(test_plat_tree SOURCES test_plat_tree.cpp LIBS tobrin_platform)
