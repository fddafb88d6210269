// Windows files: whole-file reads and the write-then-move replacement that
// every rewritten file goes through.
#include "platform/plat.h"
#include "platform/plat_spawn.h"
#include "platform/plat_system.h"
#include "platform/windows/plat_win.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void set_msg(char *msg, size_t cap, const char *fmt, const char *a, int err) {
    if (msg && cap) snprintf(msg, cap, fmt, a, strerror(err));
}

bool write_all(HANDLE h, const void *data, size_t size) {
    const uint8_t *p = (const uint8_t *)data;
    while (size) {
        DWORD chunk = size > (1u << 30) ? (1u << 30) : (DWORD)size, done = 0;
        if (!WriteFile(h, p, chunk, &done, nullptr) || done == 0) return false;
        p += done;
        size -= done;
    }
    return true;
}

// A new file for writing; a link (a reparse point) under the name is never
// written through: CREATE_NEW refuses any existing name, and a truncating
// open takes the link itself.
HANDLE create_file(const char *path, bool exclusive, int *err) {
    std::wstring w = plat_win_wide(path);
    HANDLE h = CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           exclusive ? CREATE_NEW : CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE && err) *err = plat_win_last_errno();
    return h;
}

// Write everything, flush it to the disk and close; on failure the file is
// removed.
bool fill_and_close(HANDLE h, const char *name, const void *data, size_t size, char *msg, size_t msg_cap,
                    bool durable = true) {
    bool ok = write_all(h, data, size) && (!durable || FlushFileBuffers(h));
    int err = ok ? 0 : plat_win_last_errno();
    if (!CloseHandle(h) && ok) {
        ok = false;
        err = plat_win_last_errno();
    }
    if (!ok) {
        DeleteFileW(plat_win_wide(name).c_str());
        set_msg(msg, msg_cap, "cannot write %s: %s", name, err);
        errno = err;
    }
    return ok;
}

// Moves the temporary over the target, the move written through to the disk
// before it returns.
// A reader that has the target open without sharing its deletion (the C
// runtime's fopen opens so), or another writer's move at the same moment,
// makes the move fail for that moment: it is tried again for up to a
// second before it counts as failed.
bool move_over(const char *from, const char *to, int *err) {
    const std::wstring wfrom = plat_win_wide(from), wto = plat_win_wide(to);
    for (int attempt = 0;; attempt++) {
        if (MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD e = GetLastError();
        if (attempt >= 100 || (e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION)) {
            *err = plat_win_errno(e);
            return false;
        }
        Sleep(10);
    }
}

std::string parent_dir(const char *path) {
    std::string s(path);
    size_t slash = s.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    if (slash == 0) return s.substr(0, 1);
    return s.substr(0, slash);
}

// What stands at a target about to be replaced: 0 for nothing or a file,
// else why it may not be replaced (a folder).
int replaceable(const char *path) {
    DWORD a = GetFileAttributesW(plat_win_wide(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return 0;
    return (a & FILE_ATTRIBUTE_DIRECTORY) ? EISDIR : 0;
}

// The process id in a temporary's name "<target>.tmp-<pid>-<n>" (n below
// 100), or 0 for any other name.
unsigned long temporary_owner(const char *name) {
    const uint64_t pid = plat_system_temporary_owner(name);
    return pid <= 0xFFFFFFFFull ? (unsigned long)pid : 0;
}

bool process_gone(unsigned long pid) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!h) return GetLastError() == ERROR_INVALID_PARAMETER;
    bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

// A write killed between making its temporary and moving it leaves the
// temporary for ever: before a write into a folder, the temporaries there
// of processes that no longer exist go (plain files only, never a link).
void remove_stale_temporaries(const char *path) {
    const std::string dir = parent_dir(path);
    std::wstring pattern = plat_win_wide(dir.c_str()) + L"\\*";
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(pattern.c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return;
    const unsigned long self = GetCurrentProcessId();
    do {
        if (fd.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        std::string name = plat_win_utf8(fd.cFileName);
        unsigned long pid = temporary_owner(name.c_str());
        if (pid == 0 || pid == self || !process_gone(pid)) continue;
        DeleteFileW((plat_win_wide(dir.c_str()) + L"\\" + fd.cFileName).c_str());
    } while (FindNextFileW(find, &fd));
    FindClose(find);
}

// Creates the temporary beside `path`: "<path>.tmp-<pid>-<n>" with the first
// free n in 0..99.
HANDLE create_temporary(const char *path, std::string *tmp, int *err, char *msg, size_t msg_cap) {
    remove_stale_temporaries(path);
    for (unsigned n = 0; n < 100; n++) {
        *tmp = plat_system_temporary_name(path, (unsigned long)GetCurrentProcessId(), n);
        int e = 0;
        HANDLE h = create_file(tmp->c_str(), true, &e);
        if (h != INVALID_HANDLE_VALUE) return h;
        if (e != EEXIST) {
            *err = e;
            set_msg(msg, msg_cap, "cannot create %s: %s", tmp->c_str(), *err);
            return INVALID_HANDLE_VALUE;
        }
    }
    *err = EEXIST;
    set_msg(msg, msg_cap, "cannot create a temporary for %s: %s", path, *err);
    return INVALID_HANDLE_VALUE;
}

std::string forward_slashes(std::string s) {
    for (char &c : s)
        if (c == '\\') c = '/';
    return s;
}

// The path a handle names, without the "\\?\" prefix.
bool final_path(HANDLE h, std::string *out) {
    wchar_t buf[32768];
    DWORD n = GetFinalPathNameByHandleW(h, buf, 32768, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= 32768) return false;
    const wchar_t *p = buf;
    if (wcsncmp(p, L"\\\\?\\UNC\\", 8) == 0) {
        *out = "//" + plat_win_utf8(p + 8);
    } else {
        if (wcsncmp(p, L"\\\\?\\", 4) == 0) p += 4;
        *out = plat_win_utf8(p);
    }
    *out = forward_slashes(*out);
    return true;
}

}  // namespace

bool plat_write_new_file(const char *tmp_path, const void *data, size_t size, bool exclusive, char *msg,
                         size_t msg_cap) {
    int err = 0;
    HANDLE h = create_file(tmp_path, exclusive, &err);
    if (h == INVALID_HANDLE_VALUE) {
        set_msg(msg, msg_cap, "cannot create %s: %s", tmp_path, err);
        return false;
    }
    return fill_and_close(h, tmp_path, data, size, msg, msg_cap);
}

int plat_read_private_file(const char *path, size_t limit, std::vector<uint8_t> &out, char *why, size_t why_cap) {
    out.clear();
    if (why && why_cap) why[0] = 0;
    const auto refuse = [&](const char *reason) {
        if (why && why_cap) snprintf(why, why_cap, "%s", reason);
        return -1;
    };
    if (!path || !*path) return refuse("has no name");
    DWORD a = GetFileAttributesW(plat_win_wide(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return plat_win_last_errno() == ENOENT ? 0 : refuse("cannot be looked at");
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) return refuse("is a symbolic link");
    if (a & FILE_ATTRIBUTE_DIRECTORY) return refuse("is a folder, not a regular file");
    bool missing = false;
    char err[128];
    if (plat_read_file_prefix(path, limit, out, &missing, err, sizeof err)) return 1;
    return missing ? 0 : refuse(err);
}

bool plat_read_file_prefix(const char *path, size_t limit, std::vector<uint8_t> &out, bool *missing, char *err,
                           size_t err_cap) {
    out.clear();
    *missing = false;
    std::wstring w = plat_win_wide(path);
    DWORD a = GetFileAttributesW(w.c_str());
    int e = 0;
    HANDLE h = INVALID_HANDLE_VALUE;
    if (a == INVALID_FILE_ATTRIBUTES) e = plat_win_last_errno();
    else if (a & FILE_ATTRIBUTE_DIRECTORY) e = EISDIR;
    else {
        h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) e = plat_win_last_errno();
    }
    while (!e && out.size() < limit) {
        uint8_t buf[65536];
        DWORD want = (DWORD)(limit - out.size() < sizeof buf ? limit - out.size() : sizeof buf), got = 0;
        if (!ReadFile(h, buf, want, &got, nullptr)) {
            e = plat_win_last_errno();
            break;
        }
        if (got == 0) break;
        out.insert(out.end(), buf, buf + got);
    }
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!e) return true;
    out.clear();
    *missing = e == ENOENT;
    if (err && err_cap) snprintf(err, err_cap, "%s", strerror(e));
    return false;
}

bool plat_replace_file(const char *tmp_path, const char *target, bool, char *msg, size_t msg_cap) {
    int err = 0;
    if (!move_over(tmp_path, target, &err)) {
        DeleteFileW(plat_win_wide(tmp_path).c_str());
        set_msg(msg, msg_cap, "cannot replace %s: %s", target, err);
        return false;
    }
    return true;
}

namespace {

int replace_whole(const char *path, const void *data, size_t size, int *sys_error, char *msg, size_t msg_cap,
                  bool durable) {
    int dummy = 0;
    int &err = sys_error ? *sys_error : dummy;
    err = replaceable(path);
    if (err) {
        set_msg(msg, msg_cap, "cannot replace %s: %s", path, err);
        return PLAT_REPLACE_RENAME_FAILED;
    }
    std::string tmp;
    HANDLE h = create_temporary(path, &tmp, &err, msg, msg_cap);
    if (h == INVALID_HANDLE_VALUE) return PLAT_REPLACE_CREATE_FAILED;
    if (!fill_and_close(h, tmp.c_str(), data, size, msg, msg_cap, durable)) {
        err = errno ? errno : EIO;
        return PLAT_REPLACE_WRITE_FAILED;
    }
    if (!move_over(tmp.c_str(), path, &err)) {
        DeleteFileW(plat_win_wide(tmp.c_str()).c_str());
        set_msg(msg, msg_cap, "cannot replace %s: %s", path, err);
        return PLAT_REPLACE_RENAME_FAILED;
    }
    return PLAT_REPLACE_OK;
}

}  // namespace

int plat_write_file_replacing(const char *path, const void *data, size_t size, int *sys_error, char *msg,
                              size_t msg_cap) {
    return replace_whole(path, data, size, sys_error, msg, msg_cap, true);
}

bool plat_write_file_atomic_unsynced(const char *path, const void *data, size_t size, char *msg,
                                     size_t msg_cap) {
    return replace_whole(path, data, size, nullptr, msg, msg_cap, false) == PLAT_REPLACE_OK;
}

int plat_write_file_keeping_mode(const char *path, const void *data, size_t size, int *sys_error, char *msg,
                                 size_t msg_cap) {
    return plat_write_file_replacing(path, data, size, sys_error, msg, msg_cap);
}

bool plat_file_read_only(const char *path) {
    if (!path) return false;
    std::string target;
    // The attribute of the file a link leads to, not the link's own.
    if (!plat_link_target(path, &target, nullptr, 0)) return false;
    const DWORD a = GetFileAttributesW(plat_win_wide(target.c_str()).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) && (a & FILE_ATTRIBUTE_READONLY);
}

int plat_folder_take_error(const char *dir) {
    const std::string probe = std::string(dir && dir[0] ? dir : ".") + "/.tobrin-write-probe-" +
                              std::to_string((unsigned long)GetCurrentProcessId());
    HANDLE h = CreateFileW(plat_win_wide(probe.c_str()).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return plat_win_last_errno();
    CloseHandle(h);
    return 0;
}

bool plat_link_target(const char *path, std::string *out, char *msg, size_t msg_cap) {
    *out = path ? path : "";
    if (!path) return true;
    const std::wstring w = plat_win_wide(path);
    const DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT) || (a & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    // Opened without FILE_FLAG_OPEN_REPARSE_POINT, the handle is the file at
    // the end of the links, and its final path names that file.
    HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    DWORD e = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (h != INVALID_HANDLE_VALUE) {
        std::string resolved;
        const bool got = final_path(h, &resolved);
        if (!got) e = GetLastError();
        CloseHandle(h);
        if (got) {
            *out = resolved;
            return true;
        }
    }
    if (!msg || !msg_cap) return false;
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
        snprintf(msg, msg_cap, "%s is a symbolic link that leads to no file", path);
    else if (e == ERROR_CANT_RESOLVE_FILENAME)
        snprintf(msg, msg_cap, "%s is a symbolic link that leads back to itself", path);
    else snprintf(msg, msg_cap, "cannot follow the symbolic link %s: %s", path, strerror(plat_win_errno(e)));
    return false;
}

bool plat_output_open(plat_output *out, const char *path, char *msg, size_t msg_cap) {
    plat_output_discard(out);
    out->target = path;
    // A device (CON, NUL) is written straight into: it cannot be replaced.
    HANDLE probe = CreateFileW(plat_win_wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(probe);
        CloseHandle(probe);
        if (type != FILE_TYPE_DISK) {
            out->file = _wfopen(plat_win_wide(path).c_str(), L"wb");
            if (!out->file) set_msg(msg, msg_cap, "cannot write %s: %s", path, errno);
            return out->file != nullptr;
        }
    }
    int err = replaceable(path);
    if (err) {
        set_msg(msg, msg_cap, "cannot replace %s: %s", path, err);
        return false;
    }
    HANDLE h = create_temporary(path, &out->temp, &err, msg, msg_cap);
    if (h == INVALID_HANDLE_VALUE) {
        out->temp.clear();
        return false;
    }
    int fd = _open_osfhandle((intptr_t)h, _O_WRONLY | _O_BINARY);
    out->file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (!out->file) {
        set_msg(msg, msg_cap, "cannot write %s: %s", out->temp.c_str(), errno);
        if (fd >= 0) _close(fd);
        else CloseHandle(h);
        DeleteFileW(plat_win_wide(out->temp.c_str()).c_str());
        out->temp.clear();
        return false;
    }
    return true;
}

bool plat_output_flush(plat_output *out) { return out->file && fflush(out->file) == 0 && !ferror(out->file); }

bool plat_output_commit(plat_output *out, char *msg, size_t msg_cap) {
    if (!out->file) return false;
    bool ok = fflush(out->file) == 0 && !ferror(out->file);
    int err = ok ? 0 : (errno ? errno : EIO);
    if (ok && !out->temp.empty() && !FlushFileBuffers((HANDLE)_get_osfhandle(_fileno(out->file))))
        ok = false, err = plat_win_last_errno();
    if (fclose(out->file) != 0 && ok) ok = false, err = errno;
    out->file = nullptr;
    if (ok && !out->temp.empty() && !move_over(out->temp.c_str(), out->target.c_str(), &err)) ok = false;
    if (!ok) {
        set_msg(msg, msg_cap, "cannot write %s: %s", out->target.c_str(), err);
        if (!out->temp.empty()) DeleteFileW(plat_win_wide(out->temp.c_str()).c_str());
    }
    out->temp.clear();
    return ok;
}

void plat_output_discard(plat_output *out) {
    if (out->file) fclose(out->file);
    if (!out->temp.empty()) DeleteFileW(plat_win_wide(out->temp.c_str()).c_str());
    out->file = nullptr;
    out->temp.clear();
}

bool plat_file_exists(const char *path) {
    return GetFileAttributesW(plat_win_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool plat_system_is_regular(const char *path) {
    if (!path[0]) return false;
    DWORD a = GetFileAttributesW(plat_win_wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

FILE *plat_system_open_read(const char *path) { return _wfopen(plat_win_wide(path).c_str(), L"rb"); }

bool plat_is_directory(const char *path) {
    DWORD a = GetFileAttributesW(plat_win_wide(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool plat_remove_file(const char *path) { return DeleteFileW(plat_win_wide(path).c_str()) != 0; }

bool plat_remove_empty_dir(const char *path) { return RemoveDirectoryW(plat_win_wide(path).c_str()) != 0; }

bool plat_absolute_path(const char *path, char *out, size_t out_cap) {
    std::wstring w = plat_win_wide(path);
    if (w.empty()) return false;
    std::string full;
    HANDLE h = CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        bool got = final_path(h, &full);
        CloseHandle(h);
        if (!got) return false;
    } else {
        // A path that does not exist yet, in a folder that does: the
        // system's absolute form.
        wchar_t buf[32768];
        wchar_t *name = nullptr;
        DWORD n = GetFullPathNameW(w.c_str(), 32768, buf, &name);
        if (n == 0 || n >= 32768 || !name || name == buf) return false;
        const std::wstring folder(buf, (size_t)(name - buf));
        DWORD a = GetFileAttributesW(folder.c_str());
        if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY)) return false;
        full = forward_slashes(plat_win_utf8(buf));
    }
    if (full.size() + 1 > out_cap) return false;
    memcpy(out, full.c_str(), full.size() + 1);
    return true;
}

bool plat_same_file(const char *a, const char *b) {
    auto identity = [](const char *path, BY_HANDLE_FILE_INFORMATION *info) {
        HANDLE h = CreateFileW(plat_win_wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        bool ok = GetFileInformationByHandle(h, info) != 0;
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION ia, ib;
    if (identity(a, &ia) && identity(b, &ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
        ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow)
        return true;
    char abs_a[4096], abs_b[4096];
    return plat_absolute_path(a, abs_a, sizeof abs_a) && plat_absolute_path(b, abs_b, sizeof abs_b) &&
           _stricmp(abs_a, abs_b) == 0;
}

const char *plat_exe_dir() {
    static char dir[4096] = "";
    if (!dir[0]) {
        wchar_t buf[32768];
        DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
        std::string exe = n > 0 && n < 32768 ? forward_slashes(plat_win_utf8(buf)) : std::string();
        size_t slash = exe.find_last_of('/');
        if (exe.empty() || slash == std::string::npos || exe.size() >= sizeof dir) {
            strcpy(dir, ".");
        } else {
            // "C:/program.exe" keeps its root's slash.
            exe.resize(slash == 2 && exe[1] == ':' ? slash + 1 : slash);
            snprintf(dir, sizeof dir, "%s", exe.c_str());
        }
    }
    return dir;
}

bool plat_exe_path(char *out, size_t size) {
    wchar_t buf[32768];
    DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
    if (n == 0 || n >= 32768 || !out) return false;
    std::string path = forward_slashes(plat_win_utf8(buf));
    if (path.size() + 1 > size) return false;
    memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

std::string plat_user_data_base() {
    wchar_t local[4096];
    DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", local, 4096);
    if (n == 0 || n >= 4096) return std::string();
    std::string base = forward_slashes(plat_win_utf8(local, n));
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base.empty() ? base : base + "/Tobrin";
}

uint32_t plat_process_id() { return (uint32_t)GetCurrentProcessId(); }

bool plat_process_running(uint32_t pid) {
    if (pid == 0) return false;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    const bool running = !GetExitCodeProcess(h, &code) || code == STILL_ACTIVE;
    CloseHandle(h);
    return running;
}

int plat_file_open_to_others(const char *path) {
    // Files in the user's profile inherit an access list that lets only the
    // user (and the system's administrators) in; nothing narrower can be
    // asked of a file by its mode here.
    return path && plat_file_exists(path) ? 0 : -1;
}
