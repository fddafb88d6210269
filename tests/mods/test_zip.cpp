#include "mods/zip.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>

#include "tests/mods/archive_kit.h"

namespace {

using bytes = std::vector<uint8_t>;
using lines = std::vector<std::string>;

// The message of a failed directory read, or "ok".
std::string read_error(const bytes &a, std::vector<zip_entry> *entries = nullptr) {
    std::vector<zip_entry> list;
    std::string error = "untouched";
    bool ok = zip_read_directory(a.data(), a.size(), list, &error);
    if (entries) *entries = list;
    if (ok) return error == "untouched" ? "ok" : "ok, but the error text was written";
    return error;
}

// Reads and extracts; the message of the failure, or "ok".
std::string extract(const bytes &a, const std::string &dest) {
    std::vector<zip_entry> list;
    std::string error = "untouched";
    if (!zip_read_directory(a.data(), a.size(), list, &error)) return "read: " + error;
    if (!zip_extract_all(a.data(), a.size(), list, dest.c_str(), &error)) return error;
    return error == "untouched" ? "ok" : "ok, but the error text was written";
}

void put16(bytes &a, size_t at, uint16_t v) {
    a[at] = (uint8_t)v;
    a[at + 1] = (uint8_t)(v >> 8);
}

// Offset of the first central record of an archive without a comment.
size_t central_start(const bytes &a) {
    size_t e = a.size() - 22;
    return a[e + 16] | a[e + 17] << 8 | a[e + 18] << 16 | (size_t)a[e + 19] << 24;
}

// One row of a table of archives and the message each one must give.
struct message_row {
    const char *what;
    bytes archive;
    std::string message;
};

bytes archive_of(std::vector<kit_entry> entries) {
    kit_zip z;
    z.entries = std::move(entries);
    return z.build();
}

kit_zip one(kit_entry e) {
    kit_zip z;
    z.entries.push_back(std::move(e));
    return z;
}

std::string sys_text(int err) {
    return strerror(err);
}

}  // namespace

// ---- Directory --------------------------------------------------------------
TEST(ZipDirectory, reads_entries_with_their_central_values) {
    kit_zip z;
    z.entries.push_back(kit_folder("data/"));
    z.entries.push_back(kit_file("data\\level.bin", "0123456789", 8));
    z.entries.push_back(kit_file("manifest.toml", "id = 1\n"));
    z.entries[2].extra = kit_bytes("XYZW");
    z.entries[2].comment = kit_bytes("a comment");
    std::vector<zip_entry> list;
    bytes a = z.build();
    ASSERT_EQ(read_error(a, &list), "ok");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "data/");
    EXPECT_TRUE(list[0].is_directory);
    EXPECT_EQ(list[1].name, "data/level.bin");
    EXPECT_FALSE(list[1].is_directory);
    EXPECT_EQ(list[1].method, 8);
    EXPECT_EQ(list[1].uncompressed_size, 10u);
    EXPECT_EQ(list[1].compressed_size, z.entries[1].payload.size());
    EXPECT_EQ(list[1].crc32, 0xA684C7C6u);  // CRC-32 of "0123456789"
    EXPECT_EQ(list[2].name, "manifest.toml");
    EXPECT_EQ(list[2].method, 0);
    EXPECT_GT(list[2].local_header_offset, list[1].local_header_offset);
}

TEST(ZipDirectory, refuses_what_lies_outside_the_subset_with_its_message) {
    bytes good = one(kit_file("a.txt", "abc")).build();
    size_t cd = central_start(good);
    auto patched = [&](size_t at, uint16_t v) {
        bytes a = good;
        put16(a, at, v);
        return a;
    };
    auto with = [](auto change) {
        kit_zip z = one(kit_file("a.txt", "abc"));
        change(z);
        return z.build();
    };
    message_row rows[] = {
        {"21 bytes", bytes(21, 0), "not a ZIP archive"},
        {"22 bytes without signature", bytes(22, 0), "ZIP end record is missing"},
        {"4097 entries", with([](kit_zip &z) { z.count = 4097; }),
         "ZIP central directory is invalid: it lists 4097 entries, more than the 4096 a package may hold"},
        {"5001 entries", with([](kit_zip &z) { z.count = 5001; }),
         "ZIP central directory is invalid: it lists 5001 entries, more than the 4096 a package may hold"},
        {"Zip64 count", with([](kit_zip &z) { z.count = 0xFFFF; }),
         "ZIP central directory is invalid: it lists 65535 entries, more than the 4096 a package may hold"},
        {"directory past the end", with([](kit_zip &z) { z.dir_size = 1000; }),
         "ZIP central directory is invalid: it would lie at bytes 38 to 1038 of a 111-byte archive"},
        {"Zip64 directory offset", with([](kit_zip &z) { z.dir_offset = 0xFFFFFFFF; }),
         "ZIP central directory is invalid: it would lie at bytes 4294967295 to 4294967346 of a 111-byte archive"},
        {"more records counted than present", with([](kit_zip &z) { z.count = 2; }),
         "ZIP entry record is invalid: record 2 of 2 at byte 89 is cut off or has no central-directory "
         "signature"},
        {"record cut by the end of the archive", with([](kit_zip &z) {
             z.dir_offset = 70;
             z.dir_size = 0;
         }),
         "ZIP entry record is invalid: record 1 of 1 at byte 70 is cut off or has no central-directory "
         "signature"},
        {"record without signature", patched(cd, 0x1234),
         "ZIP entry record is invalid: record 1 of 1 at byte 38 is cut off or has no central-directory "
         "signature"},
        {"encrypted", patched(cd + 8, 1), "encrypted ZIP entries are not supported: a.txt"},
        {"encrypted and method 99", with([](kit_zip &z) {
             z.entries[0].flags = 1;
             z.entries[0].method = 99;
         }),
         "encrypted ZIP entries are not supported: a.txt"},
        {"Deflate64", patched(cd + 10, 9),
         "ZIP compression method is not supported: a.txt uses method 9 (only 0, stored, and 8, deflated, are "
         "read)"},
        {"bzip2", patched(cd + 10, 12),
         "ZIP compression method is not supported: a.txt uses method 12 (only 0, stored, and 8, deflated, are "
         "read)"},
        {"name past the end", patched(cd + 28, 200), "ZIP entry name is truncated"},
        {"extra past the end", patched(cd + 30, 0xFFFF), "ZIP entry name is truncated"},
        {"comment past the end", patched(cd + 32, 23), "ZIP entry name is truncated"},
        {"Zip64 uncompressed size",
         with([](kit_zip &z) { z.entries[0].uncompressed_size = 0xFFFFFFFF; }),
         "expanded archive exceeds the size limit: the entries up to a.txt expand to 4294967295 bytes, more "
         "than 268435456 (256 MiB)"},
    };
    for (const message_row &r : rows) EXPECT_EQ(read_error(r.archive), r.message) << r.what;
    // The comment exactly reaches the end of the archive: still in bounds.
    EXPECT_EQ(read_error(patched(cd + 32, 22)), "ok");
}

TEST(ZipDirectory, finds_the_end_record_within_a_longest_comment_and_not_beyond) {
    bytes a = one(kit_file("a", "x")).build();
    bytes in_window = a, beyond = a;
    in_window.insert(in_window.end(), 65535, 'c');
    beyond.insert(beyond.end(), 65536, 'c');
    std::vector<zip_entry> list;
    EXPECT_EQ(read_error(in_window, &list), "ok");
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(read_error(beyond), "ZIP end record is missing");
}

TEST(ZipDirectory, takes_the_end_record_nearest_the_end) {
    // The comment holds another end record that lists no entries.
    kit_zip z = one(kit_file("a", "x"));
    z.comment = kit_zip{}.build();
    std::vector<zip_entry> list;
    ASSERT_EQ(read_error(z.build(), &list), "ok");
    EXPECT_TRUE(list.empty());
}

TEST(ZipDirectory, one_empty_end_record_is_an_archive_without_entries) {
    bytes a = kit_zip{}.build();
    ASSERT_EQ(a.size(), 22u);
    std::vector<zip_entry> list;
    EXPECT_EQ(read_error(a, &list), "ok");
    EXPECT_TRUE(list.empty());
}

TEST(ZipDirectory, entry_count_limit_holds_at_its_edge) {
    kit_zip z;
    for (int i = 0; i < 4097; i++) z.entries.push_back(kit_file(std::to_string(i) + ".bin", ""));
    EXPECT_EQ(read_error(z.build()),
              "ZIP central directory is invalid: it lists 4097 entries, more than the 4096 a package may hold");
    z.entries.pop_back();
    std::vector<zip_entry> list;
    EXPECT_EQ(read_error(z.build(), &list), "ok");
    EXPECT_EQ(list.size(), 4096u);
}

TEST(ZipDirectory, expanded_total_limit_holds_at_its_edge_folders_included) {
    for (uint32_t folder_size : {1u, 2u}) {
        // The payload makes the archive big enough for the expansion ratio.
        kit_zip z;
        z.entries.push_back(kit_file("big", ""));
        z.entries[0].payload.assign(268435456u / 50 + 1, 0);
        z.entries[0].compressed_size = (uint32_t)z.entries[0].payload.size();
        z.entries[0].uncompressed_size = 268435456u - 1;
        z.entries.push_back(kit_folder("dir/"));
        z.entries[1].uncompressed_size = folder_size;
        EXPECT_EQ(read_error(z.build()),
                  folder_size == 1 ? "ok"
                                   : "expanded archive exceeds the size limit: the entries up to dir/ expand to "
                                     "268435457 bytes, more than 268435456 (256 MiB)");
    }
    // The sum is kept in 64 bits: two sizes near 4 GiB do not wrap to a small one.
    kit_zip z;
    z.entries.push_back(kit_file("a", ""));
    z.entries.push_back(kit_file("b", ""));
    z.entries[0].uncompressed_size = 0x80000000u;
    z.entries[1].uncompressed_size = 0x80000000u;
    EXPECT_EQ(read_error(z.build()).rfind("expanded archive exceeds the size limit: the entries up to a expand to "
                                          "2147483648 bytes",
                                          0),
              0u);
}

TEST(ZipNames, safety_rule_table) {
    struct row {
        std::string name;
        bool safe;
    } rows[] = {
        {"a", true},
        {"a/b/c.txt", true},
        {"a/../b", true},  // normalises to b
        {"./a", true},
        {"a/./b", true},
        {"a//b", true},
        {"ab:c", true},  // a colon elsewhere than the second byte
        {"...", true},
        {"..a/a..", true},
        {std::string(512, 'n'), true},
        {"", false},
        {"/x", false},
        {"\\x", false},
        {"C:x", false},
        {"c:x", false},
        {"z:", false},
        {"../x", false},
        {"..\\x", false},
        {"a/../../x", false},
        {"a\\..\\..\\x", false},
        {"a/..", false},  // normalises to "."
        {"..", false},
        {".", false},
        {"./", false},
        {"a/.", false},
        {"a/b/..", false},
        {"a/", false},
        {"a//", false},
        {std::string(513, 'n'), false},
        {std::string("a\0b", 3), false},
    };
    for (const row &r : rows) EXPECT_EQ(zip_safe_entry_path(r.name), r.safe) << r.name;
}

TEST(ZipNames, directory_read_refuses_unsafe_names_with_the_converted_name) {
    struct row {
        kit_entry entry;
        std::string message;
    } rows[] = {
        {kit_file("", "x"), "unsafe ZIP path: "},
        {kit_folder("/"), "unsafe ZIP path: /"},
        {kit_file("\\a", "x"), "unsafe ZIP path: /a"},
        {kit_file("C:x", "x"), "unsafe ZIP path: C:x"},
        {kit_file("sub\\..\\..\\x", "x"), "unsafe ZIP path: sub/../../x"},
        {kit_folder("a//"), "unsafe ZIP path: a//"},
        {kit_folder("x/../"), "unsafe ZIP path: x/../"},
        {kit_file(std::string(513, 'n'), "x"), "unsafe ZIP path: " + std::string(513, 'n')},
        {kit_file(std::string("a\0b", 3), "x"), "ZIP entry name contains a NUL byte"},
        {kit_folder(std::string(512, 'n') + "/"), "ok"},
        {kit_file(std::string(512, 'n'), "x"), "ok"},
    };
    for (const row &r : rows) EXPECT_EQ(read_error(one(r.entry).build()), r.message);
}

// ---- Extraction ---------------------------------------------------------------
TEST(ZipExtract, empty_archive_only_creates_the_destination) {
    kit_temp_dir t;
    EXPECT_EQ(extract(kit_zip{}.build(), t / "x/stage"), "ok");
    EXPECT_EQ(kit_list_tree(t.path), (lines{"x/", "x/stage/"}));
}

TEST(ZipExtract, writes_folders_and_files_with_central_directory_values) {
    kit_zip z;
    z.entries.push_back(kit_file("gfx/tiles/a.chr", "tiles", 8));  // before its folder
    z.entries.push_back(kit_folder("gfx/"));
    z.entries.push_back(kit_folder("empty/"));
    z.entries.push_back(kit_file("twice.txt", "second", 8));
    z.entries.push_back(kit_file("zero.bin", ""));
    z.entries.push_back(kit_file("streamed.txt", "written with a descriptor", 8));
    z.entries.back().flags = 8;
    z.entries.push_back(kit_file("lies.txt", "local header lies", 8));
    z.entries.back().local_name = "a much longer local name.txt";
    z.entries.back().local_garbage = true;
    z.entries.back().extra = kit_bytes("ut\5\0\1abcd");
    z.entries.push_back(kit_file("up/../b.txt", "lands at b"));
    kit_temp_dir t;
    ASSERT_EQ(extract(z.build(), t / "stage"), "ok");
    EXPECT_EQ(kit_list_tree(t / "stage"), (lines{
                                              "b.txt = lands at b",
                                              "empty/",
                                              "gfx/",
                                              "gfx/tiles/",
                                              "gfx/tiles/a.chr = tiles",
                                              "lies.txt = local header lies",
                                              "streamed.txt = written with a descriptor",
                                              "twice.txt = second",
                                              "zero.bin = ",
                                          }));
}

TEST(ZipExtract, a_unix_symlink_entry_becomes_a_regular_file_holding_the_link_text) {
    kit_zip z = one(kit_file("link", "../../etc/passwd"));
    z.entries[0].external_attr = 0xA1FF0000;  // lrwxrwxrwx
    kit_temp_dir t;
    ASSERT_EQ(extract(z.build(), t / "stage"), "ok");
    EXPECT_EQ(kit_list_tree(t / "stage"), (lines{"link = ../../etc/passwd"}));
}

TEST(ZipExtract, folder_entries_are_not_checked_beyond_their_name) {
    kit_zip z = one(kit_folder("d/"));
    z.entries[0].local_offset = 0xFFFFFFFF;
    z.entries[0].crc = 0x12345678;
    z.entries[0].compressed_size = 5;
    kit_temp_dir t;
    EXPECT_EQ(extract(z.build(), t / "stage"), "ok");
}

TEST(ZipExtract, failures_carry_their_messages_and_write_no_bad_file) {
    auto with = [](kit_entry e, auto change) {
        kit_zip z = one(std::move(e));
        change(z.entries[0]);
        return z.build();
    };
    kit_entry f = kit_file("f.txt", "content of f", 8);
    message_row rows[] = {
        {"local header past the end", with(f, [](kit_entry &e) { e.local_offset = 0xFFFFFFF0; }),
         "ZIP local entry is invalid"},
        {"local header without signature", with(f, [](kit_entry &e) { e.local_offset = 1; }),
         "ZIP local entry is invalid"},
        {"payload past the end", with(f, [](kit_entry &e) { e.compressed_size = 0xFFFFFFFF; }),
         "ZIP entry payload is invalid"},
        {"stored sizes differ",
         with(kit_file("s", "abc"), [](kit_entry &e) { e.uncompressed_size = 2; }),
         "stored ZIP entry has inconsistent size"},
        {"deflate data broken",
         with(f,
              [](kit_entry &e) {
                  e.payload = {0xFF, 0xFF};
              }),
         "cannot inflate ZIP entry: f.txt"},
        {"expanded size wrong", with(f, [](kit_entry &e) { e.uncompressed_size = 11; }),
         "cannot inflate ZIP entry: f.txt"},
        {"checksum", with(f, [](kit_entry &e) { e.crc = 0x12345678; }),
         "ZIP entry checksum failed: f.txt"},
        {"folder entry where a file is", archive_of({kit_file("x", "file"), kit_folder("x/")}),
         "read: the archive holds two entries for the same path \"x\" (\"x\" and \"x/\"); a package names each "
         "file once"},
        {"file below a file", archive_of({kit_file("x", "file"), kit_file("x/y", "below")}),
         "read: the archive's entry \"x/y\" lies inside \"x\", which is a file; a package names each file once"},
        {"file onto a folder", archive_of({kit_folder("d/"), kit_file("d", "onto a folder")}),
         "read: the archive holds two entries for the same path \"d\" (\"d/\" and \"d\"); a package names each "
         "file once"},
    };
    for (const message_row &r : rows) {
        kit_temp_dir t;
        EXPECT_EQ(extract(r.archive, t / "stage"), r.message) << r.what;
        EXPECT_FALSE(std::filesystem::exists(t / "stage/f.txt")) << r.what;
        EXPECT_FALSE(std::filesystem::exists(t / "stage/s")) << r.what;
    }
}

TEST(ZipExtract, destination_that_cannot_be_made_reports_the_system_text) {
    kit_temp_dir t;
    kit_write_text(t / "file", "in the way");
    EXPECT_EQ(extract(kit_zip{}.build(), t / "file/stage"),
              "cannot create staging directory: " + sys_text(ENOTDIR));
}

// ---- Containment ----------------------------------------------------------------
namespace {

const char *const HOSTILE_NAMES[] = {
    "../x", "/x",      "\\x",    "C:x",         "c:x", "a/../../x",    "a\\..\\..\\x",
    "..",   "a/../..", "./../x", "a/./../../x", "//x", "a//..//..//x", "../stage-evil/x",
    "a/..", "."};

// Everything below `root` except the staging folder's own content.
lines outside_stage(const std::string &root) {
    lines out;
    for (const std::string &p : kit_list_tree(root, false)) {
        if (p.rfind("a/b/stage/", 0) != 0) out.push_back(p);
    }
    return out;
}

}  // namespace

TEST(ZipContainment, traversal_names_are_refused_and_nothing_lands_outside) {
    bytes ok = one(kit_file("ok.txt", "fine")).build();
    std::vector<zip_entry> ok_list;
    ASSERT_TRUE(zip_read_directory(ok.data(), ok.size(), ok_list, nullptr));
    for (const char *base : HOSTILE_NAMES) {
        for (bool folder : {false, true}) {
            std::string name = std::string(base) + (folder ? "/" : "");
            std::string converted = name;
            for (char &c : converted) c = c == '\\' ? '/' : c;
            kit_zip z;
            z.entries.push_back(kit_file("ok.txt", "fine"));
            z.entries.push_back(folder ? kit_folder(name) : kit_file(name, "escaped", 8));
            kit_temp_dir t;
            std::string stage = t / "a/b/stage";
            EXPECT_EQ(extract(z.build(), stage), "read: unsafe ZIP path: " + converted);

            // Extraction refuses such a name even in a list that did not come
            // from the directory read: the file's data is ok.txt's.
            std::vector<zip_entry> forged = ok_list;
            forged.push_back(ok_list[0]);
            forged[1].name = name;
            forged[1].is_directory = folder;
            std::string error;
            EXPECT_FALSE(zip_extract_all(ok.data(), ok.size(), forged, stage.c_str(), &error));
            EXPECT_EQ(error, "unsafe ZIP path: " + name);
            EXPECT_EQ(outside_stage(t.path), (lines{"a/", "a/b/"})) << name;
            EXPECT_EQ(kit_list_tree(stage), (lines{"ok.txt = fine"})) << name;
        }
    }
}

TEST(ZipContainment, links_already_in_the_destination_are_never_followed) {
    kit_temp_dir t;
    std::string stage = t / "a/b/stage";
    std::filesystem::create_directories(stage);
    std::filesystem::create_directories(t / "outside");
    kit_write_text(t / "outside/victim.txt", "precious");
    std::filesystem::create_directory_symlink(t / "outside", stage + "/dirlink");
    std::filesystem::create_symlink(t / "outside/victim.txt", stage + "/filelink");
    struct row {
        kit_entry entry;
        std::string message;
    } rows[] = {
        {kit_file("dirlink/new.txt", "escaped"),
         "cannot create archive parent directory: " + sys_text(ENOTDIR)},
        {kit_file("dirlink/deeper/new.txt", "escaped"),
         "cannot create archive parent directory: " + sys_text(ENOTDIR)},
        {kit_folder("dirlink/sub/"), "cannot create archive directory: " + sys_text(ENOTDIR)},
        {kit_file("filelink", "overwritten"), "cannot extract archive entry: filelink: " + sys_text(ELOOP)},
        {kit_file("dirlink", "replaced"), "cannot extract archive entry: dirlink: " + sys_text(ELOOP)},
    };
    for (const row &r : rows) EXPECT_EQ(extract(one(r.entry).build(), stage), r.message);
    EXPECT_EQ(kit_list_tree(t / "outside"), (lines{"victim.txt = precious"}));
}

// Two entries that land on one file: the later would silently replace the
// earlier (a second manifest.toml deciding what the package is). Names are
// compared as they are written, after normalisation, and without regard to
// ASCII case, which some file systems ignore.
TEST(ZipDirectory, two_entries_for_one_path_are_refused_and_named) {
    struct row {
        const char *what;
        std::vector<kit_entry> entries;
        std::string message;
    } rows[] = {
        {"the manifest twice",
         {kit_file("manifest.toml", "id = \"good\""), kit_file("manifest.toml", "id = \"evil\"")},
         "the archive holds two entries for the same path \"manifest.toml\" (\"manifest.toml\" and "
         "\"manifest.toml\"); a package names each file once"},
        {"a manifest behind a dot-dot",
         {kit_file("manifest.toml", "good"), kit_folder("x/"), kit_file("x/../manifest.toml", "evil")},
         "the archive holds two entries for the same path \"manifest.toml\" (\"manifest.toml\" and "
         "\"x/../manifest.toml\"); a package names each file once"},
        {"doubled separators", {kit_file("gfx/a.png", "1"), kit_file("gfx//a.png", "2")},
         "the archive holds two entries for the same path \"gfx/a.png\" (\"gfx/a.png\" and \"gfx//a.png\"); a "
         "package names each file once"},
        {"a dot element", {kit_file("./readme.txt", "1"), kit_file("readme.txt", "2")},
         "the archive holds two entries for the same path \"readme.txt\" (\"./readme.txt\" and \"readme.txt\"); a "
         "package names each file once"},
        {"a backslash", {kit_file("gfx/a.png", "1"), kit_file("gfx\\a.png", "2")},
         "the archive holds two entries for the same path \"gfx/a.png\" (\"gfx/a.png\" and \"gfx/a.png\"); a "
         "package names each file once"},
        {"case only", {kit_file("Manifest.toml", "1"), kit_file("manifest.toml", "2")},
         "the archive holds two entries for the same path \"manifest.toml\" (\"Manifest.toml\" and "
         "\"manifest.toml\"); a package names each file once"},
        {"a file and a folder", {kit_folder("gfx/"), kit_file("gfx", "file")},
         "the archive holds two entries for the same path \"gfx\" (\"gfx/\" and \"gfx\"); a package names each "
         "file once"},
        {"a folder listed twice", {kit_folder("gfx/"), kit_folder("gfx/"), kit_file("gfx/a", "1")}, "ok"},
        {"files side by side", {kit_file("a/b", "1"), kit_file("a/c", "2"), kit_file("ab", "3")}, "ok"},
    };
    for (const row &r : rows) EXPECT_EQ(read_error(archive_of(r.entries)), r.message) << r.what;
}

// The limits on how far an entry and a whole archive may expand: at each
// edge, with the sizes the central directory claims (inflating checks the
// data against them).
TEST(ZipDirectory, expansion_ratio_limits_hold_at_their_edges) {
    const uint32_t MiB = 1048576;
    auto claimed = [](const char *name, uint32_t compressed, uint32_t expanded) {
        kit_entry e = kit_file(name, "", 8);
        e.compressed_size = compressed;
        e.uncompressed_size = expanded;
        return e;
    };
    struct row {
        const char *what;
        std::vector<kit_entry> entries;
        std::string message;
    } rows[] = {
        {"a small entry expands as far as it likes", {claimed("blank.bin", 1000, MiB)}, "ok"},
        {"100:1 exactly", {claimed("tiles.chr", 20972, 2097200)}, "ok"},
        {"just past 100:1", {claimed("tiles.chr", 20972, 2097201)},
         "ZIP entry expands too far: tiles.chr would grow from 20972 to 2097201 bytes, more than 100 times; real "
         "package files deflate far less"},
        {"a 1000:1 bomb", {claimed("zeros.bin", 243000, 243000000)},
         "ZIP entry expands too far: zeros.bin would grow from 243000 to 243000000 bytes, more than 100 times; "
         "real package files deflate far less"},
    };
    for (const row &r : rows) EXPECT_EQ(read_error(archive_of(r.entries)), r.message) << r.what;

    // Many small entries, each free of the entry limit: the archive as a
    // whole may expand 50 times its size once it passes 8 MiB.
    auto spread = [&](size_t padding) {
        std::vector<kit_entry> entries;
        for (int i = 0; i < 9; i++) entries.push_back(claimed(("part" + std::to_string(i)).c_str(), 100, MiB));
        kit_entry pad = kit_file("pad.bin", std::string(padding, 'p'));
        entries.push_back(pad);
        return archive_of(entries);
    };
    const bytes thin = spread(1000), thick = spread(9 * MiB / 50 * 11 / 10);
    EXPECT_EQ(read_error(thin), "expanded archive exceeds the size limit: its " + std::to_string(thin.size()) +
                                    " bytes expand to 9438184, more than 50 times its size; real packages deflate "
                                    "far less");
    EXPECT_EQ(read_error(thick), "ok");
    // Up to 8 MiB in all, the ratio is not asked.
    std::vector<kit_entry> eight;
    for (int i = 0; i < 8; i++) eight.push_back(claimed(("part" + std::to_string(i)).c_str(), 1, MiB));
    EXPECT_EQ(read_error(archive_of(eight)), "ok");
}

// A write that the system refuses (here a file-size limit standing in for a
// full disk) says which entry and why.
TEST(ZipExtract, a_refused_write_names_the_entry_and_the_system_reason) {
    kit_temp_dir t;
    const bytes a = archive_of({kit_file("small.txt", "fits"), kit_file("zeros.bin", std::string(70000, '\0'))});
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 65536;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string result = extract(a, t / "stage");
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, "cannot extract archive entry: zeros.bin: " + sys_text(EFBIG));
}
