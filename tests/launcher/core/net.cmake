tobrin_test(test_launcher_net
  SOURCES test_kui_net.cpp test_kui_moderation.cpp test_kui_snes_bridge.cpp test_kui_memcard.cpp
          test_net_fuzz.cpp
  LIBS tobrin_launcher_core tobrin_platform)
# It binds the netplay ports 7777..7809, as the lobby's tests do.
set_tests_properties(test_launcher_net PROPERTIES RESOURCE_LOCK lobby_udp_ports)
add_dependencies(test_launcher_net kui_probe)
