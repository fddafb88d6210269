# kui_probe: every probe_*.cpp here adds its subcommands to the program. It
# carries the build record, so that it can tell this build's own image.
file(GLOB kui_probe_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/probe_*.cpp)
add_executable(kui_probe ${kui_probe_sources})
tobrin_link_record_only(kui_probe tobrin_build_record tobrin_launcher_glue tobrin_launcher_core)
