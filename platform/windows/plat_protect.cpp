// The user's data protection on Windows: DPAPI in the user's scope. The
// wrapped form is CryptProtectData's own blob; nothing of ours is added.
#include "platform/plat_protect.h"

#include <windows.h>
#include <dpapi.h>
#include <wincrypt.h>

#include <cstring>

namespace {

// Copies and frees what the system allocated, wiping it first.
void take_blob(DATA_BLOB &blob, std::vector<uint8_t> &out) {
    out.assign(blob.pbData, blob.pbData + blob.cbData);
    SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
}

}  // namespace

bool plat_protect_available() { return true; }

bool plat_protect(const void *data, size_t size, const char *description, std::vector<uint8_t> &out) {
    out.clear();
    if (size > 0x7FFFFFFF) return false;
    wchar_t wide[128] = L"";
    if (description) MultiByteToWideChar(CP_UTF8, 0, description, -1, wide, 127);
    DATA_BLOB in = {(DWORD)size, (BYTE *)data};
    DATA_BLOB wrapped = {0, nullptr};
    // No prompt: the program may run without anyone at the screen.
    if (!CryptProtectData(&in, wide, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &wrapped)) return false;
    take_blob(wrapped, out);
    return true;
}

bool plat_unprotect(const void *data, size_t size, std::vector<uint8_t> &out) {
    out.clear();
    if (!data || size == 0 || size > 0x7FFFFFFF) return false;
    DATA_BLOB in = {(DWORD)size, (BYTE *)data};
    DATA_BLOB plain = {0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain)) return false;
    take_blob(plain, out);
    return true;
}
