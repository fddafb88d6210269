// The system's open, save and folder dialogs on Windows: the common item
// dialog (IFileOpenDialog, IFileSaveDialog), owned by the launcher's window,
// with the request's file types. Paths come back as UTF-8 with '/'
// separators, as the rest of the launcher writes them.
#include <windows.h>
#include <shobjidl.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/kui_file_dialog.h"

namespace {

std::wstring wide(const std::string &utf8) {
    if (utf8.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
    std::wstring out((size_t)(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), out.data(), n);
    return out;
}

std::string utf8(const wchar_t *w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return std::string();
    std::string out((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), n, nullptr, nullptr);
    out.resize((size_t)n - 1);
    return out;
}

// COM for this thread while a dialog is up; a thread that already runs COM
// in another model keeps it (the dialog works in either).
struct com_scope {
    bool ours;
    com_scope() {
        HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        ours = SUCCEEDED(hr);
    }
    ~com_scope() {
        if (ours) CoUninitialize();
    }
};

template <typename T> struct com_ptr {
    T *p = nullptr;
    ~com_ptr() {
        if (p) p->Release();
    }
};

}  // namespace

int kui_windows_file_dialog(int kind, const char *title, const std::vector<kui_file_type_row> &types, char *out,
                            int out_size) {
    if (!out || out_size <= 0) return -1;
    out[0] = 0;
    com_scope com;
    com_ptr<IFileDialog> dialog;
    HRESULT hr = kind == KUI_FILE_SAVE
                     ? CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                                        (void **)&dialog.p)
                     : CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                        (void **)&dialog.p);
    if (FAILED(hr) || !dialog.p) return -1;

    DWORD options = 0;
    dialog.p->GetOptions(&options);
    options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
    if (kind == KUI_FILE_OPEN) options |= FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST;
    if (kind == KUI_FILE_SAVE) options |= FOS_OVERWRITEPROMPT | FOS_PATHMUSTEXIST;
    if (kind == KUI_FILE_FOLDER) options |= FOS_PICKFOLDERS | FOS_PATHMUSTEXIST;
    if (FAILED(dialog.p->SetOptions(options))) return -1;
    if (title && title[0]) dialog.p->SetTitle(wide(title).c_str());

    // The strings live until the dialog is gone.
    std::vector<std::wstring> labels, specs;
    for (const kui_file_type_row &t : types) {
        labels.push_back(wide(t.label));
        specs.push_back(wide(t.spec));
    }
    std::vector<COMDLG_FILTERSPEC> rows;
    for (size_t i = 0; i < labels.size(); i++) rows.push_back({labels[i].c_str(), specs[i].c_str()});
    if (!rows.empty()) {
        dialog.p->SetFileTypes((UINT)rows.size(), rows.data());
        dialog.p->SetFileTypeIndex(1);
        // A name typed without an extension takes the first pattern's.
        const std::string &first = types[0].spec;
        if (kind == KUI_FILE_SAVE && first.size() > 2 && first.compare(0, 2, "*.") == 0) {
            std::string ext = first.substr(2, first.find(';') == std::string::npos ? std::string::npos
                                                                                    : first.find(';') - 2);
            if (ext.find_first_of("*?") == std::string::npos) dialog.p->SetDefaultExtension(wide(ext).c_str());
        }
    }

    hr = dialog.p->Show(GetActiveWindow());
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return 0;
    if (FAILED(hr)) return -1;
    com_ptr<IShellItem> item;
    if (FAILED(dialog.p->GetResult(&item.p)) || !item.p) return -1;
    PWSTR chosen = nullptr;
    if (FAILED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &chosen)) || !chosen) return -1;
    std::string path = utf8(chosen);
    CoTaskMemFree(chosen);
    for (char &c : path)
        if (c == '\\') c = '/';
    if (path.empty()) return 0;
    // A cut path names some other file: nothing is chosen.
    if (path.size() >= (size_t)out_size) return 2;
    memcpy(out, path.c_str(), path.size() + 1);
    return 1;
}
