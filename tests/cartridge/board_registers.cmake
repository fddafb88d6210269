tobrin_test(test_board_registers SOURCES test_board_registers.cpp test_board_latch.cpp LIBS tobrin_machine)
tobrin_test(test_board_irq SOURCES test_board_irq.cpp LIBS tobrin_machine)

tobrin_asm_rom(rambo1_split SOURCE board_roms/rambo1_split.s CONFIG board_roms/mmc3.cfg)
tobrin_asm_rom(fme7_split SOURCE board_roms/fme7_split.s CONFIG board_roms/mmc3.cfg)
tobrin_asm_rom(sunsoft4_nametables SOURCE board_roms/sunsoft4_nametables.s CONFIG board_roms/mmc3.cfg)
tobrin_test(test_board_pictures SOURCES test_board_pictures.cpp LIBS tobrin_machine tobrin_driver
            ROMS rambo1_split fme7_split sunsoft4_nametables)
target_compile_definitions(test_board_pictures PRIVATE RAMBO1_SPLIT_ROM="${rambo1_split_ROM}"
                           FME7_SPLIT_ROM="${fme7_split_ROM}" SUNSOFT4_NAMETABLES_ROM="${sunsoft4_nametables_ROM}")

tobrin_asm_rom(s5b_tones SOURCE sound_roms/s5b_tones.s CONFIG sound_roms/prg16.cfg)
tobrin_asm_rom(datach_barcode SOURCE sound_roms/datach_barcode.s CONFIG sound_roms/prg16.cfg)
tobrin_test(test_board_sound SOURCES test_board_sound.cpp LIBS tobrin_machine ROMS s5b_tones datach_barcode)
target_compile_definitions(test_board_sound PRIVATE S5B_TONES_ROM="${s5b_tones_ROM}"
                           DATACH_BARCODE_ROM="${datach_barcode_ROM}")
