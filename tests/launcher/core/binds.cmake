tobrin_test(test_launcher_binds
  SOURCES test_kui_ini.cpp test_pad_binds.cpp test_nes_keybinds.cpp test_psx_keybinds.cpp
          test_n64_input.cpp test_genesis_input.cpp test_gb_prefs.cpp test_keybinds.cpp
          test_config_binds.cpp test_probe_binds.cpp
  LIBS tobrin_launcher_core tobrin_platform)
add_dependencies(test_launcher_binds kui_probe)
tobrin_test(test_launcher_binds_fuzz SOURCES test_binds_fuzz.cpp
  LIBS tobrin_launcher_core tobrin_platform)
