// BIOS selection against a fake check callback.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "launcher/core/kui_bios.h"
#include "launcher/core/kui_model.h"
#include "support/scratch.h"

namespace {

kui_model model;

struct fake_check {
    static int calls;
    static std::string last_game;
    // "good" files are known, "retail" ones need a rebuild, "quiet" ones are
    // refused without a reason, anything else is refused with one; an empty
    // path is the build's own BIOS.
    static int check(void *, const char *path, const char *game, kui_bios_info *out) {
        ++calls;
        last_game = game;
        std::string p = path;
        if (p.empty()) {
            out->built_in = 1;
            return 1;
        }
        if (p.find("good") != std::string::npos) {
            out->known = 1;
            snprintf(out->message, sizeof out->message, "Standard BIOS.");
        } else if (p.find("retail") != std::string::npos) {
            out->needs_rebuild = 1;
        } else if (p.find("quiet") == std::string::npos) {
            snprintf(out->message, sizeof out->message, "Wrong checksum.");
        }
        return 1;
    }
};
int fake_check::calls;
std::string fake_check::last_game;

kui_model &with_check(bool setup_open = false) {
    kui_host_desc d{};
    d.requires_bios = 1;
    d.no_pointer_files = 1;
    d.bios_word = "FDS BIOS";
    d.bios_check_ex = fake_check::check;
    kui_launcher_init(&model, nullptr, &d, nullptr);
    model.setup_open = setup_open;
    fake_check::calls = 0;
    return model;
}

TEST(KuiBios, PickingFiles) {
    kui_model &m = with_check();
    EXPECT_TRUE(m.bios_verified);  // the build's own
    EXPECT_TRUE(m.bios_built_in);
    EXPECT_FALSE(kui_system_section_visible(&m));
    EXPECT_EQ(fake_check::last_game, "");

    kui_select_bios(&m, "/bios/good.rom");
    EXPECT_STREQ(m.settings.bios_path, "/bios/good.rom");
    EXPECT_TRUE(m.bios_verified);
    EXPECT_STREQ(m.bios_message, "Standard BIOS.");
    int calls = fake_check::calls;
    kui_select_bios(&m, "/bios/good.rom");  // the same path twice asks once
    EXPECT_EQ(fake_check::calls, calls);

    kui_select_bios(&m, "/bios/bad.rom");
    EXPECT_STREQ(m.settings.bios_path, "/bios/good.rom");
    EXPECT_STREQ(m.bios_message, "Wrong checksum.");
    EXPECT_TRUE(m.bios_refused);
    kui_select_bios(&m, "/bios/quiet.rom");
    EXPECT_STREQ(m.bios_message, "That file is not a usable BIOS.");

    // Case matters on this file system: another name is another file.
    kui_select_bios(&m, "/bios/GOOD.rom");
    EXPECT_STREQ(m.bios_message, "Wrong checksum.");
}

TEST(KuiBios, RetailBiosNeedsARebuild) {
    kui_model &m = with_check();
    kui_select_bios(&m, "/bios/good.rom");
    kui_select_bios(&m, "/bios/retail.rom");
    EXPECT_TRUE(m.bios_switch_open);
    EXPECT_STREQ(m.bios_pending_path, "/bios/retail.rom");
    EXPECT_STREQ(m.bios_message, "This retail BIOS is not compiled into the current build. Generate & rebuild "
                                 "to add it (or Use OpenBIOS).");
    m.rebuild_queued = 1;
    kui_bios_switch_cancel(&m);
    EXPECT_FALSE(m.bios_switch_open);
    EXPECT_TRUE(m.setup_open);
    EXPECT_STREQ(m.settings.bios_path, "/bios/good.rom");

    // With the set-up open the change is taken at once, pending.
    kui_select_bios(&m, "/bios/retail.rom");
    EXPECT_TRUE(m.bios_change_pending);
    EXPECT_STREQ(m.settings.bios_path, "/bios/retail.rom");
    EXPECT_STREQ(m.bios_previous_path, "/bios/good.rom");
    kui_bios_revert_pending(&m);
    EXPECT_STREQ(m.settings.bios_path, "/bios/good.rom");
    EXPECT_FALSE(m.bios_change_pending);
}

TEST(KuiBios, WithoutACheck) {
    temp_dir dir;
    kui_host_desc d{};
    d.requires_bios = 1;
    d.no_pointer_files = 1;
    kui_launcher_init(&model, nullptr, &d, nullptr);
    EXPECT_TRUE(model.bios_verified);
    EXPECT_STREQ(model.bios_message, "Using OpenBIOS.");
    kui_select_bios(&model, (dir / "missing.rom").c_str());
    EXPECT_FALSE(model.bios_verified);
    EXPECT_STREQ(model.bios_message, "BIOS file not found.");
    EXPECT_TRUE(kui_bios_missing(&model));
    std::ofstream(dir / "here.rom") << "x";
    kui_select_bios(&model, (dir / "here.rom").c_str());
    EXPECT_TRUE(model.bios_verified);
    kui_host_desc none{};
    kui_launcher_init(&model, nullptr, &none, nullptr);
    EXPECT_TRUE(model.bios_verified);  // nothing required
    for (void (*op)(kui_model *) : {kui_bios_revert_pending, kui_open_bios_not_ready, kui_close_bios_not_ready,
                                    kui_bios_not_ready_use_openbios, kui_bios_switch_cancel, kui_bios_check})
        op(nullptr);
    kui_select_bios(nullptr, "x");
    EXPECT_FALSE(kui_bios_missing(nullptr));
}

}  // namespace

#include "platform/digest.h"
#include "driver/run_program.h"
#include "program/launcher.h"

namespace {

// A one-side disk image in the fwNES layout.
std::string disk_image() {
    std::string side(65500, '\0');
    const char info[] = "\x01*NINTENDO-HVC*";
    memcpy(&side[0], info, 15);
    return std::string("FDS\x1a\x01", 5) + std::string(11, '\0') + side;
}

std::string probe_bios(const std::vector<std::string> &args, const temp_dir &scratch) {
    program_result r = run_program(std::string(TOBRIN_TEST_BIN) + "/kui_probe", args, scratch);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(KuiBios, TheDiskSystemCheck) {
    temp_dir dir;
    // A cartridge on a build that fixes no BIOS needs none: SYSTEM is hidden.
    std::string out = probe_bios({"bios", KUI_BUILD_IMAGE}, dir);
    EXPECT_NE(out.find("verified = 1\nbuilt_in = 1\nsystem_section = 0\n"), std::string::npos) << out;

    std::ofstream(dir / "game.fds", std::ios::binary) << disk_image();
    std::string bios(8192, '\0');
    for (size_t i = 0; i < bios.size(); ++i) bios[i] = char(i * 7);
    std::ofstream(dir / "stand-in.rom", std::ios::binary) << bios;
    uint32_t crc = crc32_buffer(reinterpret_cast<const uint8_t *>(bios.data()), bios.size());
    char toml[64];
    snprintf(toml, sizeof toml, "crc32 = 0x%08x\nsize = 8192\n", crc);
    std::ofstream(dir / "stand-in.toml") << toml;
    out = probe_bios({"bios", "--bios", dir / "stand-in.rom", dir / "game.fds"}, dir);
    EXPECT_NE(out.find("verified = 1\nbuilt_in = 0\nsystem_section = 1\n"), std::string::npos) << out;

    std::ofstream(dir / "wrong.rom", std::ios::binary) << std::string(8192, 'w');
    out = probe_bios({"bios", "--bios", dir / "wrong.rom", dir / "game.fds"}, dir);
    EXPECT_NE(out.find("verified = 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("message = \"Not the"), std::string::npos) << out;

    // No request, no answer.
    kui_bios_info info;
    EXPECT_EQ(cyc_launcher_check_fds_bios(nullptr, "", "", &info), 0);
}

}  // namespace
