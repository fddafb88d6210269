// C streams over memory, for code that reads and writes texts through FILE*:
// one that reads a buffer, and one that gathers what is written into one.
#pragma once

#include <cstddef>
#include <cstdio>

// A stream that reads `size` bytes of `data` (which must outlive it); null
// when it cannot be made. Closed with fclose.
FILE *plat_memory_reader(const void *data, size_t size);

struct plat_memory_writer {
    FILE *file = nullptr;
    char *text = nullptr;  // the bytes, for the system that gathers them itself
    size_t size = 0;
};
// Opens a stream whose writes are gathered in memory: its FILE*, or null.
FILE *plat_memory_writer_open(plat_memory_writer *w);
// Closes the stream: the bytes written, with a terminating zero after them
// (freed with free()), their count in *size; null when a write failed.
char *plat_memory_writer_close(plat_memory_writer *w, size_t *size);
