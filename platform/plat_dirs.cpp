// POSIX folders and file status: listing, status with and without following
// links, recursive removal, renames and size-limited whole-file reads.
#include "platform/plat.h"

#include <cerrno>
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

int plat_read_file_max(const char *path, uint64_t max_size, std::vector<uint8_t> &out) {
    out.clear();
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return PLAT_READ_OPEN_FAILED;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return PLAT_READ_FAILED;
    }
    if (!S_ISREG(st.st_mode) || (uint64_t)st.st_size > max_size) {
        close(fd);
        return PLAT_READ_TOO_LARGE;
    }
    out.resize((size_t)st.st_size);
    size_t done = 0;
    while (done < out.size()) {
        ssize_t r = read(fd, out.data() + done, out.size() - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            close(fd);
            out.clear();
            return PLAT_READ_FAILED;
        }
        done += (size_t)r;
    }
    close(fd);
    return PLAT_READ_OK;
}

int plat_write_file_staged(const char *path, const void *data, size_t size) {
    return plat_write_file_in_place(path, data, size, false);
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
