// POSIX folders and file status: listing, status with and without following
// links, recursive removal, renames and size-limited whole-file reads.
#include "platform/plat.h"
#include "platform/plat_system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char *plat_error_text(int err) { return strerror(err); }

int plat_stat(const char *path, bool follow, plat_file_info *out) {
    struct stat st;
    if ((follow ? stat(path, &st) : lstat(path, &st)) != 0) return errno;
    out->kind = S_ISREG(st.st_mode)   ? PLAT_KIND_FILE
                : S_ISDIR(st.st_mode) ? PLAT_KIND_DIR
                : S_ISLNK(st.st_mode) ? PLAT_KIND_LINK
                                      : PLAT_KIND_OTHER;
    out->size = (uint64_t)st.st_size;
    out->write_time = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    return 0;
}

int plat_open_error(const char *path, bool folder) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

int plat_list_dir(const char *path, std::vector<std::string> &names) {
    names.clear();
    DIR *d = opendir(path);
    if (!d) return errno;
    for (;;) {
        errno = 0;
        dirent *e = readdir(d);
        if (!e) break;
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        names.push_back(e->d_name);
    }
    int err = errno;
    closedir(d);
    return err;
}

int plat_make_dirs_err(const char *path) {
    std::string p(path);
    if (p.empty()) return ENOENT;
    // The folders made here, so that a failure further down leaves nothing
    // behind (an empty folder is all it can be, nobody else knows of it yet).
    std::vector<std::string> made;
    int err = 0;
    for (size_t i = 1; i <= p.size() && !err; i++) {
        if (i != p.size() && p[i] != '/') continue;
        std::string part = p.substr(0, i);
        if (mkdir(part.c_str(), 0777) == 0) made.push_back(part);
        else if (errno != EEXIST) err = errno;
    }
    if (!err && !plat_is_directory(path)) err = ENOTDIR;
    if (err)
        for (size_t k = made.size(); k-- > 0;) rmdir(made[k].c_str());
    return err;
}

int plat_rename(const char *from, const char *to) { return rename(from, to) == 0 ? 0 : errno; }

bool plat_make_private_dir(const char *prefix, char *out, size_t out_cap, char *msg, size_t msg_cap) {
    const char *tmp = getenv("TMPDIR");
    if (!tmp || !*tmp) tmp = "/tmp";
    char path[4096];
    const int n = snprintf(path, sizeof path, "%s/%sXXXXXX", tmp, prefix);
    if (n < 0 || (size_t)n >= sizeof path || (size_t)n >= out_cap) {
        if (msg && msg_cap) snprintf(msg, msg_cap, "cannot create a folder in %s: the name is too long", tmp);
        return false;
    }
    // mkdtemp makes the folder with mode 0700 and fails on any name taken.
    if (!mkdtemp(path)) {
        if (msg && msg_cap) snprintf(msg, msg_cap, "cannot create a folder in %s: %s", tmp, strerror(errno));
        return false;
    }
    memcpy(out, path, (size_t)n + 1);
    return true;
}

// One whole-file read: a regular file of at most `max_size` bytes. The open
// does not wait (a FIFO without a writer would block it for ever) and the
// read stops at the size the file had, so a growing file costs no more.
int plat_system_read_regular(const char *path, uint64_t max_size, std::vector<uint8_t> &out, int *err) {
    out.clear();
    *err = 0;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return PLAT_READ_OPEN_FAILED;
    }
    struct stat st;
    int result = PLAT_READ_OK;
    if (fstat(fd, &st) != 0) *err = errno, result = PLAT_READ_FAILED;
    else if (S_ISDIR(st.st_mode)) *err = EISDIR, result = PLAT_READ_FAILED;
    else if (!S_ISREG(st.st_mode)) result = PLAT_READ_NOT_REGULAR;
    else if ((uint64_t)st.st_size > max_size) result = PLAT_READ_TOO_LARGE;
    if (result == PLAT_READ_OK) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        out.resize((size_t)st.st_size);
        size_t done = 0;
        while (done < out.size()) {
            ssize_t r = read(fd, out.data() + done, out.size() - done);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                *err = r < 0 ? errno : EIO;  // shrunk while read
                result = PLAT_READ_FAILED;
                out.clear();
                break;
            }
            done += (size_t)r;
        }
    }
    close(fd);
    return result;
}



int plat_write_file_in_place(const char *path, const void *data, size_t size, bool owner_only) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, owner_only ? 0600 : 0666);
    if (fd >= 0 && owner_only) fchmod(fd, 0600);   // a file made looser by someone else is narrowed
    if (fd < 0) return PLAT_WRITE_CREATE_FAILED;
    const uint8_t *p = (const uint8_t *)data;
    bool ok = true;
    while (ok && size) {
        ssize_t w = write(fd, p, size);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else {
            p += w;
            size -= (size_t)w;
        }
    }
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    return ok ? PLAT_WRITE_OK : PLAT_WRITE_FAILED;
}
