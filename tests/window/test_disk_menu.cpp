// The runtime menu's "Disk Drive" rows in the window of the disk build,
// driven through the QA server under SDL's dummy drivers: "Empty" ejects
// the disk, a side starts a swap that inserts it once the game runs again.
#include <gtest/gtest.h>

#include <string>

#include "qa_client.h"
#include "window_process.h"

namespace {

long side_of(const std::string &state) {
    size_t at = state.find("\"side\":");
    return at == std::string::npos ? -99 : atol(state.c_str() + at + 7);
}

TEST(DiskMenu, EmptyEjectsAndASideIsSwappedIn) {
    temp_dir dir;
    std::string exe = window_program_in(DISK_PROGRAM, dir);
    uint16_t port = free_tcp_port();
    window_process proc = window_start(
        exe, {DISK_IMAGE, "--fds-bios", DISK_BIOS, "--hidden", "--tcp", std::to_string(port)}, dummy_drivers(), dir);
    bool listening = false;
    for (int i = 0; i < 20000 && !listening && window_running(proc); i++) {
        listening = slurp(proc.out_path).find("[cyc tcp] listening") != std::string::npos;
        if (!listening) poll(nullptr, 0, 1);
    }
    ASSERT_TRUE(listening) << slurp(proc.out_path) << slurp(proc.err_path);
    connection c(port);
    auto state = [&] { return c.ask("{\"cmd\":\"state\"}"); };
    // The server answers requests for as long as they keep coming: each wait
    // leaves the window a moment for a pass.
    auto side_after_pass = [&] {
        c.has_data(1);
        return side_of(state());
    };
    // The drive holds side 0 once the BIOS has booted the disk.
    long side = -99;
    for (int i = 0; i < 20000 && side != 0; i++) side = side_after_pass();
    ASSERT_EQ(side, 0) << state();
    frame_after(c, 60);

    // Display, Graphics, Audio, System, Disk Drive; its first row.
    EXPECT_EQ(c.ask("{\"cmd\":\"menu\",\"open\":true}"), "{\"id\":0,\"ok\":true,\"open\":true}");
    for (const char *nav : {"down", "down", "down", "down", "accept"})
        EXPECT_EQ(c.ask(std::string("{\"cmd\":\"menu\",\"nav\":\"") + nav + "\"}"),
                  "{\"id\":0,\"ok\":true,\"open\":true}");
    EXPECT_NE(state().find("\"fds\":true"), std::string::npos);
    c.ask("{\"cmd\":\"menu\",\"nav\":\"left\"}");  // Disk 1 Side A -> Empty
    EXPECT_EQ(side_of(state()), -1) << "ejected";
    c.ask("{\"cmd\":\"menu\",\"nav\":\"right\"}");  // Empty -> Disk 1 Side A
    c.ask("{\"cmd\":\"menu\",\"nav\":\"right\"}");  // -> Disk 1 Side B, a swap under way
    EXPECT_EQ(side_of(state()), -1) << "the drive stays empty while the menu holds the game";
    EXPECT_EQ(c.ask("{\"cmd\":\"menu\",\"open\":false}"), "{\"id\":0,\"ok\":true,\"open\":false}");
    side = -99;
    for (int i = 0; i < 20000 && side != 1; i++) side = side_after_pass();
    EXPECT_EQ(side, 1) << "side B went in";
    EXPECT_EQ(c.ask("{\"cmd\":\"quit\"}"), "{\"id\":0,\"ok\":true}");
    EXPECT_EQ(window_wait(proc), 0) << slurp(proc.err_path);
}

}  // namespace
