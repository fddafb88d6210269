# The QA command server: its framing, fields and sockets without a window,
# and the window program driven through it.
tobrin_test(test_qa_server SOURCES test_qa_server.cpp LIBS tobrin_window tobrin_driver)
tobrin_test(test_qa_program SOURCES test_qa_program.cpp LIBS tobrin_platform ROMS demo)
add_dependencies(test_qa_program test_tobrin_demo)
target_compile_definitions(test_qa_program PRIVATE
  DEMO_PROGRAM="$<TARGET_FILE:test_tobrin_demo>" DEMO_ROM="${TOBRIN_DEMO_ROM}"
  PINNED_UI_CROSSHAIR="${CMAKE_CURRENT_SOURCE_DIR}/qa_ui_crosshair.png"
  PINNED_DIR="${CMAKE_CURRENT_SOURCE_DIR}")

# libFuzzer target (clang only): see fuzz_qa.cpp.
tobrin_fuzzer(fuzz_qa SOURCES fuzz_qa.cpp)
if(TARGET fuzz_qa)
  tobrin_link_record_only(fuzz_qa tobrin_build_record tobrin_window tobrin_driver)
endif()
