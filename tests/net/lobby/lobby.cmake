# The lobby client: JSON, WebSocket framing, client state and protocol.
set(lobby_libs tobrin_net_lobby tobrin_driver tobrin_platform)
tobrin_test(test_lobby_json SOURCES test_lobby_json.cpp LIBS ${lobby_libs})
tobrin_test(test_lobby_ws SOURCES test_lobby_ws.cpp LIBS ${lobby_libs})
