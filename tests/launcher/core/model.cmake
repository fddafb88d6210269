tobrin_test(test_kui_model SOURCES test_kui_model.cpp test_kui_options.cpp test_kui_model_fuzz.cpp
            LIBS tobrin_launcher_core tobrin_platform)
add_dependencies(test_kui_model kui_probe)
target_compile_definitions(test_kui_model PRIVATE KUI_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
