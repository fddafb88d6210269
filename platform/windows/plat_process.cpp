// Child processes on Windows: one program run to its end with its output in
// files or read back, programs started without waiting, and a look along
// PATH. Arguments are quoted as the C runtime's parser reads them back, so
// each reaches the child as it is; no shell is involved.
#include "platform/plat.h"
#include "platform/plat_spawn.h"
#include "platform/windows/plat_win.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace {

void append_quoted(std::wstring &line, const std::wstring &arg) {
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (size_t i = 0;; i++) {
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\') i++, backslashes++;
        if (i == arg.size()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        line += arg[i];
    }
    line += L'"';
}

std::wstring command_line(const char *const *argv) {
    std::wstring line;
    for (size_t i = 0; argv[i]; i++) append_quoted(line, plat_win_wide(argv[i]));
    return line;
}

// Handles of started programs, by process id, until they are reaped.
std::mutex started_lock;
std::map<int64_t, HANDLE> started;

HANDLE open_output(const char *path) {
    if (!path) return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    return CreateFileW(plat_win_wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool spawn(const char *const *argv, const wchar_t *application, HANDLE in, HANDLE out, HANDLE err,
           PROCESS_INFORMATION *pi) {
    std::wstring line = command_line(argv);
    STARTUPINFOW si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    const bool redirect = in != INVALID_HANDLE_VALUE || out != INVALID_HANDLE_VALUE || err != INVALID_HANDLE_VALUE;
    if (redirect) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = in != INVALID_HANDLE_VALUE ? in : GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = out != INVALID_HANDLE_VALUE ? out : GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = err != INVALID_HANDLE_VALUE ? err : GetStdHandle(STD_ERROR_HANDLE);
    }
    return CreateProcessW(application, line.data(), nullptr, nullptr, redirect ? TRUE : FALSE, 0, nullptr,
                          nullptr, &si, pi) != 0;
}

int wait_exit(HANDLE process) {
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return -1;
    // An exception's code (0xC0000005 and the like) is no exit status.
    return code >= 0xC0000000u ? -1 : (int)code;
}

}  // namespace

int plat_run_program(const char *const *argv, const char *out_path, const char *err_path, int *signal) {
    if (signal) *signal = 0;
    if (!argv || !argv[0]) return -1;
    HANDLE out = open_output(out_path);
    HANDLE err = open_output(err_path);
    int status = -1;
    if ((!out_path || out != INVALID_HANDLE_VALUE) && (!err_path || err != INVALID_HANDLE_VALUE)) {
        PROCESS_INFORMATION pi;
        std::wstring app = plat_win_wide(argv[0]);
        if (spawn(argv, app.c_str(), INVALID_HANDLE_VALUE, out, err, &pi)) {
            CloseHandle(pi.hThread);
            status = wait_exit(pi.hProcess);
            CloseHandle(pi.hProcess);
        }
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) CloseHandle(err);
    return status;
}

int64_t plat_start_program(const char *const *argv) {
    if (!argv || !argv[0]) return -1;
    std::string found = strchr(argv[0], '/') || strchr(argv[0], '\\') ? std::string(argv[0])
                                                                     : plat_find_program(argv[0]);
    if (found.empty()) return -1;
    PROCESS_INFORMATION pi;
    std::wstring app = plat_win_wide(found.c_str());
    if (!spawn(argv, app.c_str(), INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, &pi)) return -1;
    CloseHandle(pi.hThread);
    std::lock_guard<std::mutex> hold(started_lock);
    started[(int64_t)pi.dwProcessId] = pi.hProcess;
    return (int64_t)pi.dwProcessId;
}

bool plat_reap_program(int64_t id) {
    std::lock_guard<std::mutex> hold(started_lock);
    auto it = started.find(id);
    if (it == started.end()) return true;
    if (WaitForSingleObject(it->second, 0) != WAIT_OBJECT_0) return false;
    CloseHandle(it->second);
    started.erase(it);
    return true;
}

int plat_run_program_output(const char *const *argv, std::string *out, size_t cap) {
    if (out) out->clear();
    if (!argv || !argv[0]) return -1;
    std::string found = strchr(argv[0], '/') || strchr(argv[0], '\\') ? std::string(argv[0])
                                                                     : plat_find_program(argv[0]);
    if (found.empty()) return -1;
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE read_end, write_end;
    if (!CreatePipe(&read_end, &write_end, &sa, 0)) return -1;
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    HANDLE null_err = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    PROCESS_INFORMATION pi;
    std::wstring app = plat_win_wide(found.c_str());
    bool started_ok = spawn(argv, app.c_str(), null_in, write_end, null_err, &pi);
    CloseHandle(write_end);
    if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
    if (null_err != INVALID_HANDLE_VALUE) CloseHandle(null_err);
    if (!started_ok) {
        CloseHandle(read_end);
        return -1;
    }
    CloseHandle(pi.hThread);
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0)
        if (out && out->size() < cap) out->append(buf, std::min((size_t)n, cap - out->size()));
    CloseHandle(read_end);
    int status = wait_exit(pi.hProcess);
    CloseHandle(pi.hProcess);
    return status;
}

std::string plat_find_program(const char *name) {
    if (!name || !name[0] || strchr(name, '/') || strchr(name, '\\')) return "";
    const wchar_t *path = _wgetenv(L"PATH");
    if (!path) return "";
    std::string dirs = plat_win_utf8(path);
    const bool has_extension = strchr(name, '.') != nullptr;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(';', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        start = end + 1;
        // Only absolute folders: a drive's ("C:\...") or a share's.
        bool absolute = (dir.size() >= 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/')) ||
                        (dir.size() >= 2 && (dir[0] == '\\' || dir[0] == '/') && (dir[1] == '\\' || dir[1] == '/'));
        if (!absolute) continue;
        for (const char *ext : {"", ".exe", ".com"}) {
            if (has_extension != (ext[0] == 0)) continue;
            std::string candidate = dir + "\\" + name + ext;
            DWORD a = GetFileAttributesW(plat_win_wide(candidate.c_str()).c_str());
            if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) return candidate;
        }
    }
    return "";
}
