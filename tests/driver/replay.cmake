# Replays: the writer's ring and thread (also under ThreadSanitizer).
tobrin_test(test_replay_writer SOURCES test_replay_writer.cpp LIBS tobrin_replay_writer LABELS unit thread)
