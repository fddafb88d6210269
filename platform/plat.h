// Operating-system services, in one place. The rest of the program reaches the
// file system, clocks, randomness and threads only through these functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---- Files -------------------------------------------------------------
// Every read of a file from outside is bounded: only a regular file is read
// (a folder, a device or a FIFO is refused, the latter without waiting for a
// writer), and only when it is no larger than the cap its kind allows. On
// failure `msg` gets "cannot read PATH: REASON".
bool plat_read_file_capped(const char *path, uint64_t max_size, std::vector<uint8_t> &out, char *msg,
                           size_t msg_cap);
// The cap of plat_read_file, for files whose kind states none.
constexpr uint64_t plat_read_default_max = 256ull << 20;
// plat_read_file_capped with plat_read_default_max.
bool plat_read_file(const char *path, std::vector<uint8_t> &out, char *msg, size_t msg_cap);

// Replace `path` with `data` so that nothing half-written is ever visible under
// that name. Every file the program rewrites goes through here: the bytes go to
// a temporary named "<path>.tmp-<process id>-<n>", created exclusively (owner
// read and write, never through a link) with the first n in 0..99 whose name is
// free, are flushed to the disk, and the temporary is renamed over the target,
// the directory synced. Temporaries in the folder that a killed writer left
// (regular files of this user that only the user may read, named so, whose
// process no longer exists) are removed first; anything else under a
// temporary's name (a live writer's file, a planted link) is left alone and
// the next number taken. After 100 taken names, or any other failure, the
// old file is left untouched and the temporary removed.
bool plat_write_file_atomic(const char *path, const void *data, size_t size, char *msg,
                            size_t msg_cap);
// The same, telling which step failed (and the system's error number in
// `sys_error`, which may be null): the temporary could not be created, not be
// written, or not be moved over the target.
enum plat_replace_result {
    PLAT_REPLACE_OK = 0,
    PLAT_REPLACE_CREATE_FAILED,
    PLAT_REPLACE_WRITE_FAILED,
    PLAT_REPLACE_RENAME_FAILED,
};
int plat_write_file_replacing(const char *path, const void *data, size_t size, int *sys_error,
                              char *msg, size_t msg_cap);
// plat_write_file_atomic without waiting for the disk (no flush of the file
// or of its folder): a reader still never sees half a file, but a power loss
// may leave the old one. For a file that only tells the programs running on
// this machine something, written from a thread that must not wait.
bool plat_write_file_atomic_unsynced(const char *path, const void *data, size_t size, char *msg,
                                     size_t msg_cap);
// The file a rewrite of `path` replaces when a link must stay a link (a
// settings file among the player's dotfiles): `path` itself, unless its
// last element is a symbolic link, then the file at the end of the link (and
// of any link it leads to), so that plat_write_file_replacing makes its
// temporary beside that file and the rename stays one step. False, with
// "PATH is a symbolic link ... which leads to no file" or "... that leads
// back to itself" in `msg`, when the link ends nowhere or loops: a rewrite
// would only replace the link. plat_write_file_replacing itself never
// follows a link at the target, so a file that must not land elsewhere (a
// credential) replaces the link.
bool plat_link_target(const char *path, std::string *out, char *msg, size_t msg_cap);
// Whether the player marked the file at `path` (links followed) as not to
// be written: on POSIX, no write permission in the mode bits that apply to
// the real user (for root, whom the system lets write anyway, the owner's
// bits when root owns it, else any write bit); on Windows, the read-only
// attribute. False when nothing is there.
bool plat_file_read_only(const char *path);
// 0 when a new file can be made in the folder `dir` (one is made and removed
// again), else the system's error number.
int plat_folder_take_error(const char *dir);
// Whether a rewrite of `path` that keeps a link a link can be made, checked
// before anything is written: the file the rewrite replaces goes to `target`
// (plat_link_target), and the result is 0 or the first problem found, with
// the system's error number in `sys_error` (may be null) and the reason in
// `msg`: plat_link_target's message for a link; the system's text for a
// folder or another thing that is no file, and for a folder that takes no
// new file; "it is read-only" for a file the player marked so
// (plat_file_read_only), which is the player's word that it is not to be
// written.
enum plat_rewrite_problem {
    PLAT_REWRITE_OK = 0,
    PLAT_REWRITE_BROKEN_LINK,  // leads to no file (ENOENT) or back to itself (ELOOP)
    PLAT_REWRITE_NOT_A_FILE,   // a folder (EISDIR), a device or a FIFO (EINVAL)
    PLAT_REWRITE_READ_ONLY,
    PLAT_REWRITE_FOLDER,       // no new file can be made beside it
};
int plat_rewrite_check(const char *path, std::string *target, int *sys_error, char *msg, size_t msg_cap);
// plat_write_file_replacing for a file the player keeps and may have opened
// to others (config.ini): the new file gets the permission bits of the file
// it replaces, so that a 0644 file stays 0644 (a new file is made owner-only
// as there). On Windows the same as plat_write_file_replacing.
int plat_write_file_keeping_mode(const char *path, const void *data, size_t size, int *sys_error, char *msg,
                                 size_t msg_cap);
// An output written over a run and published at its end, so that an
// interrupted or failed run leaves the previous file as it was: `file` writes
// into a temporary made as plat_write_file_atomic makes its own (`temp`), and
// plat_output_commit flushes it to the disk and renames it over the target.
// A target that is a device or a pipe (/dev/stdout) is written straight into,
// with `temp` empty. A folder, or anything else that is not a file, refuses.
struct plat_output {
    FILE *file = nullptr;
    std::string target;
    std::string temp;
};
bool plat_output_open(plat_output *out, const char *path, char *msg, size_t msg_cap);
// Pushes what was written so far to the file (a killed run then leaves it in
// the temporary); false when a write failed.
bool plat_output_flush(plat_output *out);
// Publishes the output; false, with "cannot write PATH: REASON" and the
// temporary removed, when a write, the flush or the rename failed.
bool plat_output_commit(plat_output *out, char *msg, size_t msg_cap);
// Closes the output and removes its temporary: the target stays as it was.
void plat_output_discard(plat_output *out);
// plat_write_file_atomic under its earlier name.
inline bool plat_write_file_atomic_unique(const char *path, const void *data, size_t size,
                                          char *msg, size_t msg_cap) {
    return plat_write_file_atomic(path, data, size, msg, msg_cap);
}

// Write `data` to a new file at `tmp_path` (created exclusively when
// `exclusive`; a symbolic link there is never followed), flushed to the disk.
// The parts of plat_write_file_atomic, for a writer that fills its temporary
// over time; a whole buffer goes through plat_write_file_atomic.
bool plat_write_new_file(const char *tmp_path, const void *data, size_t size, bool exclusive,
                         char *msg, size_t msg_cap);

// Move `tmp_path` over `target` in one step; with `write_through` the target's
// directory is synced afterwards so that the rename survives a power loss.
bool plat_replace_file(const char *tmp_path, const char *target, bool write_through, char *msg,
                       size_t msg_cap);

// Read at most `limit` bytes from the start of a file, stopping there, so that a
// huge or endless file (a device) costs nothing; a FIFO is not waited for. On failure `missing` tells
// whether the file does not exist and `err` receives the system's error text.
bool plat_read_file_prefix(const char *path, size_t limit, std::vector<uint8_t> &out,
                           bool *missing, char *err, size_t err_cap);

// A file that holds a secret, read only when no one else can have planted
// or read it: not through a symbolic link, a regular file, owned by this
// user and closed to every other user (on POSIX, no group or other bits).
// 1 read (at most `limit` bytes), 0 missing, -1 refused or unreadable with
// the reason in `why` ("is a symbolic link", "can be read or written by
// other users (mode 0644; it must be 0600)", ...). On Windows, where the
// file is wrapped for the user anyway, links and non-files are refused.
int plat_read_private_file(const char *path, size_t limit, std::vector<uint8_t> &out, char *why, size_t why_cap);

bool plat_file_exists(const char *path);
// The first line of a pointer file (a text file naming another file), without
// its line break, into `out` (at least 1024 bytes): true when it names a
// regular file. A line over 1023 characters counts as absent, as a cut one
// would name some other file.
bool plat_read_pointer_file(const char *path, char *out, size_t size);
bool plat_is_directory(const char *path);
bool plat_remove_file(const char *path);
// Remove a folder when it is empty.
bool plat_remove_empty_dir(const char *path);
// Create a directory and its missing parents (mode 0777 less umask).
bool plat_make_dirs(const char *path, char *msg, size_t msg_cap);
// 0 when the file (or with `folder` the folder) opens for reading, else the
// system's error number; a FIFO is not waited for.
int plat_open_error(const char *path, bool folder);
// Whether two paths may name one file: both exist and are the same file
// (links followed), or their absolute forms are equal without regard to case
// (as the file systems of some users compare names). A path whose folder
// does not exist names no existing file.
bool plat_same_file(const char *a, const char *b);
// Absolute form of `path` (resolving symbolic links when it exists); false when
// it cannot be resolved.
bool plat_absolute_path(const char *path, char *out, size_t out_cap);
// ---- Folders and file status ------------------------------------------
// These return 0 on success or the operating system's error number, which
// plat_error_text turns into the system's own text.
const char *plat_error_text(int err);

enum plat_file_kind { PLAT_KIND_NONE = 0, PLAT_KIND_FILE, PLAT_KIND_DIR, PLAT_KIND_LINK, PLAT_KIND_OTHER };
struct plat_file_info {
    int kind;             // plat_file_kind
    uint64_t size;        // bytes, for ordinary files
    int64_t write_time;   // last-write time in nanoseconds since 1970
};
// Status of `path`; with `follow` a symbolic link reports what it points to,
// without it the link itself (PLAT_KIND_LINK).
int plat_stat(const char *path, bool follow, plat_file_info *out);
// Names in a folder, "." and ".." left out, in no particular order.
int plat_list_dir(const char *path, std::vector<std::string> &names);
// Create a folder and its missing parents.
int plat_make_dirs_err(const char *path);
// Remove a file, or a folder with everything inside it (links are removed,
// never followed, even when a folder is swapped for a link meanwhile).
int plat_remove_tree(const char *path);
// Move `from` to `to` in one step, replacing a file at `to`.
int plat_rename(const char *from, const char *to);
// A new folder of the temporary folder ($TMPDIR, else /tmp) that only this
// user can enter, named `prefix` and six random characters: nothing anyone
// else made is ever reused. Its path goes to `out`; false with "cannot
// create ..." in `msg`.
bool plat_make_private_dir(const char *prefix, char *out, size_t out_cap, char *msg, size_t msg_cap);

// Whole-file read with a size limit, as plat_read_file_capped; anything but
// a regular file reads as too large. `err`, when given, receives the system's
// error of a failed open or read (0 for a file too large).
enum plat_read_result {
    PLAT_READ_OK = 0,
    PLAT_READ_OPEN_FAILED,
    PLAT_READ_TOO_LARGE,
    PLAT_READ_FAILED,
    PLAT_READ_NOT_REGULAR,
};
int plat_read_file_max(const char *path, uint64_t max_size, std::vector<uint8_t> &out, int *err = nullptr);
// Create or truncate `path`, write `data` and flush it to the disk. Unlike
// plat_write_new_file a failed write leaves the partial file behind.
enum plat_write_result { PLAT_WRITE_OK = 0, PLAT_WRITE_CREATE_FAILED, PLAT_WRITE_FAILED };
int plat_write_file_staged(const char *path, const void *data, size_t size);
// The same; with `owner_only` the file is created (or narrowed to) owner read
// and write, for files that hold something only the user may read.
int plat_write_file_in_place(const char *path, const void *data, size_t size, bool owner_only);

// Runs `argv` (argv[0] the program's path, a null entry last) with this
// process's environment, its standard output and error into the files named
// (null: inherited), and waits for it: its exit status, or -1 when it could
// not be started or ended by a signal (then in *signal). The two files are
// made new (owner read and write): anything already at either name, a
// symbolic link included, is never written through, and the run does not
// start.
int plat_run_program(const char *const *argv, const char *out_path, const char *err_path, int *signal);

// Folder of the running executable ("." when unknown).
const char *plat_exe_dir();
// The running executable's full path into `out`; false when unknown or it
// does not fit.
bool plat_exe_path(char *out, size_t size);
// Folder of the files the program writes for the user (settings, saves,
// pointer files, the mods' state): the executable's folder when a new file
// can be made there, as with a program unpacked into a folder of the user's;
// otherwise the user's own data folder, "Tobrin" under %LOCALAPPDATA% on
// Windows and under $XDG_DATA_HOME (~/.local/share) elsewhere, made when
// missing. Chosen once per process; without either, the executable's folder.
const char *plat_user_dir();
// The choice itself: `base` is the system's per-user data folder of this
// program (empty: none).
std::string plat_user_dir_pick(const char *exe_dir, bool exe_dir_writable, const std::string &base);
// True when a new file can be made in the folder `dir` (one is made and
// removed again).
bool plat_folder_takes_files(const char *dir);
// The system's per-user data folder of this program (empty when the
// environment names none); not made here.
std::string plat_user_data_base();
uint32_t plat_process_id();
// Whether a process with that id runs now (true when it cannot be told, so
// that nothing of a live process is ever taken for left over).
bool plat_process_running(uint32_t pid);

// ---- Trees written from untrusted names ------------------------------
// `rel` is a relative path of plain elements separated by '/': no empty, "."
// or ".." element (anything else fails with EINVAL). Below `root` no symbolic
// link is ever followed, so nothing lands outside it whatever the tree holds.
// Both return 0 or the error code (errno).
//
// Create the folders of `rel` below the existing folder `root`; an existing
// folder is fine.
int plat_make_dirs_below(const char *root, const char *rel);
// Create or truncate the regular file `rel` below `root` (its folder must
// exist) and write `data` into it.
int plat_write_file_below(const char *root, const char *rel, const void *data, size_t size);
// Rename `from` to `to` in one step, failing with EEXIST when anything is at
// `to` (an existing empty folder is never replaced).
int plat_rename_new(const char *from, const char *to);

// ---- Time --------------------------------------------------------------
// The program's monotonic clock in nanoseconds. It reads the clock's
// start (`plat_clock_start_ms`) at its first use, so that every 32-bit
// millisecond count taken from it (ns / 10^6, cut to 32 bits) is past its
// sign bit from the first tick and wraps about five minutes into every run:
// code that compares such times other than by their difference fails
// within minutes instead of after 24.9 days of a machine's uptime.
uint64_t plat_monotonic_ns();
// Where the program's clock starts, in ms: the decimal value of
// TOBRIN_CLOCK_START_MS (0 to 2^40) when it holds one, else
// PLAT_CLOCK_START_MS. Tests start it near 2^31 and elsewhere.
constexpr uint64_t PLAT_CLOCK_START_MS = (1ull << 32) - 5 * 60 * 1000;
uint64_t plat_clock_start_ms(const char *text);
void plat_sleep_ns(uint64_t ns);
// Wall clock, seconds since 1970 (UTC).
int64_t plat_wall_seconds();

// ---- Interrupts --------------------------------------------------------
// From now on the first Ctrl-C (SIGINT), SIGTERM or SIGHUP is only noted, so
// that a run can finish its end sequence (outputs, saves, a goodbye to an
// online peer); a second one ends the process at once.
void plat_catch_interrupts();
// Windows: the program has no console window of its own; started from a
// console (cmd.exe, PowerShell), its standard output and error that the
// starter did not redirect are written to that console. Elsewhere nothing.
// Call before anything is printed.
void plat_use_parent_console();
// The signal noted since, or 0.
int plat_interrupt_signal();
// Around a modal box that a library may show from a child process it waits
// for: an interrupt signal meanwhile ends that child, so that the call
// returns (and the child never outlives the program). Boxes do not nest.
void plat_child_box_begin();
void plat_child_box_end();
// Ends the process by `sig` with its default action, so that the parent sees
// the signal that stopped the run.
[[noreturn]] void plat_die_by_signal(int sig);

// ---- Randomness --------------------------------------------------------
// Fill `out` from the operating system's secure generator.
bool plat_random_bytes(void *out, size_t size);

// ---- Numbers -----------------------------------------------------------
// Full-string base-10 integer parse with a range: the whole text must be one
// number (leading blanks and a sign allowed, as strtoll takes them, nothing
// after it), within [min, max]. Anything else returns false and leaves *out.
bool plat_parse_int(const char *text, long long min, long long max, long long *out);
// The same for an environment variable; false when unset or invalid.
bool plat_env_int(const char *name, long long min, long long max, long long *out);
// An environment variable's value, or null when unset.
const char *plat_env(const char *name);
// Sets an environment variable of this process (and of the programs it
// starts), or with a null value removes it; true when done.
bool plat_set_env(const char *name, const char *value);
