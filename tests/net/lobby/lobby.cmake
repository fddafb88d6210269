# The lobby client: JSON, WebSocket framing, client state and protocol.
set(lobby_libs tobrin_net_lobby tobrin_driver tobrin_platform)
tobrin_test(test_lobby_json SOURCES test_lobby_json.cpp LIBS ${lobby_libs})
tobrin_test(test_lobby_ws SOURCES test_lobby_ws.cpp LIBS ${lobby_libs})

find_package(OpenSSL 1.1.1 REQUIRED)
# The test lobby server runs on the system's Python 3 (a version manager's
# shim in front of it would cost seconds per start).
find_program(TOBRIN_PYTHON3 NAMES python3 PATHS /usr/bin /bin NO_DEFAULT_PATH)
find_program(TOBRIN_PYTHON3 NAMES python3 REQUIRED)
set(lobby_server_defs LOBBY_SERVER_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/lobby_server.py"
    LOBBY_PYTHON="${TOBRIN_PYTHON3}")
tobrin_test(test_lobby_online SOURCES test_lobby_online.cpp LIBS ${lobby_libs})
target_compile_definitions(test_lobby_online PRIVATE ${lobby_server_defs})
tobrin_test(test_lobby_client SOURCES test_lobby_client.cpp LIBS ${lobby_libs})
tobrin_test(test_netif SOURCES test_netif.cpp LIBS ${lobby_libs})
# Both bind UDP ports from 7777 (the port search of a join, and its test).
set_tests_properties(test_netif test_lobby_online PROPERTIES RESOURCE_LOCK lobby_udp_ports)
# Its TLS server is OpenSSL's own, linked here (the client loads it at first use).
tobrin_test(test_lobby_fuzz SOURCES test_lobby_fuzz.cpp lobby_fuzz.cpp LIBS ${lobby_libs} OpenSSL::SSL)

# libFuzzer targets (clang only): see fuzz_lobby.cpp.
function(lobby_fuzz_target name)
  if(TOBRIN_FUZZ)
    add_executable(${name} ${ARGN})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    tobrin_link_record_only(${name} tobrin_build_record ${lobby_libs})
  endif()
endfunction()
lobby_fuzz_target(fuzz_lobby fuzz_lobby.cpp lobby_fuzz.cpp)
tobrin_test(test_lan_direct SOURCES test_lan_direct.cpp LIBS ${lobby_libs})
tobrin_test(test_lan_beacon SOURCES test_lan_beacon.cpp LIBS ${lobby_libs})
tobrin_test(test_lan_file SOURCES test_lan_file.cpp LIBS ${lobby_libs})
tobrin_test(test_stun SOURCES test_stun.cpp LIBS ${lobby_libs})
tobrin_test(test_upnp_http SOURCES test_upnp_http.cpp LIBS ${lobby_libs})
tobrin_test(test_hostep SOURCES test_hostep.cpp LIBS ${lobby_libs})
tobrin_test(test_lobby_automatch SOURCES test_lobby_automatch.cpp LIBS ${lobby_libs})
target_compile_definitions(test_lobby_automatch PRIVATE ${lobby_server_defs})
set_tests_properties(test_lobby_automatch PROPERTIES RESOURCE_LOCK lobby_udp_ports)
tobrin_test(test_chat_filter SOURCES test_chat_filter.cpp chat_fuzz.cpp LIBS ${lobby_libs})
lobby_fuzz_target(fuzz_chat fuzz_chat.cpp chat_fuzz.cpp)
tobrin_test(test_account SOURCES test_account.cpp LIBS tobrin_net_lobby tobrin_platform LABELS unit thread)
target_compile_definitions(test_account PRIVATE ${lobby_server_defs})
tobrin_test(test_frontend SOURCES test_frontend.cpp LIBS ${lobby_libs})

# Two processes of the demo program meet through the front end (the test lobby
# server, and a LAN room on the fixed ports 17790 and 17791); the online host
# binds 7777.
tobrin_test(test_lobby_selftest SOURCES test_lobby_selftest.cpp LIBS tobrin_net_link tobrin_platform OpenSSL::Crypto ROMS demo)
add_dependencies(test_lobby_selftest test_tobrin_demo)
target_compile_definitions(test_lobby_selftest PRIVATE ${lobby_server_defs} DEMO_PROGRAM="$<TARGET_FILE:test_tobrin_demo>"
                                                      DEMO_ROM="${TOBRIN_DEMO_ROM}")
set_tests_properties(test_lobby_selftest PROPERTIES RESOURCE_LOCK lobby_udp_ports)
tobrin_test(test_mod_transfer SOURCES test_mod_transfer.cpp LIBS ${lobby_libs})
target_compile_definitions(test_mod_transfer PRIVATE ${lobby_server_defs})
tobrin_test(test_signal_fuzz SOURCES test_signal_fuzz.cpp signal_fuzz.cpp LIBS ${lobby_libs})
lobby_fuzz_target(fuzz_signal fuzz_signal.cpp signal_fuzz.cpp)
tobrin_test(test_frontend_online SOURCES test_frontend_online.cpp LIBS ${lobby_libs})
target_compile_definitions(test_frontend_online PRIVATE ${lobby_server_defs})

# The tests with a test PKI (tls_test_certs.h) make their certificates with
# OpenSSL, linked here: the client loads it at first use.
foreach(t test_lobby_online test_lobby_automatch test_account test_mod_transfer test_frontend_online)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE OpenSSL::Crypto)
  endif()
endforeach()
