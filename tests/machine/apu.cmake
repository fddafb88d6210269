tobrin_test(test_apu SOURCES test_apu.cpp test_apu_output.cpp test_apu_bulk.cpp LIBS tobrin_machine)
