# The window's screens checked by the layout rules at every window scale
# (SDL's dummy video driver, a software renderer, the program's font).
tobrin_test(test_window_layout SOURCES test_window_layout.cpp LIBS tobrin_window tobrin_driver)
target_compile_definitions(test_window_layout PRIVATE
  LAYOUT_FONT="${CMAKE_BINARY_DIR}/assets/fonts/LatoLatin-Regular.ttf")
add_dependencies(test_window_layout tobrin_assets)
