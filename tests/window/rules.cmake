# The window's pure rules: config.ini, bindings, pacing and the audio queue.
tobrin_test(test_window_settings SOURCES test_settings.cpp LIBS tobrin_window tobrin_driver)
tobrin_test(test_window_bindings SOURCES test_bindings.cpp LIBS tobrin_window tobrin_driver)
tobrin_test(test_window_pacing SOURCES test_pacing.cpp LIBS tobrin_window tobrin_driver)
tobrin_test(test_window_fuzz SOURCES test_window_fuzz.cpp LIBS tobrin_window tobrin_driver)
tobrin_test(test_window_loop SOURCES test_window_loop.cpp LIBS tobrin_window tobrin_driver ROMS demo)
target_compile_definitions(test_window_loop PRIVATE DEMO_ROM="${TOBRIN_DEMO_ROM}")
target_compile_definitions(test_window_settings PRIVATE
  GOLDEN_CONFIG="${CMAKE_CURRENT_SOURCE_DIR}/golden_config.ini")

# Whole runs of a program built for the demo cartridge.
tobrin_test(test_window_program SOURCES test_window_program.cpp LIBS tobrin_platform ROMS demo)
add_dependencies(test_window_program test_tobrin_demo)
target_compile_definitions(test_window_program PRIVATE
  DEMO_PROGRAM="$<TARGET_FILE:test_tobrin_demo>" DEMO_ROM="${TOBRIN_DEMO_ROM}"
  PINNED_PAD_PICTURE="${CMAKE_CURRENT_SOURCE_DIR}/virtual_pad_right_00061.png")

# The window under Xvfb, started by the test, with keys typed by xdotool.
tobrin_test(test_window_xvfb SOURCES test_window_xvfb.cpp LIBS tobrin_platform ROMS demo)
add_dependencies(test_window_xvfb test_tobrin_demo)
target_compile_definitions(test_window_xvfb PRIVATE
  DEMO_PROGRAM="$<TARGET_FILE:test_tobrin_demo>" DEMO_ROM="${TOBRIN_DEMO_ROM}"
  PINNED_FIRST_FRAME="${CMAKE_CURRENT_SOURCE_DIR}/xvfb_first_frame.png"
  PINNED_XVFB_MENU="${CMAKE_CURRENT_SOURCE_DIR}/xvfb_menu.png")

# A minute of the demo in the window with its pacing and audio figures (a
# program, not a test).
add_executable(bench_window_pacing bench_window_pacing.cpp)
tobrin_bench(bench_window_pacing)
add_dependencies(bench_window_pacing asm_demo)
target_compile_definitions(bench_window_pacing PRIVATE DEMO_ROM="${TOBRIN_DEMO_ROM}")
tobrin_link_program(bench_window_pacing RECORD test_tobrin_demo_translation)

# The state module: slots, thumbnails, rewind and the panel's keys.
tobrin_test(test_window_states SOURCES test_states.cpp LIBS tobrin_window tobrin_driver)

# The settings overlay's model, its drawing under a headless ImGui context,
# and the runtime menu driven through the overlay with fake neighbours.
tobrin_test(test_window_overlay SOURCES test_overlay.cpp LIBS tobrin_window tobrin_driver)
tobrin_test(test_window_overlay_draw SOURCES test_overlay_draw.cpp LIBS tobrin_window tobrin_driver)
tobrin_test(test_window_menu SOURCES test_menu.cpp LIBS tobrin_window tobrin_driver)
