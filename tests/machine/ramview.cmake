# RAM views and the RAM-code capture on a fixture that runs code from CPU RAM
# and from an MMC1's PRG RAM, with hand-written views of its routines.
tobrin_asm_rom(ramview SOURCE ramview/ramview.s CONFIG ramview/mmc1.cfg)
tobrin_test(test_ramview SOURCES ramview/test_ramview.cpp ramview/test_capture_log.cpp LIBS tobrin_machine
            ROMS ramview)
target_compile_definitions(test_ramview PRIVATE RAMVIEW_ROM="${ramview_ROM}")
