tobrin_asm_rom(oeka_kids SOURCE board_roms/oeka_kids.s CONFIG board_roms/prg16.cfg)
tobrin_asm_rom(lrog017 SOURCE board_roms/lrog017.s)
tobrin_test(test_latch_pictures SOURCES test_latch_pictures.cpp LIBS tobrin_machine tobrin_driver
            ROMS oeka_kids lrog017)
target_compile_definitions(test_latch_pictures PRIVATE OEKA_KIDS_ROM="${oeka_kids_ROM}"
                           LROG017_ROM="${lrog017_ROM}")
