// The disk system BIOS check and the choice among the places that name it.
#include "cartridge/fds_bios.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "platform/digest.h"
#include "support/scratch.h"

namespace {

// Binary mode keeps the bytes exactly as given, which the size and CRC checks depend on. The
// function returns void because ASSERT_NE leaves by a plain return; that ends this helper, not the
// calling test.
void put(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

void put_text(const std::string &path, const std::string &text) {
    put(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// A stand-in BIOS: 8 KB of a pattern, not the real file.
std::vector<uint8_t> fake_bios(size_t size = 8192) {
    // A byte depends on its index alone, so a longer pattern begins with the bytes of a shorter
    // one. The test with one byte too many relies on this.
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; i++) v[i] = (uint8_t)(i * 13 + 5);
    return v;
}

// n may be smaller than the vector, to get the CRC of its beginning, but must not exceed its size.
uint32_t crc_of(const std::vector<uint8_t> &v, size_t n) { return crc32_buffer(v.data(), n); }

// Eight upper-case digits with leading zeros match the form used in the messages. Side files need
// the 0x added by the caller.
std::string hex(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "%08X", v);
    return b;
}

// The base starts zeroed, so freeing is possible even if no check ran. The destructor releases the
// data on every way out of a test, including an early return from a failed ASSERT.
struct result : cyc_fds_bios_check_result {
    result() : cyc_fds_bios_check_result{} {}
    ~result() { cyc_fds_bios_result_free(this); }
};

}  // namespace

TEST(FdsBiosCheck, a_side_toml_names_the_expected_file) {
    temp_dir d;
    std::vector<uint8_t> bios = fake_bios();
    std::string path = d / "disksys.rom";
    put(path, bios);
    const std::string crc = hex(crc_of(bios, 8192));

    result r;
    // There is no side file yet and the fixed CRC is 0, so the built-in expectation applies and
    // the pattern fails it. The check returns 0 for a match, 1 for a file it cannot read and 2 for
    // one with the wrong content.
    EXPECT_EQ(cyc_fds_bios_check(path.c_str(), 0, true, &r), 2);
    EXPECT_EQ(std::string(r.message),
              "Not the FDS BIOS: 8192 bytes, CRC " + crc + " (expected 8192 bytes, CRC 5E607DCF)");
    // The data was asked for, yet a refused file hands none over.
    EXPECT_EQ(r.data, nullptr);

    // The value may be bare or quoted, and the line may be indented; the comment line written
    // before it must be skipped.
    const char *forms[] = {"crc32 = 0x%s\n", "  crc32 = \"0x%s\"\n"};
    for (const char *form : forms) {
        char line[64];
        snprintf(line, sizeof line, form, crc.c_str());
        put_text(d / "disksys.toml", std::string("# beside the BIOS\n") + line);
        // A new result for each form keeps the data of the last round from passing for this one's.
        result ok;
        EXPECT_EQ(cyc_fds_bios_check(path.c_str(), 0, true, &ok), 0) << form;
        EXPECT_EQ(std::string(ok.message), "FDS BIOS OK (CRC " + crc + ")");
        ASSERT_NE(ok.data, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(ok.data, ok.data + 8192), bios);
        EXPECT_EQ(ok.size, 8192u);
    }

    // Without asking for the data none is handed over.
    result no_data;
    EXPECT_EQ(cyc_fds_bios_check(path.c_str(), 0, false, &no_data), 0);
    EXPECT_EQ(no_data.data, nullptr);

    // A build's fixed CRC wins over the side file.
    result fixed;
    // The side file still holds the matching CRC from the loop, so the refusal can come from the
    // fixed value alone.
    EXPECT_EQ(cyc_fds_bios_check(path.c_str(), 0x12345678, false, &fixed), 2);
    EXPECT_EQ(fixed.expected_crc32, 0x12345678u);

    // A side file may also change the size, which no real BIOS then meets.
    put_text(d / "disksys.toml", "crc32 = 0x" + crc + "\nsize = 4096\n");
    result small;
    // The CRC in the side file is still that of the whole file, so here the size decides: 8192
    // bytes against 4096.
    EXPECT_EQ(cyc_fds_bios_check(path.c_str(), 0, false, &small), 2);
    EXPECT_EQ(small.expected_size, 4096u);
}

TEST(FdsBiosCheck, one_byte_too_long_is_not_the_bios) {
    temp_dir d;
    std::vector<uint8_t> bios = fake_bios(8193);
    std::string path = d / "long.bin";
    put(path, bios);
    // The side file gives the CRC of the first 8192 bytes. A check that stopped reading there
    // would accept the file and never notice the extra byte.
    put_text(d / "long.toml", "crc32 = 0x" + hex(crc_of(bios, 8192)) + "\n");
    result r;
    EXPECT_EQ(cyc_fds_bios_check(path.c_str(), 0, true, &r), 2);
    EXPECT_EQ(r.size, 8193u);
    // The reported CRC covers all 8193 bytes, while the expected size stays at 8192 because the
    // side file names none.
    EXPECT_EQ(std::string(r.message), "Not the FDS BIOS: 8193 bytes, CRC " + hex(crc_of(bios, 8193)) +
                                          " (expected 8192 bytes, CRC " + hex(crc_of(bios, 8192)) + ")");
    EXPECT_EQ(r.data, nullptr);
}

TEST(FdsBiosCheck, unreadable_files_and_side_file_names) {
    temp_dir d;
    result r;
    EXPECT_EQ(cyc_fds_bios_check("", 0, false, &r), 1);
    EXPECT_STREQ(r.message, "Cannot read (no file)");
    std::string missing = d / "missing.rom";
    EXPECT_EQ(cyc_fds_bios_check(missing.c_str(), 0, false, &r), 1);
    EXPECT_EQ(std::string(r.message), "Cannot read " + missing);
    // Some systems let a directory be opened for reading and fail at the read itself; either way
    // the answer must be 1.
    EXPECT_EQ(cyc_fds_bios_check(d.path.c_str(), 0, false, &r), 1);

    // A dot in a folder name is no extension: the side file is "<name>.toml".
    std::string folder = d / "v1.2";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    std::vector<uint8_t> bios = fake_bios();
    put(folder + "/bios", bios);
    put_text(folder + "/bios.toml", "crc32 = 0x" + hex(crc_of(bios, 8192)) + "\n");
    // Cutting at the last dot of the whole path would look for v1.toml beside the folder. The
    // right CRC would then go unseen and the pattern would be refused with 2.
    EXPECT_EQ(cyc_fds_bios_check((folder + "/bios").c_str(), 0, false, &r), 0);
}

TEST(FdsBiosChoice, candidates_in_order_and_their_messages) {
    temp_dir d;
    std::vector<uint8_t> bios = fake_bios();
    const std::string crc = hex(crc_of(bios, 8192));
    std::string good = d / "good.rom", wrong = d / "wrong.rom", gone = d / "gone.rom";
    put(good, bios);
    put_text(d / "good.toml", "crc32 = 0x" + crc + "\n");
    // The wrong file gets no side file, so it is measured against the built-in size and CRC. The
    // gone file is never created.
    put(wrong, fake_bios(100));
    const char *none = nullptr;

    // The three paths stand in order of precedence, followed by the expected code, message and
    // source.
    struct row {
        const char *name;
        const char *fds_bios, *config, *game_toml;
        int code;
        std::string message;
        const char *source;
    };
    // A path from --fds-bios settles the choice even when it cannot be read. A config.ini path
    // gives way to the next place if its file is gone, but a file that is there with the wrong
    // content ends the search. Null and an empty string both count as not set.
    const row rows[] = {
        {"--fds-bios missing wins over a good config.ini", gone.c_str(), good.c_str(), none, 1,
         "Cannot read --fds-bios " + gone, "--fds-bios"},
        {"--fds-bios good", good.c_str(), none, none, 0,
         "FDS BIOS OK (CRC " + crc + "), from --fds-bios", "--fds-bios"},
        {"config.ini good", none, good.c_str(), none, 0, "FDS BIOS OK (CRC " + crc + ")",
         "config.ini [FDS] Bios"},
        {"config.ini gone, game.toml good", none, gone.c_str(), good.c_str(), 0,
         "The selected file is gone; FDS BIOS OK (CRC " + crc + "), from game.toml [fds] bios",
         "game.toml [fds] bios"},
        {"config.ini wrong ends the choice", none, wrong.c_str(), good.c_str(), 2,
         "Not the FDS BIOS: 100 bytes, CRC " + hex(crc_of(fake_bios(100), 100)) +
             " (expected 8192 bytes, CRC 5E607DCF)",
         "config.ini [FDS] Bios"},
        {"config.ini gone, nothing else", none, gone.c_str(), "", 1,
         "The selected file is gone. No FDS BIOS selected", nullptr},
        {"nothing selected", "", "", none, 1, "No FDS BIOS selected", nullptr},
    };
    for (const row &r : rows) {
        result res;
        // The fixed CRC is 0, so the side file beside the good BIOS decides.
        EXPECT_EQ(cyc_fds_bios_choose(r.fds_bios, r.config, r.game_toml, 0, true, &res), r.code)
            << r.name;
        EXPECT_EQ(std::string(res.message), r.message) << r.name;
        // EXPECT_STREQ takes two null pointers as equal, which covers the rows where no place was
        // chosen.
        EXPECT_STREQ(res.source, r.source) << r.name;
        EXPECT_EQ(res.data != nullptr, r.code == 0) << r.name;
    }
}
