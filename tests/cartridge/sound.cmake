tobrin_test(test_opll SOURCES test_opll.cpp LIBS tobrin_cartridge)

# The FM core's speed: a program, not a test (prints samples per second).
add_executable(bench_opll bench_opll.cpp)
tobrin_bench(bench_opll)
target_link_libraries(bench_opll PRIVATE tobrin_cartridge)

tobrin_test(test_expansion_audio SOURCES test_expansion_audio.cpp LIBS tobrin_cartridge)
tobrin_test(test_eeprom SOURCES test_eeprom.cpp LIBS tobrin_cartridge)
tobrin_test(test_barcode SOURCES test_barcode.cpp LIBS tobrin_cartridge)
tobrin_test(test_vrc7_audio SOURCES test_vrc7_audio.cpp LIBS tobrin_machine)
