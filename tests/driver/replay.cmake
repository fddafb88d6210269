# Replays: the writer's ring and thread (also under ThreadSanitizer).
tobrin_test(test_replay_writer SOURCES test_replay_writer.cpp LIBS tobrin_replay_writer LABELS unit thread)

# The recorder driven by the window's frame calls on the demo cartridge; its
# segments re-run by the demo program.
tobrin_test(test_replay SOURCES test_replay.cpp LIBS tobrin_driver RECORD test_tobrin_demo_translation ROMS demo)
add_dependencies(test_replay test_tobrin_demo)
target_compile_definitions(test_replay PRIVATE
  DEMO_PROGRAM="$<TARGET_FILE:test_tobrin_demo>" DEMO_ROM="${TOBRIN_DEMO_ROM}")

# Segments read back, and the seeded runs of mangled segments (also under the
# sanitizers).
tobrin_test(test_replay_reader SOURCES test_replay_reader.cpp LIBS tobrin_driver_core)
