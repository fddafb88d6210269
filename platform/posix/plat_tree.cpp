// Folder trees whose names come from outside (archive entries), and their
// removal: every element below the root is opened relative to its parent with
// O_NOFOLLOW, so a symbolic link inside the tree can never redirect a write or
// a removal.
#include "platform/plat.h"
#include "platform/plat_system.h"
#include "platform/posix/plat_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const int DIR_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the folder that `elems`[0, count) names below `root`, creating the
// missing ones when `create`. Returns the descriptor or -errno.
int open_below(const char *root, const std::vector<std::string> &elems, size_t count, bool create) {
    int fd = open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -errno;
    for (size_t i = 0; i < count; i++) {
        const char *name = elems[i].c_str();
        if (create && mkdirat(fd, name, 0777) != 0 && errno != EEXIST) {
            int err = errno;
            close(fd);
            return -err;
        }
        int next = openat(fd, name, DIR_FLAGS);
        int err = errno;
        close(fd);
        // A link where a folder should be reads as "not a folder".
        if (next < 0) return -(err == ELOOP ? ENOTDIR : err);
        fd = next;
    }
    return fd;
}

// Empties the folder open as `fd` (which stays open). Entries are looked at
// without following links; sub-folders are opened with O_NOFOLLOW, so a
// folder swapped for a link meanwhile is not entered.
void empty_folder(int fd) {
    int dup_fd = dup(fd);
    if (dup_fd < 0) return;
    DIR *dir = fdopendir(dup_fd);
    if (!dir) {
        close(dup_fd);
        return;
    }
    // Removing entries while reading a folder may hide others from the same
    // pass; read again until a pass removes nothing.
    bool removed = true;
    while (removed) {
        removed = false;
        rewinddir(dir);
        while (dirent *e = readdir(dir)) {
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
            struct stat st;
            if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                int sub = openat(fd, e->d_name, DIR_FLAGS);
                if (sub >= 0) {
                    empty_folder(sub);
                    close(sub);
                }
                if (unlinkat(fd, e->d_name, AT_REMOVEDIR) == 0) removed = true;
            } else if (unlinkat(fd, e->d_name, 0) == 0) {
                removed = true;
            }
        }
    }
    closedir(dir);
}

}  // namespace

int plat_make_dirs_below(const char *root, const char *rel) {
    std::vector<std::string> elems;
    if (!plat_system_split_plain(rel, elems)) return EINVAL;
    int fd = open_below(root, elems, elems.size(), true);
    if (fd < 0) return -fd;
    close(fd);
    return 0;
}

int plat_write_file_below(const char *root, const char *rel, const void *data, size_t size) {
    std::vector<std::string> elems;
    if (!plat_system_split_plain(rel, elems)) return EINVAL;
    int dir = open_below(root, elems, elems.size() - 1, false);
    if (dir < 0) return -dir;
    // O_NONBLOCK: should something other than a regular file stand under the
    // name (a fifo), opening it must not hang; it is refused just below.
    int fd = openat(dir, elems.back().c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    int err = errno;
    close(dir);
    if (fd < 0) return err;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return EINVAL;
    }
    bool ok = plat_posix_write_all(fd, (const uint8_t *)data, size);
    err = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    return ok ? 0 : err;
}

int plat_remove_tree(const char *path) {
    struct stat st;
    if (lstat(path, &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return unlink(path) == 0 ? 0 : errno;
    int fd = open(path, DIR_FLAGS);
    if (fd >= 0) {
        empty_folder(fd);
        close(fd);
    }
    return rmdir(path) == 0 ? 0 : errno;
}

int plat_rename_new(const char *from, const char *to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace flag: test first, then rename.
    struct stat st;
    if (lstat(to, &st) == 0) return EEXIST;
    return rename(from, to) == 0 ? 0 : errno;
}
