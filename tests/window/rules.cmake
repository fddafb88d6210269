# The window's pure rules: config.ini, bindings, pacing and the audio queue.
tobrin_test(test_window_settings SOURCES test_settings.cpp LIBS tobrin_window tobrin_driver)
tobrin_test(test_window_bindings SOURCES test_bindings.cpp LIBS tobrin_window tobrin_driver)
tobrin_test(test_window_pacing SOURCES test_pacing.cpp LIBS tobrin_window tobrin_driver)
tobrin_test(test_window_fuzz SOURCES test_window_fuzz.cpp LIBS tobrin_window tobrin_driver)
target_compile_definitions(test_window_settings PRIVATE
  GOLDEN_CONFIG="${CMAKE_CURRENT_SOURCE_DIR}/golden_config.ini")
