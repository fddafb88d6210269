# The code emitter of tobrin_translate.

# Its checks of a unit and the shape of what it writes.
tobrin_test(test_emit SOURCES test_emit.cpp LIBS tobrin_translate_emit)

# The differential test: pages of every opcode at every position, translated
# at build time by a generator that uses the emitter, then run on the CPU test
# bus against the interpreter, with the dispatcher's own fetch operations.
add_executable(test_emit_gen emit_cases_gen.cpp emit_cases.cpp)
target_link_libraries(test_emit_gen PRIVATE tobrin_translate_emit tobrin_platform)

set(emit_gen_dir ${CMAKE_CURRENT_BINARY_DIR}/emit_generated)
set(emit_shards 4)
set(emit_generated ${emit_gen_dir}/emit_cases_table.cpp ${emit_gen_dir}/emit_pages.cpp)
math(EXPR emit_last "${emit_shards} - 1")
foreach(k RANGE ${emit_last})
  list(APPEND emit_generated ${emit_gen_dir}/emit_cases_${k}.cpp)
endforeach()
add_custom_command(OUTPUT ${emit_generated}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${emit_gen_dir}
  COMMAND test_emit_gen ${emit_gen_dir} ${emit_shards}
  DEPENDS test_emit_gen
  COMMENT "Translating the emitter's test pages"
  VERBATIM)

# The generated pages are translated code the test compares, never times.
set_source_files_properties(${emit_generated} PROPERTIES COMPILE_OPTIONS -O0)
tobrin_test(test_emit_diff
  SOURCES test_emit_diff.cpp test_emit_golden.cpp emit_cases.cpp ${emit_generated})
target_link_libraries(test_emit_diff PRIVATE tobrin_cpu_core_objs)
