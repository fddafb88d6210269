tobrin_test(test_knet_sock SOURCES test_knet_sock.cpp LIBS tobrin_platform)
