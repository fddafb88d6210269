// Round trips through real archivers: Info-ZIP zip, Python's zipfile and
// 7-Zip pack a folder; the reader must give back exactly that folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "mods/zip.h"
#include "tests/mods/archive_kit.h"

namespace fs = std::filesystem;

namespace {

using lines = std::vector<std::string>;

// The folder every archiver packs: text, binary, empty file, empty folder,
// deep nesting and a symbolic link to a file.
struct source_tree {
    kit_temp_dir dir;
    std::string src = dir / "src";

    source_tree() {
        fs::create_directories(src + "/gfx");
        fs::create_directories(src + "/text");
        fs::create_directories(src + "/deep/a/b/c");
        fs::create_directories(src + "/emptydir");
        kit_write_text(src + "/manifest.toml", "format_version = 1\nid = \"demo\"\n");
        std::string readme;
        for (int i = 0; i < 2000; i++)
            readme += "line " + std::to_string(i % 37) + " of the readme\n";
        kit_write_text(src + "/text/readme.txt", readme);
        std::mt19937 rng(20);
        std::string bin(70000, 0);
        for (char &c : bin) c = (char)(rng() & 0xFF);
        for (int i = 0; i < 20000; i++) bin[40000 + i] = bin[i];  // far repeats
        kit_write_text(src + "/gfx/tiles.chr", bin);
        kit_write_text(src + "/empty.bin", "");
        kit_write_text(src + "/deep/a/b/c/d.txt", "deep");
        fs::create_symlink("text/readme.txt", src + "/link");
    }

    std::string readme_line(const std::string &name) const {
        for (const std::string &l : kit_list_tree(src)) {
            if (l.rfind("text/readme.txt = ", 0) == 0) return name + l.substr(15);
        }
        return "";
    }

    // The tree expected after extraction: the link as a regular file holding
    // either what it points to or its own text.
    lines expected(bool link_as_text) const {
        lines out;
        for (const std::string &l : kit_list_tree(src)) {
            if (l.rfind("link -> ", 0) == 0) {
                out.push_back(link_as_text ? "link = text/readme.txt" : readme_line("link"));
            } else {
                out.push_back(l);
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Reads and extracts an archive file; the message of a failure, or "ok".
std::string extract_file(const std::string &archive, const std::string &dest) {
    std::string text = kit_read_text(archive);
    std::vector<uint8_t> a(text.begin(), text.end());
    std::vector<zip_entry> list;
    std::string error;
    if (!zip_read_directory(a.data(), a.size(), list, &error)) return error;
    if (!zip_extract_all(a.data(), a.size(), list, dest.c_str(), &error)) return error;
    return "ok";
}

// Whether any local header of the archive announces a data descriptor.
bool uses_data_descriptors(const std::string &archive) {
    std::string a = kit_read_text(archive);
    for (size_t i = 0; i + 8 <= a.size(); i++) {
        if (a.compare(i, 4, "PK\3\4") == 0 && (a[i + 6] & 8)) return true;
    }
    return false;
}

std::string tool_or_skip(const char *name) {
    return kit_find_tool(name);
}

#define REQUIRE_TOOL(var, name)           \
    std::string var = tool_or_skip(name); \
    if (var.empty()) GTEST_SKIP() << name << " is not installed: round trip skipped"

void expect_round_trip(const source_tree &t, const std::string &archive, bool link_as_text) {
    std::string dest = t.dir / ("out-" + fs::path(archive).stem().string());
    ASSERT_EQ(extract_file(archive, dest), "ok") << archive;
    EXPECT_EQ(kit_list_tree(dest), t.expected(link_as_text)) << archive;
}

}  // namespace

TEST(ZipRoundTrip, info_zip_stored_best_recursive_symlinks_and_streamed) {
    REQUIRE_TOOL(zip, "zip");
    source_tree t;
    std::string in_src = "cd " + kit_quote(t.src) + " && " + kit_quote(zip) + " -q ";
    struct row {
        const char *name;
        const char *options;
        bool link_as_text;
    } rows[] = {
        {"store.zip", "-r -0", false},
        {"best.zip", "-r -9", false},
        {"fast.zip", "-r -1", false},
        {"links.zip", "-r -9 -y", true},
    };
    for (const row &r : rows) {
        std::string archive = t.dir / r.name;
        ASSERT_EQ(kit_run(in_src + r.options + " " + kit_quote(archive) + " ."), 0);
        expect_round_trip(t, archive, r.link_as_text);
    }
    // Written to a pipe, the archive cannot be patched afterwards: sizes and
    // CRCs follow each entry's data in a descriptor.
    std::string streamed = t.dir / "streamed.zip";
    ASSERT_EQ(kit_run(in_src + "-r -9 - . | cat > " + kit_quote(streamed)), 0);
    EXPECT_TRUE(uses_data_descriptors(streamed));
    expect_round_trip(t, streamed, false);
    // Input from a pipe: the entry is named "-".
    std::string piped = t.dir / "piped.zip";
    ASSERT_EQ(kit_run("cat " + kit_quote(t.src + "/text/readme.txt") + " | " + kit_quote(zip) +
                      " -q -fz- " + kit_quote(piped) + " -"),
              0);
    std::string dest = t.dir / "out-piped";
    ASSERT_EQ(extract_file(piped, dest), "ok");
    EXPECT_EQ(kit_read_text(dest + "/-"), kit_read_text(t.src + "/text/readme.txt"));
}

TEST(ZipRoundTrip, python_zipfile_every_level_zip64_records_and_streamed) {
    REQUIRE_TOOL(python, "python3");
    source_tree t;
    std::string out = t.dir / "py";
    std::string script = std::string(TOBRIN_TEST_SOURCE) + "/zipfile_archives.py";
    ASSERT_EQ(kit_run(kit_quote(python) + " " + kit_quote(script) + " " + kit_quote(t.src) + " " +
                      kit_quote(out)),
              0);
    int archives = 0;
    for (const auto &f : fs::directory_iterator(out)) {
        expect_round_trip(t, f.path().string(), false);
        archives++;
    }
    EXPECT_EQ(archives, 13);
    EXPECT_TRUE(uses_data_descriptors(out + "/python-streamed.zip"));
}

TEST(ZipRoundTrip, seven_zip_deflate_and_copy_and_refuses_deflate64) {
    REQUIRE_TOOL(sevenzip, "7zz");
    source_tree t;
    auto pack = [&](const char *name, const char *options) {
        std::string archive = t.dir / name;
        // -snl keeps links as links; without it 7-Zip stores what they point to.
        EXPECT_EQ(kit_run("cd " + kit_quote(t.src) + " && " + kit_quote(sevenzip) +
                          " a -bd -bso0 -tzip " + options + " " + kit_quote(archive) + " ."),
                  0);
        return archive;
    };
    expect_round_trip(t, pack("copy.zip", "-mm=Copy"), false);
    expect_round_trip(t, pack("deflate1.zip", "-mm=Deflate -mx=1"), false);
    expect_round_trip(t, pack("deflate9.zip", "-mm=Deflate -mx=9"), false);
    expect_round_trip(t, pack("deflate-ultra.zip", "-mm=Deflate -mx=9 -mfb=258 -mpass=15"), false);
    expect_round_trip(t, pack("links.zip", "-mm=Deflate -snl"), true);
    std::string d64 = pack("deflate64.zip", "-mm=Deflate64");
    EXPECT_EQ(extract_file(d64, t.dir / "out-d64"),
              "ZIP compression method is not supported: gfx/tiles.chr uses method 9 (only 0, stored, and 8, "
              "deflated, are read)");
}
