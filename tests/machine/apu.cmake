tobrin_test(test_apu SOURCES test_apu.cpp test_apu_output.cpp test_apu_bulk.cpp LIBS tobrin_machine)

tobrin_asm_rom(apu_tones SOURCE apu_tones.s)
tobrin_test(test_apu_tones SOURCES test_apu_tones.cpp LIBS tobrin_machine tobrin_driver ROMS apu_tones)
target_compile_definitions(test_apu_tones PRIVATE APU_TONES_ROM="${apu_tones_ROM}")

