# Dear ImGui 1.90.1, built from the source tree .ci/install-deps unpacks
# (never committed): the core, the SDL2 platform backend, the SDL_Renderer
# backend of the game window's menu and the OpenGL 3 backend of the
# launcher, as one library (static, or shared where the subsystem libraries
# are) with 32-bit characters for every user, and the item hooks of our own
# that the screen tests read.
set(TOBRIN_IMGUI_DIR "/opt/tobrin-deps/imgui-1.90.1" CACHE PATH "Dear ImGui 1.90.1 source tree")
if(NOT EXISTS "${TOBRIN_IMGUI_DIR}/imgui.h" OR NOT EXISTS "${TOBRIN_IMGUI_DIR}/backends/imgui_impl_sdlrenderer2.cpp")
  message(FATAL_ERROR "Dear ImGui 1.90.1 not found in ${TOBRIN_IMGUI_DIR}: run .ci/install-deps")
endif()
find_package(SDL2 REQUIRED)
# Sources name SDL's headers as <SDL2/SDL.h>: a cross build's SDL (outside
# the system's include folder) adds the folder above its own, which its
# package names too.
if(CMAKE_CROSSCOMPILING)
  set_property(TARGET SDL2::SDL2 APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${SDL2_INCLUDE_DIRS})
endif()
set(d ${TOBRIN_IMGUI_DIR})
add_library(tobrin_imgui ${TOBRIN_LIBRARY_KIND}
  ${d}/imgui.cpp ${d}/imgui_draw.cpp ${d}/imgui_tables.cpp ${d}/imgui_widgets.cpp
  ${d}/backends/imgui_impl_sdl2.cpp ${d}/backends/imgui_impl_sdlrenderer2.cpp
  ${d}/backends/imgui_impl_opengl3.cpp
  ${CMAKE_SOURCE_DIR}/platform/imgui_item_hooks.cpp)
target_include_directories(tobrin_imgui SYSTEM PUBLIC ${d} ${d}/backends)
target_include_directories(tobrin_imgui PRIVATE ${CMAKE_SOURCE_DIR})
# The item hooks let the screen tests see which items were drawn where
# (platform/imgui_item_hooks.h); a context reports nothing unless asked.
target_compile_definitions(tobrin_imgui PUBLIC IMGUI_USE_WCHAR32 IMGUI_DISABLE_OBSOLETE_FUNCTIONS IMGUI_ENABLE_TEST_ENGINE)
# Not our code: its warnings are not ours to fix.
target_compile_options(tobrin_imgui PRIVATE -w)
target_link_libraries(tobrin_imgui PUBLIC SDL2::SDL2 ${CMAKE_DL_LIBS})
unset(d)
