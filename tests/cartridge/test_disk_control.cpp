// The disk button's controller on a fake drive with an injected millisecond
// clock, its status texts, the disk-control section, and the assistant's
// word lists and settings layers.
#include <gtest/gtest.h>

#include <string>

#include "cartridge/disk_control.h"
#include "cartridge/fds.h"

namespace {

struct fake_drive {
    // Sides are numbered from 0, two to a disk: 0 is disk 1 side A, 3 is disk 2 side B.
    int32_t side = 0;  // -1 empty
    int32_t count = 2;
    bool motor = false;
    bool writing = false;
    int ejects = 0, inserts = 0;
    const char *save = "";
};

// ops.user comes back to each callback as u, so the lambdas need no captures and convert to plain
// function pointers. The drive has to outlive the controller that uses these ops.
cyc_disk_swap_ops fake_ops(fake_drive *d) {
    cyc_disk_swap_ops ops = {};
    ops.user = d;
    ops.current_side = [](void *u) { return static_cast<fake_drive *>(u)->side; };
    ops.side_count = [](void *u) { return static_cast<fake_drive *>(u)->count; };
    ops.eject = [](void *u) {
        fake_drive *d = static_cast<fake_drive *>(u);
        if (d->side < 0) return false;
        d->side = -1;
        d->ejects++;
        return true;
    };
    ops.insert = [](void *u, int32_t side) {
        fake_drive *d = static_cast<fake_drive *>(u);
        // Refuses a side while another is in, so a controller that skipped the eject would leave
        // the old side in place and fail the checks.
        if (d->side >= 0 || side < 0 || side >= d->count) return false;
        d->side = side;
        d->inserts++;
        return true;
    };
    ops.motor_on = [](void *u) { return static_cast<fake_drive *>(u)->motor; };
    ops.writing = [](void *u) { return static_cast<fake_drive *>(u)->writing; };
    ops.save_text = [](void *u) { return static_cast<fake_drive *>(u)->save; };
    return ops;
}

// Steps frames [from, to) at 60 frames a second.
void run(cyc_disk_swap_controller *c, int32_t from, int32_t to) {
    // The clock is derived from the frame number, so steps agree with the presses: frame 234 is
    // 234 * 1000 / 60 = 3900 ms. The frame `to` itself isn't stepped, so the next call starts from
    // it.
    for (int32_t f = from; f < to; f++) cyc_disk_swap_step(c, (uint64_t)f * 1000 / 60, f);
}

TEST(DiskSwap, a_peek_then_a_swap_that_inserts_30_frames_later) {
    fake_drive d;
    cyc_disk_swap_controller c;
    const cyc_disk_swap_ops ops = fake_ops(&d);
    cyc_disk_swap_init(&c, &ops);
    EXPECT_EQ(cyc_disk_swap_press(&c, 1000, 60), CYC_DISK_PRESS_PEEK);
    EXPECT_EQ(d.side, 0) << "a peek changes nothing";
    // 2900 ms after the peek the window is still open, so this press acts. The eject is immediate
    // and the insert is due at frame 234 + 30 = 264, the one frame the second run steps.
    EXPECT_EQ(cyc_disk_swap_press(&c, 3900, 234), CYC_DISK_PRESS_SWAP);
    EXPECT_EQ(d.side, -1);
    run(&c, 234, 264);
    EXPECT_EQ(d.side, -1);
    run(&c, 264, 265);
    EXPECT_EQ(d.side, 1);
    // A press after the window closed is a peek again.
    EXPECT_EQ(cyc_disk_swap_press(&c, 20000, 1200), CYC_DISK_PRESS_PEEK);
}

TEST(DiskSwap, three_quick_presses_move_the_target_on) {
    fake_drive d;
    d.count = 4;
    cyc_disk_swap_controller c;
    const cyc_disk_swap_ops ops = fake_ops(&d);
    cyc_disk_swap_init(&c, &ops);
    EXPECT_EQ(cyc_disk_swap_press(&c, 0, 0), CYC_DISK_PRESS_PEEK);
    EXPECT_EQ(cyc_disk_swap_press(&c, 500, 30), CYC_DISK_PRESS_SWAP);
    // Moves the target from side 1 to 2 and starts the 30 frames again, so the insert is due at
    // frame 90 and not at 60. It still counts as one swap, since the drive is already empty.
    EXPECT_EQ(cyc_disk_swap_press(&c, 1000, 60), CYC_DISK_PRESS_NEXT);
    EXPECT_EQ(c.target, 2);
    run(&c, 30, 90);
    EXPECT_EQ(d.side, -1);
    run(&c, 90, 91);
    EXPECT_EQ(d.side, 2) << "30 frames after the third press";
    EXPECT_EQ(c.swaps, 1);
    EXPECT_EQ(c.inserts, 1);
}

TEST(DiskSwap, a_press_during_a_write_waits_for_it) {
    fake_drive d;
    d.writing = d.motor = true;
    d.save = "UNSAVED";
    cyc_disk_swap_controller c;
    const cyc_disk_swap_ops ops = fake_ops(&d);
    cyc_disk_swap_init(&c, &ops);
    cyc_disk_swap_press(&c, 0, 0);
    EXPECT_EQ(cyc_disk_swap_press(&c, 100, 6), CYC_DISK_PRESS_SWAP);
    EXPECT_EQ(d.side, 0);
    cyc_disk_swap_status s;
    EXPECT_TRUE(cyc_disk_swap_get_status(&c, 9000, &s)) << "the wait keeps the window open";
    char title[64], body[160];
    cyc_disk_swap_status_text(&s, nullptr, title, sizeof title, body, sizeof body);
    EXPECT_STREQ(title, "DISK 1 SIDE A");
    EXPECT_STREQ(body, "WAITING FOR THE DISK WRITE\nTHEN SWAPPING TO DISK 1 SIDE B\nSAVE: UNSAVED\nDISK AGAIN: DISK 1 SIDE A");
    run(&c, 6, 100);
    EXPECT_EQ(d.side, 0) << "still writing";
    d.writing = false;
    // The first step after the write ends does the eject that was held back, and the 30 frames
    // count from here: 100 + 30 = 130.
    run(&c, 100, 101);
    EXPECT_EQ(d.side, -1);
    run(&c, 101, 130);
    EXPECT_EQ(d.side, -1);
    run(&c, 130, 131);
    EXPECT_EQ(d.side, 1);
}

TEST(DiskSwap, status_texts) {
    fake_drive d;
    d.count = 1;
    cyc_disk_swap_controller c;
    const cyc_disk_swap_ops ops = fake_ops(&d);
    cyc_disk_swap_init(&c, &ops);
    cyc_disk_swap_status s;
    cyc_disk_swap_get_status(&c, 0, &s);
    char title[64], body[160];
    // With a single side the next side is the current one, hence REINSERT. No button name is
    // passed, so the text says DISK; further down it is given as SELECT.
    cyc_disk_swap_status_text(&s, nullptr, title, sizeof title, body, sizeof body);
    EXPECT_STREQ(title, "DISK 1 SIDE A");
    EXPECT_STREQ(body, "MOTOR OFF\nDISK AGAIN: REINSERT DISK 1 SIDE A");
    d.side = -1;
    d.count = 4;
    cyc_disk_swap_get_status(&c, 0, &s);
    cyc_disk_swap_status_text(&s, "SELECT", title, sizeof title, body, sizeof body);
    EXPECT_STREQ(title, "DRIVE EMPTY");
    EXPECT_STREQ(body, "NO DISK IN THE DRIVE\nSELECT AGAIN: DISK 1 SIDE B");
    // Cut to the buffer.
    cyc_disk_swap_status_text(&s, nullptr, title, 6, body, 10);
    EXPECT_STREQ(title, "DRIVE");
    EXPECT_STREQ(body, "NO DISK I");
    char label[24];
    cyc_disk_side_label(label, sizeof label, 3);
    EXPECT_STREQ(label, "DISK 2 SIDE B");
}

TEST(DiskSwap, select_results) {
    fake_drive d;
    d.count = 3;
    cyc_disk_swap_controller c;
    const cyc_disk_swap_ops ops = fake_ops(&d);
    cyc_disk_swap_init(&c, &ops);
    // Result codes: 0 for a side that doesn't exist, 1 for the side already in, 2 for a swap
    // begun, 3 for a new target while one is pending, 4 for an insert into an empty drive.
    EXPECT_EQ(cyc_disk_swap_select(&c, 0, 0, 3), 0);
    EXPECT_EQ(cyc_disk_swap_select(&c, 0, 0, 0), 1);
    EXPECT_EQ(cyc_disk_swap_select(&c, 0, 0, 2), 2);
    EXPECT_EQ(cyc_disk_swap_select(&c, 0, 5, 1), 3);
    run(&c, 5, 36);
    EXPECT_EQ(d.side, 1);
    // Emptied without telling the controller, so no swap is pending when the next select comes.
    d.side = -1;
    EXPECT_EQ(cyc_disk_swap_select(&c, 0, 40, 2), 4);
    run(&c, 40, 71);
    EXPECT_EQ(d.side, 2);
}

TEST(DiskControlSection, forty_bytes_of_version_one) {
    uint8_t chunk[41] = {};
    ASSERT_EQ(cyc_disk_ctl_state_save(chunk, sizeof chunk), 40u);
    EXPECT_EQ(cyc_disk_ctl_state_save(nullptr, 0), 40u);
    EXPECT_TRUE(cyc_disk_ctl_state_load(chunk, 40, false));
    EXPECT_FALSE(cyc_disk_ctl_state_load(chunk, 41, false));
    uint8_t v2[40];
    memcpy(v2, chunk, 40);
    v2[0] = 2;
    EXPECT_FALSE(cyc_disk_ctl_state_load(v2, 40, false));
    memcpy(v2, chunk, 40);
    // Byte 15 is the top byte of a little-endian number, so 0x80 sets its sign bit. The copy above
    // restores version 1, so this byte alone causes the refusal.
    v2[15] = 0x80;  // a negative frame
    EXPECT_FALSE(cyc_disk_ctl_state_load(v2, 40, false));
}

TEST(DiskAssistantWords, word_lists) {
    struct word_case {
        const char *text;
        // -1 means the text says nothing about the setting, 0 is off, 1 is on. Words apply from
        // left to right, so in "all, no-fast-load" the second word takes back half of the first.
        int8_t swap, fast;
        const char *failing;  // null: accepted
    };
    const word_case cases[] = {
        {nullptr, -1, -1, nullptr},
        {"", -1, -1, nullptr},
        {"auto_swap+FAST-LOAD", 1, 1, nullptr},
        {"all, no-fast-load", 1, 0, nullptr},
        {"off", 0, 0, nullptr},
        {"none\tfast-load", 0, 1, nullptr},
        {"on,,no_auto_swap", 0, 1, nullptr},
        {"fast-load", -1, 1, nullptr},
        {"auto-swap, fastload", -1, -1, "fastload"},
    };
    for (const word_case &c : cases) {
        int8_t pair[2];
        const char *failing = nullptr;
        const bool ok = cyc_fds_hle_parse_words(c.text, pair, &failing);
        EXPECT_EQ(ok, c.failing == nullptr) << (c.text ? c.text : "(null)");
        if (ok) {
            EXPECT_EQ(pair[0], c.swap) << c.text;
            EXPECT_EQ(pair[1], c.fast) << c.text;
        } else {
            EXPECT_STREQ(failing, c.failing);
        }
    }
    // The highest set layer wins and names itself.
    const int8_t layers[CYC_FDS_HLE_LAYERS] = {1, -1, 0, -1, -1};
    const char *source = nullptr;
    // Later entries outrank earlier ones and 0 counts as set, so the 0 at index 2 beats the 1 at
    // index 0; only -1 is skipped.
    EXPECT_EQ(cyc_fds_hle_pick_source(layers, &source), 0);
    EXPECT_STREQ(source, "env");
    const int8_t none[CYC_FDS_HLE_LAYERS] = {-1, -1, -1, -1, -1};
    EXPECT_EQ(cyc_fds_hle_pick_source(none, &source), 0);
    EXPECT_STREQ(source, "default");
}

}  // namespace
