tobrin_test(test_board_registers SOURCES test_board_registers.cpp LIBS tobrin_machine)
tobrin_test(test_board_irq SOURCES test_board_irq.cpp LIBS tobrin_machine)

tobrin_asm_rom(rambo1_split SOURCE board_roms/rambo1_split.s CONFIG board_roms/mmc3.cfg)
tobrin_asm_rom(fme7_split SOURCE board_roms/fme7_split.s CONFIG board_roms/mmc3.cfg)
tobrin_asm_rom(sunsoft4_nametables SOURCE board_roms/sunsoft4_nametables.s CONFIG board_roms/mmc3.cfg)
tobrin_test(test_board_pictures SOURCES test_board_pictures.cpp LIBS tobrin_machine tobrin_driver
            ROMS rambo1_split fme7_split sunsoft4_nametables)
target_compile_definitions(test_board_pictures PRIVATE RAMBO1_SPLIT_ROM="${rambo1_split_ROM}"
                           FME7_SPLIT_ROM="${fme7_split_ROM}" SUNSOFT4_NAMETABLES_ROM="${sunsoft4_nametables_ROM}")
