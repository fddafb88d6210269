tobrin_test(test_board_mmc5 SOURCES test_board_mmc5.cpp LIBS tobrin_machine)

tobrin_asm_rom(mmc5_split SOURCE board_roms/mmc5_split.s CONFIG board_roms/mmc3.cfg)
tobrin_test(test_mmc5_split SOURCES test_mmc5_split.cpp LIBS tobrin_machine tobrin_driver ROMS mmc5_split)
target_compile_definitions(test_mmc5_split PRIVATE MMC5_SPLIT_ROM="${mmc5_split_ROM}")

tobrin_asm_rom(mmc5_sound SOURCE sound_roms/mmc5_sound.s CONFIG sound_roms/prg16.cfg)
tobrin_test(test_mmc5_sound SOURCES test_mmc5_sound.cpp LIBS tobrin_machine tobrin_driver ROMS mmc5_sound)
target_compile_definitions(test_mmc5_sound PRIVATE MMC5_SOUND_ROM="${mmc5_sound_ROM}")
