# The Windows services in the Windows test set (tests/windows/CMakeLists.txt
# includes this; `t` is the tests folder, and every test of the folder runs
# under Wine in the build's prefix).
#
# Python 3 of the system: a version manager's shim may lack its packages
# (fontTools for the emoji font).
find_program(TOBRIN_SYSTEM_PYTHON3 NAMES python3 PATHS /usr/bin /bin NO_DEFAULT_PATH)
find_program(TOBRIN_SYSTEM_PYTHON3 NAMES python3 REQUIRED)

# TLS through Schannel against Python's TLS echo servers on loopback, with
# the certificates of tests/net/lobby/windows/certs.
add_executable(test_tls_schannel ${t}/net/lobby/windows/test_tls_schannel.cpp)
target_link_libraries(test_tls_schannel PRIVATE tobrin_net_lobby)
add_test(NAME test_tls_schannel
         COMMAND ${TOBRIN_SYSTEM_PYTHON3} ${t}/net/lobby/windows/tls_echo_servers.py ${t}/net/lobby/windows/certs
                 ${CMAKE_SOURCE_DIR}/cmake/wine-run $<TARGET_FILE:test_tls_schannel>)

# The account's credential file under the user's data protection.
add_executable(test_credential_win ${t}/net/lobby/windows/test_credential_win.cpp)
target_link_libraries(test_credential_win PRIVATE tobrin_net_lobby)
add_test(NAME test_credential_win COMMAND test_credential_win)

# The colour emoji back end: "none" with Wine's own fonts; drawing in colour
# with a colour font of the system's name, in a Wine prefix of its own and
# under Xvfb; and with a colour bitmap font file named by its path.
add_executable(test_emoji_dwrite ${t}/launcher/core/windows/test_emoji_dwrite.cpp)
target_link_libraries(test_emoji_dwrite PRIVATE tobrin_launcher_core)
# The launcher's library brings SDL with it: SDL2.dll lies beside the test.
add_custom_command(TARGET test_emoji_dwrite POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:SDL2::SDL2> $<TARGET_FILE_DIR:test_emoji_dwrite>
  VERBATIM)
add_test(NAME test_emoji_dwrite COMMAND test_emoji_dwrite)
# A real colour bitmap font, Debian's Noto Color Emoji, loaded by its path.
set(noto_color_emoji /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf)
if(EXISTS ${noto_color_emoji})
  add_test(NAME test_emoji_dwrite_noto COMMAND test_emoji_dwrite noto Z:${noto_color_emoji})
else()
  message(STATUS "fonts-noto-color-emoji is not installed: test_emoji_dwrite_noto is left out")
endif()
add_test(NAME test_emoji_dwrite_colour
         COMMAND bash ${t}/launcher/core/windows/emoji_colour.sh ${CMAKE_SOURCE_DIR}/cmake/wine-run
                 $<TARGET_FILE:test_emoji_dwrite> ${TOBRIN_SYSTEM_PYTHON3} ${CMAKE_CURRENT_BINARY_DIR}/emoji_colour)

# The launcher's file dialogs: the system's common item dialog, driven by a
# watcher thread that types into it (under Xvfb: Wine shows it on X).
add_executable(test_file_dialog_win ${t}/launcher/core/windows/test_file_dialog_win.cpp)
target_link_libraries(test_file_dialog_win PRIVATE tobrin_launcher_core)
add_custom_command(TARGET test_file_dialog_win POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:SDL2::SDL2> $<TARGET_FILE_DIR:test_file_dialog_win>
  VERBATIM)
add_test(NAME test_file_dialog_win COMMAND bash ${t}/windows/with_xvfb.sh ${CMAKE_SOURCE_DIR}/cmake/wine-run
                                           $<TARGET_FILE:test_file_dialog_win>)

# A crash leaves its report and a minidump that winedbg reads; the crashing
# program carries DWARF line tables winedbg understands.
add_executable(crash_child ${t}/driver/windows/crash_child.cpp)
target_compile_options(crash_child PRIVATE -g1 -gdwarf-4)
target_link_libraries(crash_child PRIVATE tobrin_driver_core)
add_test(NAME windows_crash_minidump
         COMMAND bash ${t}/driver/windows/crash_minidump.sh ${CMAKE_SOURCE_DIR}/cmake/wine-run
                 $<TARGET_FILE:crash_child> ${CMAKE_CURRENT_BINARY_DIR}/crash)
