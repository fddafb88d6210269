// Memory streams on Windows, whose C runtime has none: a temporary file that
// the system keeps in its cache and deletes when the stream closes.
#include "platform/plat_stream.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

FILE *temporary_stream() {
    wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH || !GetTempFileNameW(folder, L"tob", 0, name)) return nullptr;
    // "T": kept in the cache rather than written out; "D": deleted on close.
    FILE *f = _wfopen(name, L"w+bTD");
    if (!f) DeleteFileW(name);
    return f;
}

}  // namespace

FILE *plat_memory_reader(const void *data, size_t size) {
    FILE *f = temporary_stream();
    if (!f) return nullptr;
    if ((size && fwrite(data, 1, size, f) != size) || fflush(f) != 0) {
        fclose(f);
        return nullptr;
    }
    rewind(f);
    return f;
}

FILE *plat_memory_writer_open(plat_memory_writer *w) {
    w->text = nullptr;
    w->size = 0;
    w->file = temporary_stream();
    return w->file;
}

char *plat_memory_writer_close(plat_memory_writer *w, size_t *size) {
    FILE *f = w->file;
    if (!f) return nullptr;
    w->file = nullptr;
    bool ok = !ferror(f) && fflush(f) == 0;
    long length = ok ? ftell(f) : -1;
    char *text = length >= 0 ? (char *)malloc((size_t)length + 1) : nullptr;
    if (text) {
        rewind(f);
        ok = fread(text, 1, (size_t)length, f) == (size_t)length;
        text[length] = 0;
    }
    fclose(f);
    if (!ok || !text) {
        free(text);
        return nullptr;
    }
    *size = (size_t)length;
    return text;
}
