# The run loop's decisions, against scripted stand-ins for the CPU, the native
# dispatcher and the RAM views, and hook sites of the test's own, all
# installed into the machine by the test.
tobrin_test(test_run_loop SOURCES test_run_loop.cpp LIBS tobrin_machine)

# Assembled programs on the real CPU, bus and PPU.
tobrin_asm_rom(run_programs SOURCE run_programs.s)
tobrin_test(test_run_programs SOURCES test_run_programs.cpp LIBS tobrin_machine ROMS run_programs)
target_compile_definitions(test_run_programs PRIVATE RUN_PROGRAMS_ROM="${run_programs_ROM}")
