# The run loop's decisions, against scripted stand-ins for the CPU, the native
# dispatcher and the RAM views (redirected at link time); the hook sites are
# the test's own services, installed into the machine.
tobrin_test(test_run_loop SOURCES test_run_loop.cpp LIBS tobrin_machine)
set(run_wrapped
  _Z12cyc_cpu_stepv _Z13cyc_cpu_resetv _Z19cyc_cpu_halted_stepv
  _Z20cyc_native_has_entryt _Z19cyc_native_dispatchv
  _Z16cyc_ramview_findt _Z15cyc_ramview_runi _Z23cyc_ramview_note_interpt _Z23cyc_ramview_frame_eventv)
foreach(sym IN LISTS run_wrapped)
  target_link_options(test_run_loop PRIVATE -Wl,--wrap=${sym})
endforeach()

# Assembled programs on the real CPU, bus and PPU.
tobrin_asm_rom(run_programs SOURCE run_programs.s)
tobrin_test(test_run_programs SOURCES test_run_programs.cpp LIBS tobrin_machine ROMS run_programs)
target_compile_definitions(test_run_programs PRIVATE RUN_PROGRAMS_ROM="${run_programs_ROM}")
