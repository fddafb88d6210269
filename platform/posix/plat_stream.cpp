// Memory streams over the C library's own (fmemopen, open_memstream).
#include "platform/plat_stream.h"

#include <cstdlib>

FILE *plat_memory_reader(const void *data, size_t size) {
    return fmemopen(const_cast<void *>(data), size, "r");
}

FILE *plat_memory_writer_open(plat_memory_writer *w) {
    w->text = nullptr;
    w->size = 0;
    w->file = open_memstream(&w->text, &w->size);
    return w->file;
}

char *plat_memory_writer_close(plat_memory_writer *w, size_t *size) {
    if (!w->file) return nullptr;
    bool ok = !ferror(w->file);
    if (fclose(w->file) != 0) ok = false;
    w->file = nullptr;
    char *text = w->text;
    w->text = nullptr;
    if (!ok) {
        free(text);
        return nullptr;
    }
    *size = w->size;
    return text;
}
