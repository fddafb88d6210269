tobrin_test(test_kui_model SOURCES test_kui_model.cpp test_kui_options.cpp test_kui_model_fuzz.cpp
            LIBS tobrin_launcher_core tobrin_cartridge tobrin_platform)
add_dependencies(test_kui_model kui_probe)
target_compile_definitions(test_kui_model PRIVATE KUI_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden")
tobrin_test(test_kui_game SOURCES test_kui_game.cpp test_kui_bios.cpp LIBS tobrin_launcher_glue tobrin_launcher_core tobrin_cartridge tobrin_platform)
add_dependencies(test_kui_game kui_probe)
if(TOBRIN_GAME_ROM)
  set(kui_build_image ${TOBRIN_GAME_ROM})
else()
  set(kui_build_image ${TOBRIN_DEMO_ROM})
endif()
target_compile_definitions(test_kui_game PRIVATE KUI_BUILD_IMAGE="${kui_build_image}")
# The job worker is the launcher's one second thread.
tobrin_test(test_kui_job SOURCES test_kui_job.cpp test_kui_setup.cpp LABELS unit thread
            LIBS tobrin_launcher_core tobrin_cartridge tobrin_platform)
tobrin_test(test_kui_input SOURCES test_kui_input.cpp test_kui_bind.cpp LIBS tobrin_launcher_core tobrin_cartridge tobrin_platform)
add_dependencies(test_kui_input kui_probe)
target_compile_definitions(test_kui_input PRIVATE KUI_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden"
  KUI_BINDINGS_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/bindings_fixtures")
# Virtual game controllers under SDL's dummy drivers.
tobrin_test(test_kui_capture SOURCES test_kui_capture.cpp LIBS tobrin_launcher_core tobrin_window tobrin_cartridge tobrin_platform)
