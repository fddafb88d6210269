// Windows folders and file status: listing, status with and without
// following links, renames and size-limited whole-file reads.
#include "platform/plat.h"
#include "platform/plat_system.h"
#include "platform/windows/plat_win.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char *plat_error_text(int err) { return strerror(err); }

namespace {

int64_t unix_ns(const FILETIME &ft) {
    // 100 ns units since 1601 to nanoseconds since 1970.
    const int64_t ticks = (int64_t)(((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime);
    return (ticks - 116444736000000000ll) * 100;
}

}  // namespace

int plat_stat(const char *path, bool follow, plat_file_info *out) {
    std::wstring w = plat_win_wide(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (w.empty()) return ENOENT;
    if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) return plat_win_last_errno();
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !follow) {
        out->kind = PLAT_KIND_LINK;
        out->size = 0;
        out->write_time = unix_ns(data.ftLastWriteTime);
        return 0;
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // What the link points to.
        HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return plat_win_last_errno();
        BY_HANDLE_FILE_INFORMATION info;
        bool ok = GetFileInformationByHandle(h, &info) != 0;
        CloseHandle(h);
        if (!ok) return plat_win_last_errno();
        data.dwFileAttributes = info.dwFileAttributes;
        data.nFileSizeHigh = info.nFileSizeHigh;
        data.nFileSizeLow = info.nFileSizeLow;
        data.ftLastWriteTime = info.ftLastWriteTime;
    }
    out->kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PLAT_KIND_DIR
                : (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) ? PLAT_KIND_OTHER
                                                                    : PLAT_KIND_FILE;
    out->size = out->kind == PLAT_KIND_FILE ? ((uint64_t)data.nFileSizeHigh << 32 | data.nFileSizeLow) : 0;
    out->write_time = unix_ns(data.ftLastWriteTime);
    return 0;
}

int plat_open_error(const char *path, bool folder) {
    std::wstring w = plat_win_wide(path);
    DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return plat_win_last_errno();
    if (folder && !(a & FILE_ATTRIBUTE_DIRECTORY)) return ENOTDIR;
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return plat_win_last_errno();
    CloseHandle(h);
    return 0;
}

int plat_list_dir(const char *path, std::vector<std::string> &names) {
    names.clear();
    std::wstring pattern = plat_win_wide(path);
    if (pattern.empty()) return ENOENT;
    DWORD a = GetFileAttributesW(pattern.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return plat_win_last_errno();
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return ENOTDIR;
    pattern += L"\\*";
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(pattern.c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : plat_win_last_errno();
    }
    do {
        if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) continue;
        names.push_back(plat_win_utf8(fd.cFileName));
    } while (FindNextFileW(find, &fd));
    int err = GetLastError() == ERROR_NO_MORE_FILES ? 0 : plat_win_last_errno();
    FindClose(find);
    return err;
}

int plat_make_dirs_err(const char *path) {
    std::string p(path);
    if (p.empty()) return ENOENT;
    std::vector<std::string> made;
    int err = 0;
    // A drive ("C:") or a share's root ("//host/share") is never created.
    size_t first = 1;
    if (p.size() >= 2 && p[1] == ':') first = 3;
    else if (p.size() >= 2 && (p[0] == '/' || p[0] == '\\') && (p[1] == '/' || p[1] == '\\')) {
        size_t host_end = p.find_first_of("/\\", 2);
        size_t share_end = host_end == std::string::npos ? host_end : p.find_first_of("/\\", host_end + 1);
        first = share_end == std::string::npos ? p.size() : share_end + 1;
    }
    size_t element = first;
    for (size_t i = first; i <= p.size() && !err; i++) {
        if (i != p.size() && p[i] != '/' && p[i] != '\\') continue;
        std::string part = p.substr(0, i);
        // Windows reads a name over 255 characters as a missing folder.
        if (plat_win_wide(p.substr(element, i - element).c_str()).size() > 255) {
            err = ENAMETOOLONG;
            break;
        }
        element = i + 1;
        if (CreateDirectoryW(plat_win_wide(part.c_str()).c_str(), nullptr)) {
            made.push_back(part);
        } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
            err = plat_win_last_errno();
            // A file in the way reads as a missing folder too.
            const size_t slash = part.find_last_of("/\\");
            if (err == ENOENT && slash != std::string::npos && slash > 0) {
                DWORD a = GetFileAttributesW(plat_win_wide(part.substr(0, slash).c_str()).c_str());
                if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) err = ENOTDIR;
            }
        }
    }
    if (!err && !plat_is_directory(path)) err = ENOTDIR;
    if (err)
        for (size_t k = made.size(); k-- > 0;) RemoveDirectoryW(plat_win_wide(made[k].c_str()).c_str());
    return err;
}

int plat_rename(const char *from, const char *to) {
    return MoveFileExW(plat_win_wide(from).c_str(), plat_win_wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)
               ? 0
               : plat_win_last_errno();
}

bool plat_make_private_dir(const char *prefix, char *out, size_t out_cap, char *msg, size_t msg_cap) {
    wchar_t tmp_w[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, tmp_w);
    std::string tmp = n > 0 && n <= MAX_PATH ? plat_win_utf8(tmp_w) : std::string(".");
    while (tmp.size() > 1 && (tmp.back() == '\\' || tmp.back() == '/')) tmp.pop_back();
    for (char &c : tmp)
        if (c == '\\') c = '/';
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; attempt++) {
        uint8_t random[6];
        if (!plat_random_bytes(random, sizeof random)) break;
        std::string path = tmp + "/" + prefix;
        for (uint8_t r : random) path += letters[r % 62];
        if (path.size() + 1 > out_cap) {
            if (msg && msg_cap) snprintf(msg, msg_cap, "cannot create a folder in %s: the name is too long", tmp.c_str());
            return false;
        }
        // The temporary folder is the user's own, under the profile: a new
        // folder there inherits its access list.
        if (CreateDirectoryW(plat_win_wide(path.c_str()).c_str(), nullptr)) {
            memcpy(out, path.c_str(), path.size() + 1);
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            if (msg && msg_cap)
                snprintf(msg, msg_cap, "cannot create a folder in %s: %s", tmp.c_str(), strerror(plat_win_last_errno()));
            return false;
        }
    }
    if (msg && msg_cap) snprintf(msg, msg_cap, "cannot create a folder in %s: %s", tmp.c_str(), strerror(EEXIST));
    return false;
}

// One whole-file read: a regular file of at most `max_size` bytes, read up
// to the size it had when opened.
int plat_system_read_regular(const char *path, uint64_t max_size, std::vector<uint8_t> &out, int *err) {
    out.clear();
    *err = 0;
    std::wstring w = plat_win_wide(path);
    DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        *err = plat_win_last_errno();
        return PLAT_READ_OPEN_FAILED;
    }
    if (a & FILE_ATTRIBUTE_DIRECTORY) {
        *err = EISDIR;
        return PLAT_READ_FAILED;
    }
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *err = plat_win_last_errno();
        return PLAT_READ_OPEN_FAILED;
    }
    int result = PLAT_READ_OK;
    LARGE_INTEGER size;
    if (GetFileType(h) != FILE_TYPE_DISK) result = PLAT_READ_NOT_REGULAR;
    else if (!GetFileSizeEx(h, &size)) *err = plat_win_last_errno(), result = PLAT_READ_FAILED;
    else if ((uint64_t)size.QuadPart > max_size) result = PLAT_READ_TOO_LARGE;
    if (result == PLAT_READ_OK) {
        out.resize((size_t)size.QuadPart);
        size_t done = 0;
        while (done < out.size()) {
            DWORD want = out.size() - done > (1u << 30) ? (1u << 30) : (DWORD)(out.size() - done), got = 0;
            if (!ReadFile(h, out.data() + done, want, &got, nullptr) || got == 0) {
                *err = got == 0 ? EIO : plat_win_last_errno();  // shrunk while read
                result = PLAT_READ_FAILED;
                out.clear();
                break;
            }
            done += got;
        }
    }
    CloseHandle(h);
    return result;
}



int plat_write_file_in_place(const char *path, const void *data, size_t size, bool) {
    // The user's own folders keep their files to the user by their access
    // list; owner_only asks nothing more of a file here.
    HANDLE h = CreateFileW(plat_win_wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return PLAT_WRITE_CREATE_FAILED;
    bool ok = plat_win_write_handle(h, data, size);
    if (ok && !FlushFileBuffers(h)) ok = false;
    if (!CloseHandle(h)) ok = false;
    return ok ? PLAT_WRITE_OK : PLAT_WRITE_FAILED;
}
