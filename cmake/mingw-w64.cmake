# Cross build for 64-bit Windows with Debian's MinGW-w64 (package mingw-w64),
# the POSIX-threads variant whose C++ library has std::thread:
#   cmake -S . -B build/win --toolchain cmake/mingw-w64.cmake -DTOBRIN_HOST_TOOLS=build/release
# The build-time programs (translator, asset tools) run on the build machine:
# TOBRIN_HOST_TOOLS names a native build folder that has built them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(tobrin_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${tobrin_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tobrin_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${tobrin_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${tobrin_mingw} /opt/tobrin-deps/sdl2-mingw)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The program carries its C and C++ runtimes and winpthread inside, so that
# it runs from its folder without MinGW's DLLs beside it; SDL2.dll lies
# beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Tests run under Wine (cmake/wine-run).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
