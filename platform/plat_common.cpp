// The parts of the platform layer that every system shares: number and
// environment parsing, and the wrappers over each system's own services.
#include "platform/plat.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/plat_system.h"
#include "platform/plat_user_folder.h"

int plat_read_file_max(const char *path, uint64_t max_size, std::vector<uint8_t> &out, int *err) {
    int error;
    int r = plat_system_read_regular(path, max_size, out, &error);
    if (err) *err = error;
    // Callers of this form count anything not regular as too large to read.
    return r == PLAT_READ_NOT_REGULAR ? PLAT_READ_TOO_LARGE : r;
}

bool plat_read_file_capped(const char *path, uint64_t max_size, std::vector<uint8_t> &out, char *msg,
                           size_t msg_cap) {
    int err;
    int r = plat_system_read_regular(path, max_size, out, &err);
    if (r == PLAT_READ_OK) return true;
    if (msg && msg_cap) {
        // The result code is looked at before err: the first two refusals are named by r alone,
        // and err is turned into text for what remains.
        if (r == PLAT_READ_NOT_REGULAR) snprintf(msg, msg_cap, "cannot read %s: not a regular file", path);
        else if (r == PLAT_READ_TOO_LARGE)
            snprintf(msg, msg_cap, "cannot read %s: larger than %llu bytes", path, (unsigned long long)max_size);
        else if (err == EISDIR) snprintf(msg, msg_cap, "cannot read %s: a folder", path);
        else snprintf(msg, msg_cap, "cannot read %s: %s", path, strerror(err));
    }
    return false;
}

int plat_write_file_staged(const char *path, const void *data, size_t size) {
    return plat_write_file_in_place(path, data, size, false);
}

bool plat_read_file(const char *path, std::vector<uint8_t> &out, char *msg, size_t msg_cap) {
    return plat_read_file_capped(path, plat_read_default_max, out, msg, msg_cap);
}

bool plat_write_file_atomic(const char *path, const void *data, size_t size, char *msg,
                            size_t msg_cap) {
    return plat_write_file_replacing(path, data, size, nullptr, msg, msg_cap) == PLAT_REPLACE_OK;
}

bool plat_make_dirs(const char *path, char *msg, size_t msg_cap) {
    int err = plat_make_dirs_err(path);
    if (err && msg && msg_cap) snprintf(msg, msg_cap, "cannot create folder %s: %s", path, plat_error_text(err));
    return err == 0;
}

// The whole text must be one decimal number within min and max. strtoll skips leading white space
// and takes a sign, so " +7" passes, while "7 " and "7x" fail at the end check. On failure *out
// keeps its value.
bool plat_parse_int(const char *text, long long min, long long max, long long *out) {
    if (!text || !*text) return false;
    // strtoll sets errno on overflow but never clears it, so a stale ERANGE would reject a good
    // number. Its clamped result alone could pass for a real value when max is LLONG_MAX.
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) return false;
    if (v < min || v > max) return false;
    *out = v;
    return true;
}

uint64_t plat_clock_start_ms(const char *text) {
    long long v;
    // The upper bound of 2^40 ms keeps the later conversion to nanoseconds, about 1.1e18, within
    // 64 bits. Missing, malformed or out-of-range text gives the default start.
    return plat_parse_int(text, 0, 1ll << 40, &v) ? (uint64_t)v : PLAT_CLOCK_START_MS;
}

uint64_t plat_monotonic_ns() {
    // Fixed at the first reading; unsigned arithmetic makes the sum read the
    // start there whatever the system's own count is.
    static const uint64_t shift =
        plat_clock_start_ms(getenv("TOBRIN_CLOCK_START_MS")) * 1000000ull - plat_system_monotonic_ns();
    // With a start of 5,000,000 ns and a first system count of 8,000,000, shift wraps to 2^64 -
    // 3,000,000; a later count of 8,000,500 then wraps back to 5,000,500.
    return plat_system_monotonic_ns() + shift;
}

const char *plat_env(const char *name) { return getenv(name); }

bool plat_env_int(const char *name, long long min, long long max, long long *out) {
    // An unset variable arrives as null and counts as a failed parse, so a default the caller put
    // in *out survives.
    return plat_parse_int(getenv(name), min, max, out);
}

// Takes the first line of a small file as the path of another file, and succeeds if both are
// regular files. out needs room for 1024 bytes and is written on success alone.
bool plat_read_pointer_file(const char *path, char *out, size_t size) {
    if (!out || size < 1024 || !path || strlen(path) >= 1024 || !plat_system_is_regular(path)) return false;
    FILE *f = plat_system_open_read(path);
    if (!f) return false;
    // Room for a path of 1023 characters, "\r\n" and the terminator.
    char line[1026] = "";
    bool got = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    if (!got) return false;
    size_t n = strlen(line);
    bool whole = n && line[n - 1] == '\n';
    while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
    if (n == 0 || n > 1023 || (!whole && n == sizeof line - 1) || !plat_system_is_regular(line)) return false;
    memcpy(out, line, n + 1);
    return true;
}

bool plat_folder_takes_files(const char *dir) {
    return dir && dir[0] && plat_is_directory(dir) && plat_folder_take_error(dir) == 0;
}

// Follows path to the file a rewrite would really touch and reports the first obstacle found.
// target must not be null, since the later checks read the resolved name from it.
int plat_rewrite_check(const char *path, std::string *target, int *sys_error, char *msg, size_t msg_cap) {
    int dummy = 0;
    int &err = sys_error ? *sys_error : dummy;
    err = 0;
    if (msg && msg_cap) msg[0] = 0;
    auto problem = [&](int kind, int error, const char *text) {
        err = error;
        // A null text leaves msg as plat_link_target left it.
        if (text && msg && msg_cap) snprintf(msg, msg_cap, "%s", text);
        return kind;
    };
    if (!plat_link_target(path, target, msg, msg_cap)) {
        plat_file_info info;
        return problem(PLAT_REWRITE_BROKEN_LINK, plat_stat(path, true, &info) == ELOOP ? ELOOP : ENOENT, nullptr);
    }
    plat_file_info info;
    // A failed stat is no obstacle here: a target that does not exist yet goes on to the folder
    // check.
    if (plat_stat(target->c_str(), true, &info) == 0 && info.kind != PLAT_KIND_FILE)
        return info.kind == PLAT_KIND_DIR ? problem(PLAT_REWRITE_NOT_A_FILE, EISDIR, plat_error_text(EISDIR))
                                          : problem(PLAT_REWRITE_NOT_A_FILE, EINVAL, "not a regular file");
    if (plat_file_read_only(target->c_str())) return problem(PLAT_REWRITE_READ_ONLY, EACCES, "it is read-only");
    const size_t cut = target->find_last_of("/\\");
    // "a/b.txt" gives "a", "b.txt" gives ".", and "/b.txt" keeps its slash, as an empty name would
    // not mean the root.
    const std::string folder = cut == std::string::npos ? "." : cut == 0 ? target->substr(0, 1) : target->substr(0, cut);
    if (int e = plat_folder_take_error(folder.c_str())) return problem(PLAT_REWRITE_FOLDER, e, plat_error_text(e));
    return PLAT_REWRITE_OK;
}

std::string plat_user_dir_pick(const char *exe_dir, bool exe_dir_writable, const std::string &base) {
    const std::string exe = exe_dir && exe_dir[0] ? exe_dir : ".";
    if (exe_dir_writable || base.empty()) return exe;
    return base;
}

// base_error is 0 for a usable base, negative when the base exists but takes no files, and
// otherwise the error number from making it.
plat_user_folder plat_user_folder_pick(const char *exe_dir, bool exe_takes_files, const std::string &base,
                                       int base_error) {
    plat_user_folder f;
    f.program = exe_dir && exe_dir[0] ? exe_dir : ".";
    f.takes_files = exe_takes_files || (!base.empty() && base_error == 0);
    // An unusable base is passed on as empty, so dir falls back to the program's folder and is
    // never left blank, even when problem is set.
    f.dir = plat_user_dir_pick(exe_dir, exe_takes_files, f.takes_files ? base : std::string());
    if (f.takes_files) return f;
    f.problem = "the program's folder " + f.program + " takes no new files, and ";
    if (base.empty()) f.problem += "the system names no data folder for the user";
    else if (base_error < 0) f.problem += "neither does " + base;
    else f.problem += base + " cannot be made: " + plat_error_text(base_error);
    return f;
}

namespace {

const plat_user_folder *user_folder_override;

}  // namespace

const plat_user_folder &plat_user_folder_get() {
    if (user_folder_override) return *user_folder_override;
    static const plat_user_folder chosen = [] {
        const char *exe = plat_exe_dir();
        // When the program's folder takes files, the user's data folder is neither looked up nor
        // created.
        if (plat_folder_takes_files(exe)) return plat_user_folder_pick(exe, true, std::string(), 0);
        const std::string base = plat_user_data_base();
        int err = base.empty() ? 0 : plat_make_dirs_err(base.c_str());
        if (!base.empty() && !err && !plat_folder_takes_files(base.c_str())) err = -1;
        return plat_user_folder_pick(exe, false, base, err);
    }();
    return chosen;
}

// Keeps the pointer, not a copy, so the folder must outlive its use here. Null brings back the
// automatic choice, which is made once and then kept.
void plat_user_folder_set(const plat_user_folder *folder) { user_folder_override = folder; }

const char *plat_user_dir() { return plat_user_folder_get().dir.c_str(); }

// Splits "a/b" into "a" and "b", and refuses empty, "." and ".." elements, hence also "/a", "a/"
// and "a//b". After a refusal out may still hold the elements before the bad one.
bool plat_system_split_plain(const char *rel, std::vector<std::string> &out) {
    out.clear();
    std::string s(rel);
    if (s.empty()) return false;
    size_t start = 0;
    for (;;) {
        size_t slash = s.find('/', start);
        std::string elem = s.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (elem.empty() || elem == "." || elem == "..") return false;
        out.push_back(elem);
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

std::string plat_system_temporary_name(const char *path, unsigned long pid, unsigned n) {
    char suffix[48];
    snprintf(suffix, sizeof suffix, ".tmp-%lu-%u", pid, n);
    return std::string(path) + suffix;
}

// Reads back the process id from a name built by plat_system_temporary_name, or gives 0 when the
// name does not fit: "save.tmp-4711-12" gives 4711.
uint64_t plat_system_temporary_owner(const char *name) {
    const char *at = nullptr;
    // The last marker counts, because the original name may contain one itself:
    // "a.tmp-1-2.tmp-30-4" belongs to 30.
    for (const char *p = strstr(name, ".tmp-"); p; p = strstr(p + 1, ".tmp-")) at = p;
    if (!at || at == name) return 0;
    const char *p = at + 5;
    uint64_t pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 10; p++, digits++) pid = pid * 10 + (unsigned)(*p - '0');
    if (!digits || *p != '-' || pid == 0) return 0;
    p++;
    if (!(*p >= '0' && *p <= '9')) return 0;
    const unsigned n = (unsigned)(*p++ - '0');
    // The counter may be 0 to 99 without a leading zero; "07" or "123" leaves a character over and
    // the name is refused.
    if (*p >= '0' && *p <= '9' && n != 0) p++;
    return *p == 0 ? pid : 0;
}
