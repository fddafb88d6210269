# The native dispatcher with hand-written translated functions and tables over
# an assembled UxROM fixture.
tobrin_asm_rom(native_rom SOURCE native/native_rom.s CONFIG native/native_uxrom.cfg)
tobrin_test(test_native SOURCES test_native.cpp LIBS tobrin_machine ROMS native_rom)
target_compile_definitions(test_native PRIVATE NATIVE_ROM="${native_rom_ROM}")
