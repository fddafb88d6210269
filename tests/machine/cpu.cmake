# The CPU core runs against a recording bus of its own here: the CPU sources
# are compiled, once, into the test programs that use it (these and the
# emitter's differential test), without the machine library.
add_library(tobrin_cpu_core_objs OBJECT EXCLUDE_FROM_ALL
  ${CMAKE_SOURCE_DIR}/machine/cpu.cpp
  ${CMAKE_SOURCE_DIR}/machine/cpu_step.cpp
  ${CMAKE_SOURCE_DIR}/machine/machine_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cpu_test_bus.cpp
  # The dispatcher's fetches, for the known-fetch step.
  ${CMAKE_SOURCE_DIR}/machine/native.cpp
  ${CMAKE_SOURCE_DIR}/tests/tools/native_stand_in.cpp)
tobrin_test_code(tobrin_cpu_core_objs)
target_include_directories(tobrin_cpu_core_objs PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(tobrin_cpu_core_objs PUBLIC CYC_CPU_CYCLE_PROBE CYC_CPU_TEST_BUS)

# The opcode description stands alone, as the translator uses it.
tobrin_test(test_cpu_ops SOURCES test_cpu_ops.cpp)

tobrin_test(test_cpu
  SOURCES test_cpu_cycles.cpp test_cpu_interrupts.cpp test_cpu_results.cpp)
target_link_libraries(test_cpu PRIVATE tobrin_cpu_core_objs)

tobrin_test(test_cpu_roms SOURCES test_cpu_roms.cpp LIBS tobrin_platform
            LABELS rom)
if(TARGET test_cpu_roms)
  target_link_libraries(test_cpu_roms PRIVATE tobrin_cpu_core_objs)
endif()
