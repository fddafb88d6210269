# Pictures of the VRC4 and Namco 163 fixtures.
tobrin_asm_rom(vrc4_split SOURCE board_roms/vrc4_split.s CONFIG board_roms/mmc3.cfg)
tobrin_asm_rom(n163_picture SOURCE board_roms/n163_picture.s CONFIG board_roms/mmc3.cfg)
tobrin_test(test_vrc_pictures SOURCES test_vrc_pictures.cpp LIBS tobrin_machine tobrin_driver
            ROMS vrc4_split n163_picture)
target_compile_definitions(test_vrc_pictures PRIVATE VRC4_SPLIT_ROM="${vrc4_split_ROM}"
                           N163_PICTURE_ROM="${n163_picture_ROM}")
