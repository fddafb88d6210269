# The launcher's front door: its platform rules, loop, script driver, this
# game's entry, and the screens drawn headless by the screen kit (kit/: no
# display, no GL), which every screen's tests use.
tobrin_test(test_launcher_front SOURCES test_launcher_front.cpp test_launcher_dashboard.cpp test_launcher_files.cpp
  test_launcher_pages.cpp test_launcher_netplay.cpp test_launcher_controls.cpp test_launcher_mods.cpp
  kit/screen_kit.cpp
  LIBS tobrin_launcher_glue tobrin_launcher_screens tobrin_launcher_core tobrin_window tobrin_platform ROMS demo)
add_dependencies(test_launcher_front tobrin_assets)
target_include_directories(test_launcher_front PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(test_launcher_front PRIVATE TOBRIN_ASSETS="${CMAKE_BINARY_DIR}/assets"
  DEMO_ROM="${TOBRIN_DEMO_ROM}" TOBRIN_SOURCE_ROOT="${CMAKE_SOURCE_DIR}")
# The online meeting runs the test lobby server on the system's Python 3.
find_program(TOBRIN_PYTHON3 NAMES python3 PATHS /usr/bin /bin NO_DEFAULT_PATH)
find_program(TOBRIN_PYTHON3 NAMES python3 REQUIRED)
# The launcher on Xvfb with Mesa's software OpenGL: the program's runs and
# run_window in this process, grouped in one executable. Release builds only
# (label "xvfb"): X11 and GL libraries keep blocks a leak checker reports.
tobrin_test(test_launcher_xvfb SOURCES test_launcher_xvfb.cpp test_look_gallery.cpp look_gallery.cpp
  test_launcher_online_xvfb.cpp test_launcher_xvfb_mods.cpp
  kit/screen_kit.cpp LABELS xvfb
  LIBS tobrin_launcher_glue tobrin_launcher_screens tobrin_launcher_core tobrin_window tobrin_platform ROMS demo)
# Its online meetings bind guests from UDP 7778 upward, as the lobby and LAN
# tests do with their fixed ports: two of them at once take each other's
# datagrams.
set_tests_properties(test_launcher_xvfb PROPERTIES RESOURCE_LOCK lobby_udp_ports)
add_dependencies(test_launcher_xvfb test_tobrin_demo test_tobrin_disk asm_disk_program asm_disk_bios disk_bios_toml
  tobrin_assets)
target_include_directories(test_launcher_xvfb PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(test_launcher_xvfb PRIVATE ASSETS="${CMAKE_BINARY_DIR}/assets" DEMO_ROM="${TOBRIN_DEMO_ROM}"
  DEMO_PROGRAM="$<TARGET_FILE:test_tobrin_demo>" DISK_PROGRAM="$<TARGET_FILE:test_tobrin_disk>"
  DISK_IMAGE="${CMAKE_BINARY_DIR}/tests/driver/disk_program.fds" DISK_BIOS="${CMAKE_BINARY_DIR}/tests/driver/disk_bios.bin"
  PINNED_DASHBOARD="${CMAKE_CURRENT_SOURCE_DIR}/launcher_dashboard.png"
  PINNED_SETTINGS="${CMAKE_CURRENT_SOURCE_DIR}/launcher_settings.png"
  PINNED_WIZARD="${CMAKE_CURRENT_SOURCE_DIR}/launcher_wizard.png"
  PINNED_DISK="${CMAKE_CURRENT_SOURCE_DIR}/launcher_disk.png"
  PINNED_GAME_PANEL="${CMAKE_CURRENT_SOURCE_DIR}/launcher_game_panel.png"
  PINNED_FULL_SETTINGS="${CMAKE_CURRENT_SOURCE_DIR}/launcher_full_settings.png" TOBRIN_ASSETS="${CMAKE_BINARY_DIR}/assets"
  PINNED_CONTROLLER="${CMAKE_CURRENT_SOURCE_DIR}/launcher_controller.png"
  PINNED_HOTKEYS="${CMAKE_CURRENT_SOURCE_DIR}/launcher_hotkeys.png"
  PINNED_GALLERY="${CMAKE_CURRENT_SOURCE_DIR}/look_gallery.png"
  PINNED_GALLERY_TEXT="${CMAKE_CURRENT_SOURCE_DIR}/look_gallery_text.png"
  PINNED_NETPLAY_MODE="${CMAKE_CURRENT_SOURCE_DIR}/launcher_netplay_mode.png"
  PINNED_LOBBY_LIST="${CMAKE_CURRENT_SOURCE_DIR}/launcher_lobby_list.png"
  PINNED_LOBBY_ROOM="${CMAKE_CURRENT_SOURCE_DIR}/launcher_lobby_room.png"
  LOBBY_SERVER_SCRIPT="${CMAKE_SOURCE_DIR}/tests/net/lobby/lobby_server.py" LOBBY_PYTHON="${TOBRIN_PYTHON3}"
  PINNED_MODS="${CMAKE_CURRENT_SOURCE_DIR}/launcher_mods.png"
  PINNED_MOD_OPTIONS="${CMAKE_CURRENT_SOURCE_DIR}/launcher_mod_options.png")
target_include_directories(test_launcher_xvfb PRIVATE ${CMAKE_SOURCE_DIR}/tests/net/lobby)
# The launcher run in this process finds its fonts and pictures beside the
# test program, as the program does beside itself.
add_custom_command(TARGET test_launcher_xvfb POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E create_symlink ${CMAKE_BINARY_DIR}/assets ${CMAKE_CURRENT_BINARY_DIR}/assets
  VERBATIM)
# Not a test: prints the built-in file browser's frame time on a folder of
# 5,000 files (see bench_file_browser.cpp).
add_executable(bench_file_browser bench_file_browser.cpp)
tobrin_bench(bench_file_browser)
tobrin_link_record_only(bench_file_browser tobrin_build_record tobrin_launcher_screens tobrin_launcher_core)
# Not a test: prints the launcher's CPU use drawing and at rest, and how soon
# a key reaches its picture, under an Xvfb of its own (see
# bench_launcher_idle.cpp). It reads the window back with Xlib.
find_package(X11)
if(X11_FOUND)
  add_executable(bench_launcher_idle bench_launcher_idle.cpp)
  tobrin_bench(bench_launcher_idle)
  tobrin_test_code(bench_launcher_idle)
  target_include_directories(bench_launcher_idle PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(bench_launcher_idle PRIVATE GTest::gtest tobrin_test_support tobrin_platform X11::X11
    ${CMAKE_DL_LIBS})
  add_dependencies(bench_launcher_idle test_tobrin_demo tobrin_assets)
  target_compile_definitions(bench_launcher_idle PRIVATE ASSETS="${CMAKE_BINARY_DIR}/assets" DEMO_ROM="${TOBRIN_DEMO_ROM}"
    DEMO_PROGRAM="$<TARGET_FILE:test_tobrin_demo>")
  # Not a test: prints how soon the launcher's first frame comes, beside a bare
  # SDL GL window's (see bench_launcher_start.cpp).
  add_executable(bare_gl_window bare_gl_window.cpp)
  target_link_libraries(bare_gl_window PRIVATE SDL2::SDL2)
  add_executable(bench_launcher_start bench_launcher_start.cpp)
  tobrin_bench(bench_launcher_start)
  tobrin_test_code(bench_launcher_start)
  target_include_directories(bench_launcher_start PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(bench_launcher_start PRIVATE GTest::gtest tobrin_test_support tobrin_platform)
  add_dependencies(bench_launcher_start test_tobrin_demo tobrin_assets bare_gl_window)
  target_compile_definitions(bench_launcher_start PRIVATE ASSETS="${CMAKE_BINARY_DIR}/assets"
    DEMO_ROM="${TOBRIN_DEMO_ROM}" DEMO_PROGRAM="$<TARGET_FILE:test_tobrin_demo>"
    BARE_PROGRAM="$<TARGET_FILE:bare_gl_window>")
endif()
