# The launcher's standing layout check: every screen drawn headless by the
# screen kit at each UI scale and at the smallest window size, checked for
# cut texts, items outside the window or over each other, the focus after
# each navigation key and Escape.
tobrin_test(test_launcher_layout SOURCES test_launcher_layout.cpp kit/screen_kit.cpp
  LIBS tobrin_launcher_glue tobrin_launcher_screens tobrin_launcher_core tobrin_window tobrin_platform ROMS demo)
add_dependencies(test_launcher_layout tobrin_assets)
target_include_directories(test_launcher_layout PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(test_launcher_layout PRIVATE TOBRIN_ASSETS="${CMAKE_BINARY_DIR}/assets"
  DEMO_ROM="${TOBRIN_DEMO_ROM}")
