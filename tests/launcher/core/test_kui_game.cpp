// The game file's identity, PLAY readiness, disc names, the password record,
// the battery-save actions and the pointer files, in scratch folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/digest.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_pointer.h"
#include "launcher/core/kui_preset.h"
#include "support/scratch.h"

namespace {

// One model serves the whole file. init_with sets it up again in place and returns a reference to
// it, so a reference taken earlier in a test shows the newest state: in VerificationAndPlay, m and
// s are the same object.
kui_model model;

void write(const std::string &path, const std::string &data) { std::ofstream(path, std::ios::binary) << data; }

// Gives the digest as text, the form in which expected_sha1 takes it and game_sha1 shows it.
// Twenty bytes make 40 hex digits, and the 41st character is the terminator.
std::string sha1_of(const std::string &data) {
    uint8_t d[20];
    sha1_digest(reinterpret_cast<const uint8_t *>(data.data()), data.size(), d);
    char hex[41];
    digest_hex(d, 20, hex);
    return hex;
}

// The working folder for one test, restored afterwards.
struct in_folder {
    char old[4096];
    // The checks are EXPECT and not ASSERT because a fatal assertion returns from the function,
    // which GoogleTest does not allow in a constructor or destructor.
    explicit in_folder(const std::string &dir) {
        EXPECT_NE(getcwd(old, sizeof old), nullptr);
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    // The working folder belongs to the whole process, so a test that did not go back would move
    // the ones after it. Locals are destroyed in reverse order: declare the guard after its
    // temp_dir, so that the folder is left before that temp_dir is destroyed.
    ~in_folder() { EXPECT_EQ(chdir(old), 0); }
};

kui_model &init_with(const kui_host_desc &d, const char *game = nullptr) {
    kui_launcher_init(&model, nullptr, &d, game);
    return model;
}

TEST(KuiGameFile, DataOffsetCases) {
    // The total is 40976 bytes: 16 of header and 40960 (40 KiB) of data. The magic takes 4 bytes,
    // so the filler is 4 shorter than the total.
    std::string ines = "NES\x1a" + std::string(40976 - 4, 'i');
    // 262656 is 256 KiB plus 512 bytes. There is no magic here, so the size alone must give the
    // 512-byte offset.
    std::string copier(262656, 'c');
    // Sixteen bytes are a header with nothing behind it. Skipping it would leave no data, so the
    // offset stays 0.
    std::string tiny = "NES\x1a" + std::string(12, 't');
    auto at = [](const std::string &s) { return image_data_offset(reinterpret_cast<const uint8_t *>(s.data()), s.size()); };
    EXPECT_EQ(at(ines), 16u);
    EXPECT_EQ(at(copier), 512u);
    EXPECT_EQ(at(tiny), 0u);
    EXPECT_EQ(at("NES\x1a" + std::string(1020, 'x')), 16u);  // the header test wins over 512

    temp_dir dir;
    write(dir / "a.nes", ines);
    const char *expect[1];
    // The digest covers only what follows the 16-byte header. expect[0] points into this string's
    // buffer, so the string must stay alive and unchanged while the descriptor is in use.
    std::string want = sha1_of(ines.substr(16));
    expect[0] = want.c_str();
    kui_host_desc d{};
    d.expected_sha1 = expect;
    d.expected_sha1_count = 1;
    kui_model &m = init_with(d, (dir / "a.nes").c_str());
    EXPECT_STREQ(m.game_name, "a.nes");
    EXPECT_STREQ(m.game_size_text, "0.04 MB (0 Mbit)");
    EXPECT_STREQ(m.game_sha1, want.c_str());
    EXPECT_TRUE(kui_game_file_verified(&m));
    EXPECT_TRUE(kui_can_play(&m));
}

TEST(KuiGameFile, FilesWithoutAnIdentity) {
    temp_dir dir;
    std::string sparse = dir / "huge.nes";
    int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Extending by ftruncate gives a size of 300 MiB without writing the data, so the test can
    // offer an oversized file cheaply.
    ASSERT_EQ(ftruncate(fd, 300ll << 20), 0);
    close(fd);
    kui_host_desc d{};
    // An expectation is needed for the PLAY check below to mean anything: with none given, an
    // unverified file does not block PLAY, as VerificationAndPlay shows.
    d.expected_crc32_given = 1;
    // /dev/zero never reaches an end of file, so code that simply read to the end would hang here
    // instead of failing.
    for (const std::string &path : {std::string("/dev/zero"), dir.path, sparse}) {
        // The model is set up afresh for each path, so a message left by the previous one cannot
        // satisfy the check.
        kui_model &m = init_with(d);
        kui_select_game_file(&m, path.c_str());
        EXPECT_STREQ(m.game_size_text, "--") << path;
        EXPECT_NE(m.game_message[0], 0) << path;
        EXPECT_FALSE(kui_can_play(&m));
    }
}

// A file the player named (on the command line) is the one shown, whatever
// a pointer file names, with what is wrong with it, and PLAY stays off.
TEST(KuiGameFile, ANamedFileIsShownWithWhatIsWrongWithIt) {
    temp_dir work, exe;
    in_folder here(work.path);
    kui_cfg_set_exe_dir(exe.path.c_str());
    write(work / "good.nes", "NES\x1a" + std::string(100, 'g'));
    // This pointer names a good game, so a launcher that fell back to it would show good.nes in
    // the rows below instead of the file that was named.
    write(exe / "rom.cfg", (work / "good.nes") + "\n");
    write(work / "notes.nes", "");
    // The link's target is its own name, so following it fails with ELOOP, whose system text the
    // expected message includes.
    ASSERT_EQ(symlink("loop.nes", (work / "loop.nes").c_str()), 0);
    make_dirs(work / "folder.nes");
    const struct {
        std::string path;
        std::string message;
    } rows[] = {
        {work / "missing.nes", "The file was not found."},
        {"/nonexistent/game.nes", "The file was not found."},
        {work / "folder.nes", "This is a folder, not a game file."},
        {work / "notes.nes", "The file is empty."},
        {work / "loop.nes", std::string("The file cannot be read: ") + strerror(ELOOP) + "."},
        {"/dev/zero", "This is not a regular file, so it cannot be a game file."},
    };
    kui_host_desc d{};
    d.expected_crc32_given = 1;
    // This flag alone decides between the two behaviours. With it a broken path is kept and
    // explained; the last check of the test clears it and gets the pointer's file for the same
    // missing path.
    d.initial_game_named = 1;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.path);
        kui_model &m = init_with(d, r.path.c_str());
        EXPECT_STREQ(m.game_path, r.path.c_str());
        EXPECT_EQ(std::string(m.game_message), r.message);
        EXPECT_FALSE(kui_can_play(&m));
    }
    // Not named by the player: the file the pointer names is taken instead.
    d.initial_game_named = 0;
    EXPECT_STREQ(init_with(d, (work / "missing.nes").c_str()).game_path, (work / "good.nes").c_str());
    // The executable folder is set without naming a model, so it outlasts the test. Clearing it
    // keeps later tests from searching this test's scratch folder.
    kui_cfg_set_exe_dir(nullptr);
}

TEST(KuiGameFile, VerificationAndPlay) {
    temp_dir dir;
    write(dir / "g.nes", "NES\x1a" + std::string(100, 'g'));
    kui_host_desc none{};
    kui_model &m = init_with(none, (dir / "g.nes").c_str());
    EXPECT_FALSE(kui_game_file_verified(&m));  // nothing to check against
    EXPECT_TRUE(kui_can_play(&m));             // and nothing blocks PLAY
    // A running job blocks PLAY by itself: the file and the descriptor are the same as one line
    // earlier, when PLAY was allowed.
    m.job_running = 1;
    EXPECT_FALSE(kui_can_play(&m));

    kui_host_desc crc{};
    crc.expected_crc32_given = 1;
    // The file is 4 + 100 = 104 bytes. The first 12 of the g's fill up the header, which leaves 88
    // for the checksum.
    const std::string data(88, 'g');  // after the 16-byte header
    crc.expected_crc32 = crc32_buffer(reinterpret_cast<const uint8_t *>(data.data()), data.size());
    EXPECT_TRUE(kui_can_play(&init_with(crc, (dir / "g.nes").c_str())));
    // One changed bit in the expected value is enough to turn PLAY off for the same file.
    crc.expected_crc32 ^= 1;
    EXPECT_FALSE(kui_can_play(&init_with(crc, (dir / "g.nes").c_str())));

    // A subchannel file without a disc keeps the game and says why.
    kui_model &s = init_with(none, (dir / "g.nes").c_str());
    // With no game marked as selected, the .SBI name, here in capitals, is still taken for a
    // subchannel file and not for a new game, so the path from the setup stays.
    s.game_selected = 0;
    kui_select_game_file(&s, "track.SBI");
    EXPECT_STREQ(s.game_path, (dir / "g.nes").c_str());
    EXPECT_STREQ(s.game_message, "Select a supported disc first, then select its matching SBI file.");
}

TEST(KuiGameFile, SiblingDiscNames) {
    char out[512];
    // The word is found whatever its case, and only the number is rewritten: "Disc" keeps its
    // capital and the folder and extension stay as they were.
    EXPECT_EQ(kui_sibling_disc_path("roms/Game (Disc 1).cue", "disc", true, 1, 2, out, sizeof out), 1);
    EXPECT_STREQ(out, "roms/Game (Disc 2).cue");
    // The number must match whole. Disc 12 starts with a 1 but is not disc 1, so no sibling is
    // made up for it.
    EXPECT_EQ(kui_sibling_disc_path("Game (Disc 12).cue", "disc", true, 1, 2, out, sizeof out), 0);
    // In this row the number follows the word directly, and the flag is false; the rows with a
    // blank between the two pass true.
    EXPECT_EQ(kui_sibling_disc_path("game_cd1.bin", "cd", false, 1, 3, out, sizeof out), 1);
    EXPECT_STREQ(out, "game_cd3.bin");
    // The result would need 16 characters and a terminator, and only 8 bytes are offered. The call
    // has to report failure and not give a shortened name.
    EXPECT_EQ(kui_sibling_disc_path("Disc 1 of Disc 1", "disc", true, 1, 2, out, 8), 0);  // would overflow
    // The folder and the last extension go and the rest is lowered, so the inner dot stays.
    kui_file_stem_lower("a/B.Game.CUE", out, sizeof out);
    EXPECT_STREQ(out, "b.game");
    // A dot at the start of the name does not begin an extension, otherwise the stem would be
    // empty.
    kui_file_stem_lower(".hidden", out, sizeof out);
    EXPECT_STREQ(out, ".hidden");
}

TEST(KuiGamePassword, SaveAndLoad) {
    temp_dir dir;
    std::string save = dir / "game.sav";
    kui_host_desc d{};
    d.password_save_path = save.c_str();
    // The record lies inside the save and not at its start. An offset other than 0 shows that the
    // writer and the loader both apply it.
    d.password_offset = 100;
    kui_model &m = init_with(d);
    struct row {
        const char *text;
        bool ok;
    } rows[] = {{"1234-5678-1234", true}, {"1234-5678-1239", false}, {"1234-5678-123", false},
                {"1234 5678\t8765 1", false}, {" 8888\n1111-2222 ", true}};
    // Blanks, tabs, line breaks and hyphens only separate. What counts is twelve digits: the
    // second row fails on its 9, the third has eleven digits and the fourth thirteen.
    for (const row &r : rows) EXPECT_EQ(kui_save_game_password(&m, r.text), r.ok) << r.text;
    // The accepted text is stored in one form, three groups of four joined by hyphens, however it
    // was typed.
    EXPECT_STREQ(m.game_password, "8888-1111-2222");
    EXPECT_EQ(slurp(save).size(), 2048u);
    // A damaged record loads as no password.
    std::string bytes = slurp(save);
    // One flipped bit inside the record, 21 bytes past its start, must be noticed on loading. The
    // model still holds the earlier password, so the load also has to clear it.
    bytes[100 + 21] ^= 1;
    write(save, bytes);
    kui_load_game_password(&m);
    EXPECT_STREQ(m.game_password, "");
}

TEST(KuiBatterySave, NothingIsLost) {
    temp_dir dir;
    std::string save = dir / "game.sav", bak = save + ".bak";
    kui_host_desc d{};
    d.battery_save_path = save.c_str();
    kui_model &m = init_with(d);

    write(save, "current");
    write(bak, "older");
    // The source is the backup itself. Its bytes must be held before the current save is copied
    // over it, or "older" would be lost; done in the right order, the two files swap contents.
    ASSERT_TRUE(kui_import_battery_save(&m, bak.c_str()));
    EXPECT_EQ(slurp(save), "older");
    EXPECT_EQ(slurp(bak), "current");
    // Importing the save onto itself must not empty it. The save stays "older", and the backup
    // step puts the same bytes into the .bak file.
    ASSERT_TRUE(kui_import_battery_save(&m, save.c_str()));
    EXPECT_EQ(slurp(save), "older");
    EXPECT_EQ(slurp(bak), "older");

    // A backup that cannot be written keeps the save.
    write(save, "keep me");
    ASSERT_EQ(remove(bak.c_str()), 0);
    // A folder in the backup's place makes writing the backup fail. Clearing must then stop before
    // it removes the save, since no other copy would exist.
    ASSERT_EQ(mkdir(bak.c_str(), 0755), 0);
    EXPECT_FALSE(kui_clear_battery_save(&m));
    EXPECT_EQ(slurp(save), "keep me");
    ASSERT_EQ(rmdir(bak.c_str()), 0);
    EXPECT_TRUE(kui_clear_battery_save(&m));
    // slurp gives the text "<missing>" for a file that does not exist, so this checks that the
    // save is gone and not just empty.
    EXPECT_EQ(slurp(save), "<missing>");
    EXPECT_EQ(slurp(bak), "keep me");

    EXPECT_TRUE(kui_copy_file(bak.c_str(), (dir / "copy").c_str()));
    EXPECT_EQ(slurp(dir / "copy"), "keep me");
    // On Linux a folder can be opened for reading and only the read fails, so the copy has to
    // check for read errors as well as for a failed open.
    EXPECT_FALSE(kui_copy_file(dir.path.c_str(), (dir / "copy2").c_str()));  // a folder reads as an error
}

TEST(KuiPointerFiles, FindingTheGame) {
    temp_dir work, exe;
    in_folder here(work.path);
    kui_cfg_set_exe_dir(exe.path.c_str());
    write(work / "game.nes", "NES\x1a" + std::string(32, 'n'));
    write(work / "other.nes", "NES\x1a" + std::string(32, 'o'));
    char out[1024];

    // False means that nothing was found to put in place of the initial path, not that there is no
    // game.
    EXPECT_FALSE(kui_cfg_find_game_path(nullptr, "game.nes", out, sizeof out));  // an existing initial path wins
    write("rom.cfg", "missing.nes\n");
    // Only the first line names the game, and its CR must go too, or the name would match no file.
    write("disc.cfg", "other.nes\r\nsecond.cue\n");
    EXPECT_TRUE(kui_cfg_find_game_path(nullptr, "nope.nes", out, sizeof out));
    EXPECT_STREQ(out, "other.nes");  // the missing file is passed over
    // The name is relative, and game.nes exists only in the working folder: a pointer beside the
    // executable is still resolved from the working folder. It is also taken ahead of disc.cfg
    // here.
    write(exe / "rom.cfg", "game.nes\n");
    EXPECT_TRUE(kui_cfg_find_game_path(nullptr, nullptr, out, sizeof out));
    EXPECT_STREQ(out, "game.nes");

    // The host's own pointer named rom.cfg in a folder: rom.cfg here is not tried.
    ASSERT_EQ(mkdir("cfg", 0755), 0);
    kui_host_desc d{};
    // The names are compared without the folder and without regard to case, so cfg/ROM.CFG stands
    // in for rom.cfg. It does not exist, so the search goes on to disc.cfg although rom.cfg names
    // a good game.
    d.rom_pointer_file = "cfg/ROM.CFG";
    remove((exe / "rom.cfg").c_str());
    write("rom.cfg", "game.nes\n");
    EXPECT_TRUE(kui_cfg_find_game_path(&d, nullptr, out, sizeof out));
    EXPECT_STREQ(out, "other.nes");

    // A first line longer than the reader takes counts as absent.
    write("disc.cfg", std::string(1030, 'x') + "\n");
    EXPECT_FALSE(kui_cfg_find_game_path(&d, nullptr, out, sizeof out));
    kui_cfg_set_exe_dir(nullptr);
}

TEST(KuiPointerFiles, PublishingTheSelection) {
    temp_dir work, exe;
    in_folder here(work.path);
    kui_cfg_set_exe_dir(exe.path.c_str());
    write("game.nes", "NES\x1a" + std::string(32, 'n'));
    write("bios.rom", "b");
    // The callback is a plain function pointer, so its lambda can capture nothing. The string it
    // fills therefore has to be static.
    static std::string told;
    kui_host_desc d{};
    d.requires_bios = 1;
    d.on_selection = [](void *, const char *game, const char *bios) { told = std::string(game) + "|" + bios; };
    kui_model &m = init_with(d, "game.nes");
    strcpy(m.settings.bios_path, "bios.rom");
    kui_cfg_publish_selection(&m);
    for (const std::string &dir : {work.path, exe.path}) {
        // The path is written just as it was selected, relative here, and the same line goes into
        // rom.cfg and disc.cfg in both folders.
        EXPECT_EQ(slurp(dir + "/rom.cfg"), "game.nes\n");
        EXPECT_EQ(slurp(dir + "/disc.cfg"), "game.nes\n");
        EXPECT_EQ(slurp(dir + "/bios.cfg"), "bios.rom\n");
    }
    EXPECT_EQ(told, "game.nes|bios.rom");

    m.settings.bios_path[0] = 0;
    // An empty path clears the selection. Publishing it removes the pointer files, so no old game
    // is found at the next start, and the callback gets empty strings.
    kui_select_game_file(&m, "");
    kui_cfg_publish_selection(&m);
    for (const std::string &dir : {work.path, exe.path})
        for (const char *name : {"/rom.cfg", "/disc.cfg", "/bios.cfg"}) EXPECT_EQ(slurp(dir + name), "<missing>");
    EXPECT_EQ(told, "|");

    // A path with a line break would name another file: it is not written.
    write("x\ny.nes", "NES\x1a" + std::string(32, 'n'));
    kui_select_game_file(&m, "x\ny.nes");
    kui_cfg_publish_selection(&m);
    EXPECT_EQ(slurp("rom.cfg"), "<missing>");

    // Without pointer files only the callback hears of it.
    m.desc.no_pointer_files = 1;
    kui_select_game_file(&m, "game.nes");
    kui_cfg_publish_selection(&m);
    EXPECT_EQ(slurp("rom.cfg"), "<missing>");
    EXPECT_EQ(told, "game.nes|");
    kui_cfg_set_exe_dir(nullptr);
}

TEST(KuiPointerFiles, PublishingADiscSet) {
    temp_dir work;
    in_folder here(work.path);
    kui_cfg_set_exe_dir(nullptr);
    write("two.cue", "disc two");
    static std::string told;
    // The rows carry default paths. Neither file exists, yet one.cue is published below because
    // nothing replaced it.
    kui_disc_row rows[] = {{1, "Disc 1", "one.cue"}, {2, "Disc 2", "two-default.cue"}};
    kui_host_desc d{};
    d.disc_set = rows;
    d.disc_count = 2;
    d.on_disc_selection = [](void *, const char *const *paths, int32_t n, const char *) {
        told = std::to_string(n) + ":" + paths[0] + "," + paths[1];
    };
    kui_model &m = init_with(d);
    kui_cfg_set_exe_dir(work.path.c_str());  // every place is this folder
    // The index counts from 0, so 1 is the second disc. Its chosen path replaces two-default.cue
    // in the file and in the callback.
    kui_set_disc_path(&m, 1, "two.cue");
    kui_cfg_publish_selection(&m);
    EXPECT_EQ(slurp("disc.cfg"), "one.cue\ntwo.cue\n");
    EXPECT_EQ(told, "2:one.cue,two.cue");
    kui_cfg_set_exe_dir(nullptr);
}

TEST(KuiPointerFiles, RecordingTheImageAtExit) {
    temp_dir work, exe;
    in_folder here(work.path);
    kui_cfg_set_exe_dir(exe.path.c_str());
    write("game.nes", "NES\x1a" + std::string(32, 'n'));
    kui_host_desc d{};
    kui_model &m = init_with(d, "game.nes");
    kui_launcher_store_settings(&m, nullptr);
    char full[1024];
    // At exit the full path is recorded, unlike the path as selected that publishing writes.
    // realpath also resolves links above the scratch folder, so the expected text must come from
    // it and not from work.path.
    ASSERT_NE(realpath("game.nes", full), nullptr);
    EXPECT_EQ(slurp("rom.cfg"), std::string(full) + "\n");
    EXPECT_EQ(slurp(exe / "rom.cfg"), std::string(full) + "\n");

    // An image that fails a given expectation is not recorded.
    remove("rom.cfg");
    d.expected_crc32_given = 1;
    kui_model &v = init_with(d, "game.nes");
    kui_launcher_store_settings(&v, nullptr);
    EXPECT_EQ(slurp("rom.cfg"), "<missing>");
    kui_cfg_set_exe_dir(nullptr);
}

}  // namespace

#include "driver/run_program.h"
#include "patch_encode.h"

namespace {

// Runs the probe as a separate program, so the tests below see only its exit status, its two
// output streams and the files it leaves.
program_result probe(const std::vector<std::string> &args, const temp_dir &scratch) {
    return run_program(std::string(TOBRIN_TEST_BIN) + "/kui_probe", args, scratch);
}

// Returns what the command printed and drops its exit status. If the command cannot be started the
// result is empty, so a caller's comparison fails and does not crash.
std::string shell(const std::string &command) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    return out;
}

TEST(KuiProbeFiles, IdentifyTheBuildsImage) {
    temp_dir scratch;
    program_result r = probe({"identify", KUI_BUILD_IMAGE}, scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    // The line break in front matters: "not verified" also ends in "verified" and would match
    // without it.
    EXPECT_NE(r.out.find("\nverified\n"), std::string::npos) << r.out;
    // tail -c +17 starts at the 17th byte, which skips the 16-byte header. sha256sum prints 64 hex
    // digits before the file name, and only those are kept.
    std::string sum = shell("tail -c +17 '" + std::string(KUI_BUILD_IMAGE) + "' | sha256sum").substr(0, 64);
    EXPECT_NE(r.out.find("sha256 = " + sum + "\n"), std::string::npos) << r.out;

    std::string image = slurp(KUI_BUILD_IMAGE);
    // One flipped bit in the middle leaves the size and the header alone, so only a check of the
    // contents can tell the two images apart.
    image[image.size() / 2] ^= 0x40;
    write(scratch / "changed.nes", image);
    r = probe({"identify", scratch / "changed.nes"}, scratch);
    EXPECT_NE(r.out.find("\nnot verified\n"), std::string::npos) << r.out;
    r = probe({"identify", "/dev/zero"}, scratch);
    EXPECT_NE(r.out.find("message = "), std::string::npos) << r.out;
}

TEST(KuiProbeFiles, PatchRefusalLeavesTheOutputAlone) {
    temp_dir scratch;
    write(scratch / "src.bin", "source bytes");
    write(scratch / "out.bin", "untouched");
    write(scratch / "bad.ips", "PATCH\x00\x00");
    program_result r = probe({"patch", scratch / "src.bin", scratch / "bad.ips", scratch / "out.bin"}, scratch);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(slurp(scratch / "out.bin"), "untouched");
    const std::string text = "source bytes";
    bytes src(text.begin(), text.end());
    bytes dst = src;
    dst[0] = 'S';
    bytes p = bps_encode(src, dst);
    write(scratch / "good.bps", std::string(p.begin(), p.end()));
    r = probe({"patch", scratch / "src.bin", scratch / "good.bps", scratch / "out.bin"}, scratch);
    // The same output file is replaced once the patch is valid, so the earlier refusal was due to
    // the patch and not to the file being there.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(scratch / "out.bin"), "Source bytes");
}

// PLAY's patch step and the MSU-1 write on this build's own image.
TEST(KuiProbeFiles, PrepareAndMsu1) {
    temp_dir scratch;
    std::string image = slurp(KUI_BUILD_IMAGE);
    bytes src(image.begin(), image.end()), dst = src;
    // Byte 20 lies behind the 16-byte header, so the change falls in the data that the digests
    // cover.
    dst[20] ^= 0xFF;
    bytes ips = ips_encode(src, dst, false);
    std::string patch = scratch / "fix.ips";
    write(patch, std::string(ips.begin(), ips.end()));
    std::string source = scratch / "roms/game.nes";
    mkdir((scratch / "roms").c_str(), 0755);
    write(source, image);
    std::string cache = scratch / "cache";
    mkdir(cache.c_str(), 0755);

    // The cache folder is given with a slash at the end here. The search for "//" below checks
    // that no second one is added when the file name is joined on.
    program_result r = probe({"prepare", "--cache", cache + "/", source, patch}, scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("patch_status = \"Patch prepared and checksum-verified.\"\n"), std::string::npos) << r.out;
    size_t at = r.out.find("cache = \"" + cache + "/");
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("//", at), std::string::npos) << r.out;
    // The text before the path, from the c of cache to the opening quote, is 9 characters long,
    // and the path runs from there to the next quote.
    std::string cached = r.out.substr(at + 9, r.out.find('"', at + 9) - at - 9);
    EXPECT_EQ(cached.substr(cached.size() - 4), ".nes");
    EXPECT_EQ(slurp(cached), std::string(dst.begin(), dst.end()));

    r = probe({"prepare", "--cache", cache, "--expect-patched", std::string(40, '0'), source, patch}, scratch);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("\"This executable was built for a different patch release.\""), std::string::npos) << r.out;
    write(scratch / "other.nes", image + "x");
    // A single added byte makes the source fail its own check, and the patch must not be applied
    // to it.
    r = probe({"prepare", "--cache", cache, scratch / "other.nes", patch}, scratch);
    EXPECT_NE(r.out.find("\"The source ROM must verify before applying a patch.\""), std::string::npos) << r.out;
    EXPECT_EQ(probe({"prepare", source, patch}, scratch).status, 2);

    write(scratch / "bad.ips", "PATCH\x00\x00");
    r = probe({"msu1", source, scratch / "bad.ips"}, scratch);
    EXPECT_EQ(r.status, 2);
    // After a patch that fails, the offer stays open, so the player can try again with another
    // one.
    EXPECT_NE(r.out.find("offer = open"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("launcher: IPS patch failed"), std::string::npos) << r.err;
    r = probe({"msu1", source, patch}, scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    // The / operator binds tighter than +, so the closing quote is part of the path literal. The
    // patched game goes beside its source, with .msu1 before the extension.
    EXPECT_NE(r.out.find("game = \"" + scratch / "roms/game.msu1.nes\""), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("launcher: wrote MSU-1 patched ROM: "), std::string::npos) << r.err;
    EXPECT_EQ(slurp(scratch / "roms/game.msu1.nes"), std::string(dst.begin(), dst.end()));
}

}  // namespace

#include "program/launcher.h"

namespace {

TEST(KuiLauncherEntry, ExpectedDigestParse) {
    uint8_t out[32] = {};
    // The 64 digits make 32 bytes, the first half in capitals and the second in small letters, so
    // both forms have to be read. Digits 20 and 21 give out[10], which is 0xAA.
    std::string hex = "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff";
    ASSERT_TRUE(cyc_launcher_parse_sha256(hex.c_str(), out));
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[10], 0xAA);
    EXPECT_EQ(out[31], 0xFF);
    std::string bad = hex;
    // Digit 40 belongs to byte 20, so twenty good bytes come before the bad one. A parser that
    // stored bytes as it went would already have overwritten the 7 in kept[0].
    bad[40] = 'g';
    uint8_t kept[32] = {7};
    EXPECT_FALSE(cyc_launcher_parse_sha256(bad.c_str(), kept));
    EXPECT_EQ(kept[0], 7);  // nothing written
    EXPECT_FALSE(cyc_launcher_parse_sha256("abc", kept));
}

}  // namespace
