// The launcher's file dialogs on Windows: the system's common item dialog
// with the request's file types. A watcher thread plays the user: it finds
// the dialog by its title, types a name into its file name field and presses
// OK (or closes it), and the dialog's answer must be the file chosen (with
// '/' separators; a save takes the first pattern's extension), or a cancel.
// The launcher's own fall-back message about zenity is never the answer on
// Windows: the system's dialogs are always there.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "launcher/core/kui_file_dialog.h"

namespace {

int failures = 0;

#define CHECK(cond, ...)                                              \
    do {                                                              \
        if (!(cond)) {                                                \
            failures++;                                               \
            printf("FAILED %s:%d: %s: ", __FILE__, __LINE__, #cond); \
            printf(__VA_ARGS__);                                      \
            printf("\n");                                             \
        }                                                             \
    } while (0)

struct find_state {
    const wchar_t *title;
    HWND found;
};

BOOL CALLBACK find_top(HWND w, LPARAM l) {
    find_state *s = (find_state *)l;
    wchar_t text[256];
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid == GetCurrentProcessId() && GetWindowTextW(w, text, 256) > 0 && wcscmp(text, s->title) == 0) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK find_edit(HWND w, LPARAM l) {
    wchar_t cls[64];
    if (GetClassNameW(w, cls, 64) && _wcsicmp(cls, L"Edit") == 0 && IsWindowVisible(w)) {
        *(HWND *)l = w;
        return FALSE;
    }
    return TRUE;
}

// Waits for the dialog titled `title`; types `name` and presses OK, or with
// a null name closes it.
void play_user(const wchar_t *title, const std::wstring *name, std::atomic<bool> *done) {
    for (int i = 0; i < 600 && !done->load(); i++) {
        find_state s = {title, nullptr};
        EnumWindows(find_top, (LPARAM)&s);
        HWND edit = nullptr;
        if (s.found) EnumChildWindows(s.found, find_edit, (LPARAM)&edit);
        if (s.found && (edit || !name)) {
            Sleep(200);
            if (!name) {
                PostMessageW(s.found, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            } else {
                SetWindowTextW(edit, name->c_str());
                PostMessageW(s.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            }
            return;
        }
        Sleep(50);
    }
}

int dialog(int kind, const wchar_t *wtitle, const char *title, const std::wstring *name, char *out, int size) {
    const char *const patterns[] = {"*.nes", "*.fds"};
    std::atomic<bool> done{false};
    std::thread user(play_user, wtitle, name, &done);
    int r = kui_windows_file_dialog(kind, title, kui_picker_file_types(patterns, 2, "NES image"), out, size);
    done = true;
    user.join();
    return r;
}

}  // namespace

int main() {
    wchar_t tmp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, tmp);
    std::wstring folder = std::wstring(tmp) + L"tobrin-dialog-test";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring game = folder + L"\\game.nes";
    HANDLE h = CreateFileW(game.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(h != INVALID_HANDLE_VALUE, "cannot make the test file");
    CloseHandle(h);
    char expected[1024];
    WideCharToMultiByte(CP_UTF8, 0, game.c_str(), -1, expected, sizeof expected, nullptr, nullptr);
    for (char *p = expected; *p; p++)
        if (*p == '\\') *p = '/';

    CHECK(kui_picker_tool() == KUI_TOOL_WINDOWS, "tool %d", kui_picker_tool());
    char out[1024];
    int r = dialog(KUI_FILE_OPEN, L"Pick a game", "Pick a game", &game, out, sizeof out);
    CHECK(r == 1 && _stricmp(out, expected) == 0, "open: %d [%s], expected [%s]", r, out, expected);
    printf("open: %d [%s]\n", r, out);

    r = dialog(KUI_FILE_OPEN, L"Pick nothing", "Pick nothing", nullptr, out, sizeof out);
    CHECK(r == 0 && out[0] == 0, "cancel: %d [%s]", r, out);
    printf("cancel: %d\n", r);

    std::wstring typed = folder + L"\\saved";
    r = dialog(KUI_FILE_SAVE, L"Save a game", "Save a game", &typed, out, sizeof out);
    const size_t n = strlen(out);
    CHECK(r == 1 && n > 10 && _stricmp(out + n - 10, "/saved.nes") == 0, "save: %d [%s]", r, out);
    printf("save: %d [%s]\n", r, out);

    // A path longer than the caller keeps is no choice.
    char small[8];
    r = dialog(KUI_FILE_OPEN, L"Pick a game", "Pick a game", &game, small, sizeof small);
    CHECK(r == 2 && small[0] == 0, "short buffer: %d", r);

    DeleteFileW(game.c_str());
    RemoveDirectoryW(folder.c_str());
    printf("%s\n", failures ? "FAILED" : "PASSED");
    return failures ? 1 : 0;
}
