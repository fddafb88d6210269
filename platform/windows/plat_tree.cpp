// Folder trees whose names come from outside (archive entries), and their
// removal, on Windows: every element below the root is checked to be a plain
// folder, never a link (a reparse point), and names that Windows would read
// as more than one element (a backslash, a drive or stream colon) are
// refused, so nothing lands outside the root.
#include "platform/plat.h"
#include "platform/plat_system.h"
#include "platform/windows/plat_win.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Splits `rel` into plain elements; false for an empty, "." or ".." element,
// or one holding a character Windows treats as a separator or a drive or
// stream mark, or ending in a dot or a blank (which Windows drops).
bool split_plain(const char *rel, std::vector<std::string> &out) {
    if (!plat_system_split_plain(rel, out)) return false;
    for (const std::string &elem : out)
        if (elem.find_first_of("\\:*?\"<>|") != std::string::npos || elem.back() == '.' || elem.back() == ' ')
            return false;
    return true;
}

// The folder `elems`[0, count) names below `root` (created when `create`):
// its path, or an error number when an element is missing, not a folder or
// a link.
int folder_below(const char *root, const std::vector<std::string> &elems, size_t count, bool create,
                 std::wstring *out) {
    std::wstring path = plat_win_wide(root);
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return plat_win_last_errno();
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return ENOTDIR;
    for (size_t i = 0; i < count; i++) {
        path += L"\\" + plat_win_wide(elems[i].c_str());
        if (create && !CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return plat_win_last_errno();
        a = GetFileAttributesW(path.c_str());
        if (a == INVALID_FILE_ATTRIBUTES) return plat_win_last_errno();
        // A link where a folder should be reads as "not a folder".
        if (!(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) return ENOTDIR;
    }
    *out = path;
    return 0;
}

// Empties the folder and removes it; links inside are removed, never
// followed.
int remove_folder(const std::wstring &path) {
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) continue;
            std::wstring child = path + L"\\" + fd.cFileName;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) RemoveDirectoryW(child.c_str());
                else remove_folder(child);
            } else {
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
                    SetFileAttributesW(child.c_str(), fd.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    return RemoveDirectoryW(path.c_str()) ? 0 : plat_win_last_errno();
}

}  // namespace

int plat_make_dirs_below(const char *root, const char *rel) {
    std::vector<std::string> elems;
    if (!split_plain(rel, elems)) return EINVAL;
    std::wstring path;
    return folder_below(root, elems, elems.size(), true, &path);
}

int plat_write_file_below(const char *root, const char *rel, const void *data, size_t size) {
    std::vector<std::string> elems;
    if (!split_plain(rel, elems)) return EINVAL;
    std::wstring dir;
    if (int err = folder_below(root, elems, elems.size() - 1, false, &dir)) return err;
    std::wstring path = dir + L"\\" + plat_win_wide(elems.back().c_str());
    // The link itself is opened, never what it points to; it is refused below.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return plat_win_last_errno();
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
        !SetEndOfFile(h)) {
        CloseHandle(h);
        return EINVAL;
    }
    bool ok = plat_win_write_handle(h, data, size);
    int err = ok ? 0 : plat_win_last_errno();
    if (!CloseHandle(h) && ok) err = plat_win_last_errno();
    return err;
}

int plat_remove_tree(const char *path) {
    std::wstring w = plat_win_wide(path);
    DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return plat_win_last_errno();
    if (a & FILE_ATTRIBUTE_DIRECTORY) {
        if (a & FILE_ATTRIBUTE_REPARSE_POINT) return RemoveDirectoryW(w.c_str()) ? 0 : plat_win_last_errno();
        return remove_folder(w);
    }
    return DeleteFileW(w.c_str()) ? 0 : plat_win_last_errno();
}

int plat_rename_new(const char *from, const char *to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails on anything at `to`.
    if (MoveFileExW(plat_win_wide(from).c_str(), plat_win_wide(to).c_str(), 0)) return 0;
    const DWORD e = GetLastError();
    return e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? EEXIST : plat_win_errno(e);
}
