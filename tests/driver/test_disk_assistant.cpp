// The disk assistant in the test's own process, with a BIOS that passes for
// the standard one: the stand-in BIOS already calls its disk-ID check from
// $E445 with the standard bytes 20 E3 E6, and four spare bytes force its
// CRC-32 to the standard BIOS's, so the built-in anchor is found and used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cartridge/cart.h"
#include "cartridge/fds.h"
#include "cartridge/fds_bios.h"
#include "cartridge/fds_fixture.h"
#include "driver/state.h"
#include "machine/machine.h"
#include "machine/ring.h"
#include "platform/digest.h"
#include "state_machine.h"
#include "support/scratch.h"

namespace {

// Four bytes at `at` chosen so that the CRC-32 of the whole buffer is
// `target`: a CRC over four bytes is a linear map of the register, undone
// byte by byte from the end.
void force_crc32(std::vector<uint8_t> &data, size_t at, uint32_t target) {
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int k = 0; k < 8; k++) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    auto back = [&](uint32_t reg, uint8_t byte) {
        uint32_t index = 0;
        while ((table[index] >> 24) != (reg >> 24)) index++;
        return ((reg ^ table[index]) << 8) | (index ^ byte);
    };
    uint32_t before = 0xFFFFFFFFu;
    for (size_t i = 0; i < at; i++) before = (before >> 8) ^ table[(before ^ data[i]) & 0xFF];
    uint32_t after = ~target;
    for (size_t i = data.size(); i > at + 4; i--) after = back(after, data[i - 1]);
    for (int i = 0; i < 4; i++) after = back(after, 0);
    const uint32_t word = before ^ after;
    for (int i = 0; i < 4; i++) data[at + i] = (uint8_t)(word >> (8 * i));
}

TEST(DiskAssistantBuiltIn, the_standard_anchor_swaps_to_the_side_asked_for) {
    temp_dir dir;
    std::vector<uint8_t> bios = state_read_image(DISK_BIOS);
    const std::vector<uint8_t> image = state_read_image(DISK_SWAP_IMAGE);
    ASSERT_EQ(bios.size(), 8192u);
    ASSERT_EQ(bios[0x445], 0x20);
    ASSERT_EQ(bios[0x446], 0xE3);
    ASSERT_EQ(bios[0x447], 0xE6);
    ASSERT_EQ(bios[0x1FF0], 0xFF) << "spare bytes before the vectors";
    force_crc32(bios, 0x1FF0, cyc_fds_bios_standard_crc32);
    ASSERT_EQ(crc32_buffer(bios.data(), bios.size()), cyc_fds_bios_standard_crc32);
    const std::string path = dir / "bios.bin";
    put_file(path, std::string(bios.begin(), bios.end()));

    cyc_machine_reset_state();
    ASSERT_TRUE(cyc_machine_load_fds(bios.data(), bios.size(), image.data(), image.size(), nullptr));
    cyc_fds_hle_sources &s = cyc_fds_hle_settings;
    memset(&s, 0xFF, sizeof s.layers);
    s.layers[CYC_FDS_HLE_CLI][0] = 1;
    s.disk_program = 1;
    s.anchor_known = cyc_fds_hle_find_anchor(path.c_str(), cyc_fds_bios_standard_crc32, &s.anchor, &s.id_pointer);
    EXPECT_TRUE(s.anchor_known);
    EXPECT_EQ(s.anchor, 0xE445);
    EXPECT_EQ(s.id_pointer, 0);
    s.side_count = cyc_fds_side_count();
    s.readable_sides = 2;
    cyc_fds_hle_apply_options(false);
    EXPECT_STREQ(cyc_fds_hle_status_text(), "HLE SWAP");
    cyc_machine_power_on(0);
    cyc_machine_cpu_power_on();
    for (int f = 0; f < 250; f++) cyc_machine_run_frame();
    std::vector<uint32_t> codes;
    for (const cyc_ring_entry &e : test_ring_events(CYC_EV_FDS_HLE)) codes.push_back(e.a);
    const std::vector<uint32_t> expected = {1, 2, 3, 7, 8, 2};
    ASSERT_GE(codes.size(), expected.size());
    EXPECT_EQ(std::vector<uint32_t>(codes.begin(), codes.begin() + 6), expected);
    EXPECT_EQ(cyc_fds_current_side(), 1);
    cyc_fds_hle_status status;
    cyc_fds_hle_get_status(&status);
    EXPECT_EQ(status.swaps, 1);

    // An ID of all $FF with the drive empty: several sides match, no swap.
    cyc_fds_hle_cancel_swap();
    ASSERT_TRUE(cyc_fds_eject());
    uint8_t *ram = cyc_machine_ram();
    ram[0] = 0x00;
    ram[1] = 0x03;
    memset(ram + 0x300, 0xFF, 10);
    cyc_fds_hle_id_request();
    const std::vector<cyc_ring_entry> last = test_ring_events(CYC_EV_FDS_HLE);
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back().a, 4u);
    EXPECT_EQ(last.back().b, 3u) << "both sides";
    EXPECT_EQ(cyc_fds_hle.swap_state, 0);

    // Auto swap turned off between the eject and the insert puts the side in
    // at once.
    cyc_machine_reset_state();
    ASSERT_TRUE(cyc_machine_load_fds(bios.data(), bios.size(), image.data(), image.size(), nullptr));
    cyc_fds_hle_apply_options(false);
    cyc_machine_power_on(0);
    cyc_machine_cpu_power_on();
    for (int f = 0; f < 250 && cyc_fds_hle.swap_state != 2; f++) cyc_machine_run_frame();
    ASSERT_EQ(cyc_fds_hle.swap_state, 2);
    EXPECT_EQ(cyc_fds_current_side(), -1);
    s.layers[CYC_FDS_HLE_CLI][0] = 0;
    cyc_fds_hle_apply_options(false);
    EXPECT_EQ(cyc_fds_current_side(), 1);
    EXPECT_EQ(cyc_fds_hle.swap_state, 0);
    s.layers[CYC_FDS_HLE_CLI][0] = -1;
    cyc_fds_hle_apply_options(false);
    cyc_cart_unload();
    cyc_fds_unload();
}

// A snapshot of a disk program carries the drive's block and the
// assistant's: taken while the assistant waits to insert, restored after
// the insert, the machine is as it was.
TEST(DiskAssistantBuiltIn, a_snapshot_puts_the_drive_and_the_assistant_back) {
    const std::vector<uint8_t> bios = state_read_image(DISK_BIOS);
    const std::vector<uint8_t> image = state_read_image(DISK_SWAP_IMAGE);
    cyc_machine_reset_state();
    ASSERT_TRUE(cyc_machine_load_fds(bios.data(), bios.size(), image.data(), image.size(), nullptr));
    cyc_state_use_disk_system();
    cyc_fds_hle_sources &s = cyc_fds_hle_settings;
    memset(&s, 0xFF, sizeof s.layers);
    s.layers[CYC_FDS_HLE_CLI][0] = 1;
    s.disk_program = s.anchor_known = 1;
    s.anchor = 0xE445;
    s.id_pointer = 0;
    s.side_count = s.readable_sides = 2;
    cyc_fds_hle_apply_options(false);
    cyc_machine_power_on(0);
    cyc_machine_cpu_power_on();
    for (int f = 0; f < 250 && cyc_fds_hle.swap_state != 2; f++) cyc_machine_run_frame();
    ASSERT_EQ(cyc_fds_hle.swap_state, 2);
    cyc_state_snapshot *snap = cyc_state_snapshot_new();
    ASSERT_NE(snap, nullptr);
    cyc_state_snapshot_take(snap);
    const std::vector<uint8_t> before = state_machine_bytes(false);
    cyc_fds_hle_state hle = cyc_fds_hle;
    cyc_fds_drive_block drive;
    cyc_fds_drive_block_save(&drive);
    for (int f = 0; f < 10; f++) cyc_machine_run_frame();
    EXPECT_EQ(cyc_fds_current_side(), 1);
    cyc_state_snapshot_restore(snap);
    EXPECT_EQ(cyc_fds_current_side(), -1);
    EXPECT_EQ(memcmp(&hle, &cyc_fds_hle, sizeof hle), 0);
    cyc_fds_drive_block now;
    cyc_fds_drive_block_save(&now);
    EXPECT_EQ(memcmp(&drive, &now, sizeof now), 0);
    EXPECT_EQ(state_first_difference(before, state_machine_bytes(false)), -1);
    cyc_state_snapshot_free(snap);
    s.layers[CYC_FDS_HLE_CLI][0] = -1;
    cyc_fds_hle_apply_options(false);
    cyc_state_set_disk_ops(nullptr);
    cyc_cart_unload();
    cyc_fds_unload();
}

}  // namespace
