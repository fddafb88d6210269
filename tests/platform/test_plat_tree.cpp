/*
 * Checks the calls that make folders, write, remove and rename inside a folder tree, above all
 * what they do on meeting a symbolic link. A test builds its own temporary folder, makes the
 * calls, compares their return values (0 or an errno code) and then reads the disk back through
 * the standard library, so the calls under test do not vouch for themselves. Where links matter,
 * the tree holds links to a folder beside the root, and the file there shows whether a call went
 * through them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/plat.h"

namespace fs = std::filesystem;

namespace {

struct scratch {
    std::string path;
    scratch() {
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/tobrin-tree-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~scratch() { fs::remove_all(path); }
    std::string operator/(const std::string &name) const { return path + "/" + name; }
};

std::string slurp(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void spit(const std::string &p, const std::string &text) {
    std::ofstream(p) << text;
}

std::vector<std::string> listing(const std::string &root) {
    std::vector<std::string> out;
    // The iterator does not descend into linked folders by default, so a link is one entry marked
    // "@", as in "filelink@", and nothing behind it is listed. The sort below is needed because
    // the order of entries is unspecified.
    for (auto &e : fs::recursive_directory_iterator(root))
        out.push_back(e.path().lexically_relative(root).string() + (e.is_symlink() ? "@" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

// A tree with an outside folder and links from the root into it.
struct linked_tree : scratch {
    linked_tree() {
        fs::create_directories(*this / "root");
        fs::create_directories(*this / "outside");
        spit(*this / "outside/victim", "precious");
        fs::create_directory_symlink(*this / "outside", *this / "root/dirlink");
        fs::create_symlink(*this / "outside/victim", *this / "root/filelink");
    }
    std::string root() const { return *this / "root"; }
};

}  // namespace

TEST(TreeBelow, creates_folders_and_writes_files_below_the_root) {
    scratch s;
    std::string root = s / "r";
    fs::create_directory(root);
    EXPECT_EQ(plat_make_dirs_below(root.c_str(), "a/b/c"), 0);
    EXPECT_EQ(plat_make_dirs_below(root.c_str(), "a/b"), 0);  // existing is fine
    EXPECT_EQ(plat_write_file_below(root.c_str(), "a/b/f.txt", "long content", 12), 0);
    EXPECT_EQ(plat_write_file_below(root.c_str(), "a/b/f.txt", "short", 5), 0);  // truncates
    EXPECT_EQ(plat_write_file_below(root.c_str(), "empty", nullptr, 0), 0);
    EXPECT_EQ(slurp(root + "/a/b/f.txt"), "short");
    EXPECT_EQ(listing(root), (std::vector<std::string>{"a", "a/b", "a/b/c", "a/b/f.txt", "empty"}));
    EXPECT_EQ(plat_write_file_below(root.c_str(), "missing/f.txt", "x", 1), ENOENT);
}

TEST(TreeBelow, refuses_paths_that_are_not_plain_relative_ones) {
    scratch s;
    for (const char *rel : {"", "/x", "a/../b", "..", ".", "./a", "a//b", "a/", "a/."}) {
        EXPECT_EQ(plat_make_dirs_below(s.path.c_str(), rel), EINVAL) << rel;
        EXPECT_EQ(plat_write_file_below(s.path.c_str(), rel, "x", 1), EINVAL) << rel;
    }
    // The refusal has to come before anything is made: working through "a/../b" part by part would
    // leave "a" behind.
    EXPECT_TRUE(listing(s.path).empty());
}

TEST(TreeBelow, never_follows_a_link_inside_the_root) {
    linked_tree t;
    std::string root = t.root();
    EXPECT_EQ(plat_make_dirs_below(root.c_str(), "dirlink/new"), ENOTDIR);
    EXPECT_EQ(plat_make_dirs_below(root.c_str(), "filelink"), ENOTDIR);
    EXPECT_EQ(plat_write_file_below(root.c_str(), "dirlink/victim", "x", 1), ENOTDIR);
    // A link in the folder part gives ENOTDIR, while a link as the last name of a file to write
    // gives ELOOP.
    EXPECT_EQ(plat_write_file_below(root.c_str(), "filelink", "x", 1), ELOOP);
    EXPECT_EQ(slurp(t / "outside/victim"), "precious");
    EXPECT_EQ(listing(t / "outside"), (std::vector<std::string>{"victim"}));
}

TEST(TreeRemove, removes_links_without_following_them) {
    linked_tree t;
    fs::create_directories(t.root() + "/sub/deeper");
    spit(t.root() + "/sub/deeper/file", "x");
    fs::create_directory_symlink(t / "outside", t.root() + "/sub/deeper/link");
    EXPECT_EQ(plat_remove_tree(t.root().c_str()), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.root())));
    EXPECT_EQ(slurp(t / "outside/victim"), "precious");
    EXPECT_EQ(plat_remove_tree(t.root().c_str()), ENOENT);
}

TEST(TreeRemove, a_link_given_as_the_tree_is_removed_itself) {
    linked_tree t;
    EXPECT_EQ(plat_remove_tree((t.root() + "/dirlink").c_str()), 0);
    EXPECT_EQ(listing(t / "outside"), (std::vector<std::string>{"victim"}));
    EXPECT_EQ(listing(t.root()), (std::vector<std::string>{"filelink@"}));
}

TEST(TreeRename, renames_but_never_replaces) {
    scratch s;
    fs::create_directories(s / "from/inner");
    fs::create_directories(s / "empty");
    spit(s / "file", "x");
    // POSIX rename() puts a folder over an empty one without complaint, so this case fails if the
    // call is a plain rename.
    EXPECT_EQ(plat_rename_new((s / "from").c_str(), (s / "empty").c_str()), EEXIST);
    EXPECT_EQ(plat_rename_new((s / "from").c_str(), (s / "file").c_str()), EEXIST);
    EXPECT_EQ(plat_rename_new((s / "from").c_str(), (s / "to").c_str()), 0);
    EXPECT_EQ(listing(s.path), (std::vector<std::string>{"empty", "file", "to", "to/inner"}));
}
