# The CPU core runs against a recording bus of its own here: the CPU sources
# are compiled straight into each test program, without the machine library.
set(cpu_core_sources
  ${CMAKE_SOURCE_DIR}/machine/cpu.cpp
  ${CMAKE_SOURCE_DIR}/machine/cpu_step.cpp
  ${CMAKE_SOURCE_DIR}/machine/machine_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cpu_test_bus.cpp
  # The dispatcher's fetches, for the known-fetch step.
  ${CMAKE_SOURCE_DIR}/machine/native.cpp
  ${CMAKE_SOURCE_DIR}/tests/tools/native_stand_in.cpp)

# The opcode description stands alone, as the translator uses it.
tobrin_test(test_cpu_ops SOURCES test_cpu_ops.cpp)

tobrin_test(test_cpu
  SOURCES test_cpu_cycles.cpp test_cpu_interrupts.cpp test_cpu_results.cpp ${cpu_core_sources})
target_compile_definitions(test_cpu PRIVATE CYC_CPU_CYCLE_PROBE CYC_CPU_TEST_BUS)

tobrin_test(test_cpu_roms SOURCES test_cpu_roms.cpp ${cpu_core_sources} LIBS tobrin_platform
            LABELS rom)
if(TARGET test_cpu_roms)
  target_compile_definitions(test_cpu_roms PRIVATE CYC_CPU_CYCLE_PROBE CYC_CPU_TEST_BUS)
endif()
