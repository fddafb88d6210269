// POSIX files: whole-file reads and the write-then-rename replacement that
// every rewritten file goes through.
#include "platform/plat.h"
#include "platform/plat_spawn.h"
#include "platform/plat_system.h"
#include "platform/posix/plat_posix.h"

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void set_msg(char *msg, size_t cap, const char *fmt, const char *a, int err) {
    if (msg && cap) snprintf(msg, cap, fmt, a, strerror(err));
}

// Write everything to an open new file, flush it to the disk and close it; on
// failure the file is removed.
bool fill_and_close(int fd, const char *name, const void *data, size_t size, char *msg,
                    size_t msg_cap, bool durable = true) {
    bool ok = plat_posix_write_all(fd, (const uint8_t *)data, size) && (!durable || fsync(fd) == 0);
    int err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(name);
        set_msg(msg, msg_cap, "cannot write %s: %s", name, err);
        errno = err;
    }
    return ok;
}

std::string parent_dir(const char *path) {
    std::string s(path);
    size_t slash = s.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return s.substr(0, slash);
}

void sync_dir_of(const char *path) {
    int fd = open(parent_dir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

bool plat_posix_write_all(int fd, const uint8_t *p, size_t n) {
    while (n) {
        ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= (size_t)w;
    }
    return true;
}

bool plat_write_new_file(const char *tmp_path, const void *data, size_t size, bool exclusive,
                         char *msg, size_t msg_cap) {
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    int fd = open(tmp_path, flags, 0666);
    if (fd < 0) {
        set_msg(msg, msg_cap, "cannot create %s: %s", tmp_path, errno);
        return false;
    }
    return fill_and_close(fd, tmp_path, data, size, msg, msg_cap);
}

bool plat_read_file_prefix(const char *path, size_t limit, std::vector<uint8_t> &out,
                           bool *missing, char *err, size_t err_cap) {
    out.clear();
    *missing = false;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    int e = fd < 0 ? errno : (fstat(fd, &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : 0));
    while (!e && out.size() < limit) {
        uint8_t buf[65536];
        size_t want = limit - out.size() < sizeof buf ? limit - out.size() : sizeof buf;
        ssize_t r = read(fd, buf, want);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) e = errno;
        if (r <= 0) break;
        out.insert(out.end(), buf, buf + r);
    }
    if (fd >= 0) close(fd);
    if (!e) return true;
    out.clear();
    *missing = e == ENOENT;
    if (err && err_cap) snprintf(err, err_cap, "%s", strerror(e));
    return false;
}

int plat_read_private_file(const char *path, size_t limit, std::vector<uint8_t> &out, char *why, size_t why_cap) {
    out.clear();
    if (why && why_cap) why[0] = 0;
    const auto refuse = [&](const char *reason) {
        if (why && why_cap) snprintf(why, why_cap, "%s", reason);
        return -1;
    };
    if (!path || !*path) return refuse("has no name");
    // O_NOFOLLOW refuses a link at the last step; a FIFO is not waited for.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT) return 0;
        if (e == ELOOP) return refuse("is a symbolic link");
        return refuse(strerror(e));
    }
    struct stat st;
    int result = 1;
    char reason[160];
    if (fstat(fd, &st) != 0) {
        result = refuse(strerror(errno));
    } else if (!S_ISREG(st.st_mode)) {
        result = refuse(S_ISDIR(st.st_mode) ? "is a folder, not a regular file" : "is not a regular file");
    } else if (st.st_uid != geteuid()) {
        snprintf(reason, sizeof reason, "is owned by another user (uid %u, not %u)", (unsigned)st.st_uid,
                 (unsigned)geteuid());
        result = refuse(reason);
    } else if (st.st_mode & 077) {
        snprintf(reason, sizeof reason, "can be read or written by other users (mode %04o; it must be 0600)",
                 (unsigned)(st.st_mode & 07777));
        result = refuse(reason);
    }
    while (result == 1 && out.size() < limit) {
        uint8_t buf[4096];
        size_t want = limit - out.size() < sizeof buf ? limit - out.size() : sizeof buf;
        ssize_t r = read(fd, buf, want);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) result = refuse(strerror(errno));
        if (r <= 0) break;
        out.insert(out.end(), buf, buf + r);
    }
    close(fd);
    if (result != 1) out.clear();
    return result;
}

bool plat_replace_file(const char *tmp_path, const char *target, bool write_through, char *msg,
                       size_t msg_cap) {
    if (rename(tmp_path, target) != 0) {
        int err = errno;
        unlink(tmp_path);
        set_msg(msg, msg_cap, "cannot replace %s: %s", target, err);
        return false;
    }
    if (write_through) sync_dir_of(target);
    return true;
}

namespace {

// What stands at a target about to be replaced: 0 for nothing, a file or a
// link to one (the rename replaces the link, never follows it), else why it
// may not be replaced: a folder, or a device or a FIFO, which a rename would
// take out of the system instead of writing into.
int replaceable(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) return 0;  // nothing there, or a dangling link
    return S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

// The process id in a temporary's name "<target>.tmp-<pid>-<n>" (n below
// 100), or 0 for any other name.
long temporary_owner(const char *name) {
    const uint64_t pid = plat_system_temporary_owner(name);
    return pid <= INT_MAX ? (long)pid : 0;
}

// A write killed between making its temporary and renaming it (SIGKILL, a
// power cut) leaves the temporary for ever. Before a write into a folder,
// the temporaries there of processes that no longer exist go: only regular
// files of this user, readable by nobody else, named as create_temporary
// names them (so made by this program), whose process is gone. A live
// process's temporary, a link, a folder or another user's file stays.
void remove_stale_temporaries(const char *path) {
    const std::string dir = parent_dir(path);
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    DIR *d = fdopendir(dfd);
    if (!d) {
        close(dfd);
        return;
    }
    const long self = (long)getpid();
    const uid_t uid = geteuid();
    while (dirent *e = readdir(d)) {
        const long pid = temporary_owner(e->d_name);
        if (pid == 0 || pid == self) continue;
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
        struct stat st;
        if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0) continue;
        unlinkat(dfd, e->d_name, 0);
    }
    closedir(d);
}

// Creates the temporary beside `path`: "<path>.tmp-<pid>-<n>" with the first
// free n in 0..99. O_EXCL never opens an existing name, a symbolic link
// included, so a planted file or link under a temporary's name is passed
// over, never written through; the process id and the number keep parallel
// writers of one target apart. The descriptor, or -1 with `err` set.
int create_temporary(const char *path, std::string *tmp, int *err, char *msg, size_t msg_cap) {
    remove_stale_temporaries(path);
    for (unsigned n = 0; n < 100; n++) {
        *tmp = plat_system_temporary_name(path, (unsigned long)getpid(), n);
        int fd = open(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) {
            *err = errno;
            set_msg(msg, msg_cap, "cannot create %s: %s", tmp->c_str(), *err);
            return -1;
        }
    }
    *err = EEXIST;
    set_msg(msg, msg_cap, "cannot create a temporary for %s: %s", path, *err);
    return -1;
}

void refuse_target(const char *path, int err, char *msg, size_t msg_cap) {
    if (err == EINVAL) {
        if (msg && msg_cap) snprintf(msg, msg_cap, "cannot replace %s: not a regular file", path);
    } else {
        set_msg(msg, msg_cap, "cannot replace %s: %s", path, err);
    }
}

}  // namespace

namespace {

// The replacement; with `keep_mode` the new file takes the old one's
// permission bits just before the rename (a temporary left by a killed write
// stays owner-only, so that the next write removes it); `durable` flushes the
// file and its folder to the disk.
int replace_file(const char *path, const void *data, size_t size, bool keep_mode, bool durable, int *sys_error,
                 char *msg, size_t msg_cap) {
    int dummy = 0;
    int &err = sys_error ? *sys_error : dummy;
    err = replaceable(path);
    // Said before anything is written.
    if (err) {
        refuse_target(path, err, msg, msg_cap);
        return PLAT_REPLACE_RENAME_FAILED;
    }
    std::string tmp;
    int fd = create_temporary(path, &tmp, &err, msg, msg_cap);
    if (fd < 0) return PLAT_REPLACE_CREATE_FAILED;
    if (!fill_and_close(fd, tmp.c_str(), data, size, msg, msg_cap, durable)) {
        err = errno ? errno : EIO;
        return PLAT_REPLACE_WRITE_FAILED;
    }
    struct stat old;
    if (keep_mode && stat(path, &old) == 0 && S_ISREG(old.st_mode)) chmod(tmp.c_str(), old.st_mode & 0777);
    if (rename(tmp.c_str(), path) != 0) {
        err = errno;
        unlink(tmp.c_str());
        set_msg(msg, msg_cap, "cannot replace %s: %s", path, err);
        return PLAT_REPLACE_RENAME_FAILED;
    }
    if (durable) sync_dir_of(path);
    return PLAT_REPLACE_OK;
}

}  // namespace

int plat_write_file_replacing(const char *path, const void *data, size_t size, int *sys_error, char *msg,
                              size_t msg_cap) {
    return replace_file(path, data, size, false, true, sys_error, msg, msg_cap);
}

int plat_write_file_keeping_mode(const char *path, const void *data, size_t size, int *sys_error, char *msg,
                                 size_t msg_cap) {
    return replace_file(path, data, size, true, true, sys_error, msg, msg_cap);
}

bool plat_write_file_atomic_unsynced(const char *path, const void *data, size_t size, char *msg,
                                     size_t msg_cap) {
    return replace_file(path, data, size, false, false, nullptr, msg, msg_cap) == PLAT_REPLACE_OK;
}

bool plat_file_read_only(const char *path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return false;
    if (getuid() == 0) return (st.st_mode & (st.st_uid == 0 ? S_IWUSR : 0222)) == 0;
    // The system's own answer for the real user (access control lists
    // included); a file system mounted read-only is no word of the player's.
    return access(path, W_OK) != 0 && errno == EACCES;
}

int plat_folder_take_error(const char *dir) {
    const std::string probe = std::string(dir && dir[0] ? dir : ".") + "/.tobrin-write-probe-" + std::to_string(getpid());
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    close(fd);
    unlink(probe.c_str());
    return 0;
}

bool plat_link_target(const char *path, std::string *out, char *msg, size_t msg_cap) {
    *out = path ? path : "";
    struct stat st;
    if (!path || lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char resolved[PATH_MAX];
    if (realpath(path, resolved)) {
        *out = resolved;
        return true;
    }
    const int err = errno;
    char to[PATH_MAX];
    const ssize_t n = readlink(path, to, sizeof to - 1);
    to[n > 0 ? n : 0] = 0;
    if (!msg || !msg_cap) return false;
    if (err == ENOENT || err == ENOTDIR)
        snprintf(msg, msg_cap, "%s is a symbolic link to %s, which leads to no file", path, to);
    else if (err == ELOOP) snprintf(msg, msg_cap, "%s is a symbolic link that leads back to itself", path);
    else snprintf(msg, msg_cap, "cannot follow the symbolic link %s: %s", path, strerror(err));
    return false;
}

bool plat_output_open(plat_output *out, const char *path, char *msg, size_t msg_cap) {
    plat_output_discard(out);
    out->target = path;
    struct stat st;
    // A device or a pipe (say /dev/stdout) is written straight into: it has
    // nothing to lose and cannot be replaced.
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        out->file = fopen(path, "wb");
        if (!out->file) set_msg(msg, msg_cap, "cannot write %s: %s", path, errno);
        return out->file != nullptr;
    }
    int err = replaceable(path);
    if (err) {
        refuse_target(path, err, msg, msg_cap);
        return false;
    }
    int fd = create_temporary(path, &out->temp, &err, msg, msg_cap);
    if (fd < 0) {
        out->temp.clear();
        return false;
    }
    out->file = fdopen(fd, "wb");
    if (!out->file) {
        set_msg(msg, msg_cap, "cannot write %s: %s", out->temp.c_str(), errno);
        close(fd);
        unlink(out->temp.c_str());
        out->temp.clear();
        return false;
    }
    return true;
}

bool plat_output_flush(plat_output *out) {
    return out->file && fflush(out->file) == 0 && !ferror(out->file);
}

bool plat_output_commit(plat_output *out, char *msg, size_t msg_cap) {
    if (!out->file) return false;
    bool ok = fflush(out->file) == 0 && !ferror(out->file);
    int err = ok ? 0 : (errno ? errno : EIO);
    if (ok && !out->temp.empty() && fsync(fileno(out->file)) != 0) ok = false, err = errno;
    if (fclose(out->file) != 0 && ok) ok = false, err = errno;
    out->file = nullptr;
    if (ok && !out->temp.empty() && rename(out->temp.c_str(), out->target.c_str()) != 0) ok = false, err = errno;
    if (!ok) {
        set_msg(msg, msg_cap, "cannot write %s: %s", out->target.c_str(), err);
        if (!out->temp.empty()) unlink(out->temp.c_str());
    } else if (!out->temp.empty()) {
        sync_dir_of(out->target.c_str());
    }
    out->temp.clear();
    return ok;
}

void plat_output_discard(plat_output *out) {
    if (out->file) fclose(out->file);
    if (!out->temp.empty()) unlink(out->temp.c_str());
    out->file = nullptr;
    out->temp.clear();
}

bool plat_file_exists(const char *path) {
    struct stat st;
    return stat(path, &st) == 0;
}

bool plat_system_is_regular(const char *path) {
    struct stat st;
    return path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

FILE *plat_system_open_read(const char *path) { return fopen(path, "r"); }

bool plat_is_directory(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool plat_remove_file(const char *path) { return unlink(path) == 0; }

bool plat_remove_empty_dir(const char *path) { return rmdir(path) == 0; }

bool plat_absolute_path(const char *path, char *out, size_t out_cap) {
    char buf[PATH_MAX];
    if (realpath(path, buf)) {
        if (strlen(buf) + 1 > out_cap) return false;
        strcpy(out, buf);
        return true;
    }
    // A path that does not exist yet: resolve its folder and append the name.
    std::string s(path);
    size_t slash = s.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : s.substr(0, slash));
    std::string name = slash == std::string::npos ? s : s.substr(slash + 1);
    if (name.empty() || !realpath(dir.c_str(), buf)) return false;
    std::string full = std::string(buf) + (strcmp(buf, "/") == 0 ? "" : "/") + name;
    if (full.size() + 1 > out_cap) return false;
    strcpy(out, full.c_str());
    return true;
}

bool plat_same_file(const char *a, const char *b) {
    struct stat sa, sb;
    if (stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
    char abs_a[PATH_MAX + 256], abs_b[PATH_MAX + 256];
    return plat_absolute_path(a, abs_a, sizeof abs_a) && plat_absolute_path(b, abs_b, sizeof abs_b) &&
           strcasecmp(abs_a, abs_b) == 0;
}

const char *plat_exe_dir() {
    static char dir[PATH_MAX] = "";
    if (!dir[0]) {
        char buf[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) {
            strcpy(dir, ".");
        } else {
            buf[n] = 0;
            char *slash = strrchr(buf, '/');
            if (slash == buf) slash[1] = 0;
            else if (slash) *slash = 0;
            snprintf(dir, sizeof dir, "%s", buf);
        }
    }
    return dir;
}

bool plat_exe_path(char *out, size_t size) {
    if (!out || size < 2) return false;
    ssize_t n = readlink("/proc/self/exe", out, size - 1);
    if (n <= 0 || (size_t)n >= size - 1) return false;
    out[n] = 0;
    return true;
}

std::string plat_user_data_base() {
    // Only an absolute $XDG_DATA_HOME counts; a relative one is ignored.
    const char *data = getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return std::string(data) + "/Tobrin";
    const char *home = getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share/Tobrin";
    return std::string();
}

uint32_t plat_process_id() { return (uint32_t)getpid(); }

bool plat_process_running(uint32_t pid) {
    if (pid == 0 || pid > (uint32_t)INT_MAX) return false;
    return kill((pid_t)pid, 0) == 0 || errno != ESRCH;
}

int plat_file_open_to_others(const char *path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return -1;
    return (st.st_mode & 077) ? 1 : 0;
}
