# The native dispatcher with hand-written translated functions and tables over
# an assembled UxROM fixture.
tobrin_asm_rom(native_rom SOURCE native/native_rom.s CONFIG native/native_uxrom.cfg)
tobrin_test(test_native SOURCES test_native.cpp LIBS tobrin_machine ROMS native_rom)
target_compile_definitions(test_native PRIVATE NATIVE_ROM="${native_rom_ROM}")

# The same on the game's board: MMC3 with 512 KB.
tobrin_asm_rom(native_mmc3_rom SOURCE native/native_mmc3.s CONFIG native/native_mmc3.cfg)
tobrin_test(test_native_mmc3 SOURCES test_native_mmc3.cpp LIBS tobrin_machine ROMS native_mmc3_rom)
target_compile_definitions(test_native_mmc3 PRIVATE NATIVE_MMC3_ROM="${native_mmc3_rom_ROM}")
