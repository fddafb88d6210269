# The mod call interface on a fixture whose routines return, loop, unwind the
# stack and jam.
tobrin_asm_rom(modcall_rom SOURCE modcall/modcall_rom.s)
tobrin_test(test_modcall SOURCES test_modcall.cpp LIBS tobrin_driver_core tobrin_machine ROMS modcall_rom)
target_compile_definitions(test_modcall PRIVATE MODCALL_ROM="${modcall_rom_ROM}")
