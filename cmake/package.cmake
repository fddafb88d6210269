# The packages players get: `cmake --build <folder> --target package` (CPack)
# makes a tar.gz of a Linux build and a ZIP of a Windows build in
# <folder>/packages; ./make-packages makes both. A package unpacks into one
# folder and runs from wherever that folder is: the program finds assets/
# beside itself, and writes its settings and saves beside itself too unless
# that folder takes no new files (then into the user's data folder).
#
#   tobrin (tobrin.exe, SDL2.dll)   the program (on Windows with the SDL it runs on)
#   demo.nes                        the image a demo build is made for (a game build
#                                   carries no image: the player picks their own)
#   assets/                         pictures, the flag sheet, the fonts
#   licenses/                       the licences of what the package carries
#   README.txt                      for players
#   tobrin.desktop, tobrin.png      Linux: a desktop entry and its icon
if(WIN32)
  set(tobrin_package_system windows-x64)
  set(CPACK_GENERATOR ZIP)
else()
  set(tobrin_package_system linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_GENERATOR TGZ)
endif()

install(TARGETS tobrin RUNTIME DESTINATION .)
if(WIN32)
  # The C and C++ runtimes are inside the program; SDL is the one DLL it needs.
  install(FILES $<TARGET_FILE:SDL2::SDL2> DESTINATION .)
  # Its cross build keeps debugging sections players do not need.
  if(CMAKE_STRIP)
    install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/$<TARGET_FILE_NAME:SDL2::SDL2>\")")
  endif()
endif()
if(NOT TOBRIN_GAME_ROM)
  install(FILES ${TOBRIN_DEMO_ROM} DESTINATION .)
endif()
# What the build lays out in assets/ for the program (its folder also holds
# the build's own files).
install(DIRECTORY ${CMAKE_BINARY_DIR}/assets/img ${CMAKE_BINARY_DIR}/assets/fonts DESTINATION assets OPTIONAL)

# Licences: of the fonts and the flags from their Debian packages' copyright
# files, of what is compiled in (Dear ImGui, stb) or carried or linked (SDL,
# and on Linux FreeType and HarfBuzz for the colour emoji). A licence whose
# file is missing here is left out with a message, as the asset it goes with
# is.
set(tobrin_licences
  "/usr/share/fonts/truetype/lato/Lato-Regular.ttf|/usr/share/doc/fonts-lato/copyright|Lato.txt"
  "/usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf|/usr/share/doc/fonts-noto-core/copyright|Noto-Sans-Symbols-2.txt"
  "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc|/usr/share/doc/fonts-noto-cjk/copyright|Noto-Sans-CJK.txt"
  "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf|/usr/share/doc/fonts-symbola/copyright|Symbola.txt"
  "/usr/share/flags/countries/16x11/us.png|/usr/share/doc/famfamfam-flag-png/copyright|famfamfam-flags.txt"
  "${TOBRIN_IMGUI_DIR}/imgui.h|${TOBRIN_IMGUI_DIR}/LICENSE.txt|Dear-ImGui.txt"
  "/usr/include/stb/stb_image.h|/usr/share/doc/libstb-dev/copyright|stb.txt"
  "-|/usr/share/doc/libsdl2-2.0-0/copyright|SDL2.txt")
if(NOT WIN32)
  list(APPEND tobrin_licences "-|/usr/share/doc/libfreetype6/copyright|FreeType.txt"
       "-|/usr/share/doc/libharfbuzz0b/copyright|HarfBuzz.txt")
endif()
foreach(entry IN LISTS tobrin_licences)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 what)
  list(GET entry 1 licence)
  list(GET entry 2 name)
  if(NOT what STREQUAL "-" AND NOT EXISTS "${what}")
    continue()
  endif()
  if(EXISTS "${licence}")
    install(FILES ${licence} DESTINATION licenses RENAME ${name})
  else()
    message(STATUS "${licence} is missing: the packages go without ${name}")
  endif()
endforeach()

if(WIN32)
  set(TOBRIN_PACKAGE_PROGRAM "tobrin.exe")
  set(TOBRIN_PACKAGE_SYSTEM "Windows 10 or later (64-bit)")
  string(CONCAT TOBRIN_PACKAGE_NOTE
    "Started from a command prompt, the program writes its messages there.\n"
    "To put Tobrin in the Start menu, right-click tobrin.exe and choose\n"
    "Pin to Start.\n\n")
else()
  set(TOBRIN_PACKAGE_PROGRAM "./tobrin")
  set(TOBRIN_PACKAGE_SYSTEM "Linux (64-bit)")
  string(CONCAT TOBRIN_PACKAGE_NOTE
    "The program uses the system's SDL 2, OpenGL, FreeType, HarfBuzz, OpenSSL\n"
    "and libsecret (on Debian and Ubuntu: libsdl2-2.0-0, libgl1,\n"
    "libfreetype6, libharfbuzz0b, libssl3, libsecret-1-0); all but SDL are\n"
    "loaded when first needed (OpenSSL for online play, libsecret to keep\n"
    "the sign-in in the keyring).\n\n"
    "To put Tobrin in the desktop's menu, run in this folder:\n"
    "  mkdir -p ~/.local/share/applications &&\n"
    "  sed \"s|^Exec=.*|Exec=\\\"$PWD/tobrin\\\"|; s|^Icon=.*|Icon=$PWD/tobrin.png|\" \\\n"
    "    tobrin.desktop > ~/.local/share/applications/tobrin.desktop\n\n")
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/README.txt.in ${CMAKE_BINARY_DIR}/packaging/README.txt @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt DESTINATION .)
if(NOT WIN32)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/tobrin.desktop DESTINATION .)
  install(FILES ${CMAKE_BINARY_DIR}/assets/img/icon.png DESTINATION . RENAME tobrin.png)
endif()

set(CPACK_PACKAGE_NAME tobrin)
set(CPACK_PACKAGE_VENDOR Tobrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tobrin-${PROJECT_VERSION}-${tobrin_package_system})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
