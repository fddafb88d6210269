# The launcher's look: UTF-8 and emoji sequences, the glyph registry, the
# flag sheet and the FreeType back end, themes, the font atlas built in
# memory from the fonts the build lays out, and the shared widgets in
# headless ImGui frames (no window, no GL).
tobrin_test(test_kui_look SOURCES test_kui_emoji.cpp test_kui_look.cpp
  LIBS tobrin_launcher_core tobrin_platform)
add_dependencies(test_kui_look tobrin_assets)
target_compile_definitions(test_kui_look PRIVATE TOBRIN_ASSETS="${CMAKE_BINARY_DIR}/assets")
# Not a test: prints how long emoji registration and font rebuilds take.
add_executable(bench_kui_look bench_kui_look.cpp)
tobrin_bench(bench_kui_look)
target_link_libraries(bench_kui_look PRIVATE tobrin_launcher_core)
