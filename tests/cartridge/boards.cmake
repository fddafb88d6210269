tobrin_asm_rom(mmc1_inc SOURCE board_roms/mmc1_inc.s)
tobrin_test(test_boards SOURCES test_boards.cpp LIBS tobrin_machine ROMS mmc1_inc)
target_compile_definitions(test_boards PRIVATE MMC1_INC_ROM="${mmc1_inc_ROM}")

tobrin_asm_rom(mmc3_split SOURCE board_roms/mmc3_split.s CONFIG board_roms/mmc3.cfg)
tobrin_test(test_mmc3_split SOURCES test_mmc3_split.cpp LIBS tobrin_machine tobrin_driver ROMS mmc3_split)
target_compile_definitions(test_mmc3_split PRIVATE MMC3_SPLIT_ROM="${mmc3_split_ROM}")
