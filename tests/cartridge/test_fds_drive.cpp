// The disk drive counted in CPU cycles: the byte clock, the rewind, the end
// of the side per profile, the IRQs and their acknowledgements, writes and
// their bookkeeping, and the drive's state chunk.
#include <gtest/gtest.h>

#include <string>

#include "cartridge/cart.h"
#include "cartridge/fds.h"
#include "fds_fixture.h"
#include "machine/blocks.h"
#include "machine/machine.h"
#include "machine/ring.h"
#include "machine/text_capture.h"

namespace {

// The fixture prepares a two-sided image and default options but loads nothing, so a test can
// change the options or the image before it calls load(). After that it writes registers, lets
// cycles pass with ticks(), and checks the result through register reads, the live drive state and
// the event ring.
class FdsDrive : public ::testing::Test {
protected:
    std::vector<uint8_t> bios = std::vector<uint8_t>(8192, 0xEA);
    // Side 0 carries one small file and side 1 none, so the two sides differ.
    std::vector<uint8_t> image;
    cyc_fds_load_options options;

    void SetUp() override {
        cyc_machine_reset_state();
        cyc_fds_load_options_init(&options);
        image = test_disk_headered({test_disk_side({{0, 0x6000, {1, 2, 3}}}), test_disk_side({}, 65500, 1)});
    }
    void TearDown() override {
        cyc_cart_unload();
        cyc_fds_unload();
    }
    void load() {
        ASSERT_TRUE(cyc_machine_load_fds(bios.data(), bios.size(), image.data(), image.size(), &options));
        // Some tests load several times in a loop; clearing the ring each time keeps their event
        // counts to the current round.
        cyc_ring_reset();
    }
    // Tests also write through this reference, for example to move the head near the end of the
    // side.
    cyc_fds_regs &r() { return cyc_fds_regs_block().drive; }
    void ticks(uint32_t n) {
        for (uint32_t i = 0; i < n; i++) cyc_fds_drive_tick();
    }
    uint8_t read(uint16_t address) {
        uint8_t v = 0;
        EXPECT_TRUE(cyc_fds_read(address, &v)) << std::hex << address;
        return v;
    }
    // Motor on with the head parked: one cycle with the motor off first.
    void start_motor(uint8_t control) {
        cyc_fds_write(0x4025, 0);
        ticks(1);
        // The control bits used by these tests are 0 motor, 1 transfer reset, 2 read (clear means
        // write), 4 CRC control, 6 transfer and 7 disk IRQ. So 0xC5 is IRQ, transfer, read and
        // motor.
        cyc_fds_write(0x4025, control);
    }
};

TEST_F(FdsDrive, a_byte_every_150_cycles_the_first_50001_after_the_rewind) {
    load();
    start_motor(0x05);  // motor, read mode
    ticks(1);           // the rewind
    EXPECT_EQ(r().delay, 50000);
    uint32_t n = 0;
    // The limit of 60000 turns a drive that never moves into a failed check instead of an endless
    // loop.
    while (r().position == 0 && n < 60000) {
        cyc_fds_drive_tick();
        n++;
    }
    // The delay takes 50000 cycles to run down to zero and the byte passes on the cycle after,
    // hence 50001.
    EXPECT_EQ(n, 50001u);
    for (int b = 1; b <= 3; b++) {
        n = 0;
        while (r().position == (uint32_t)b && n < 1000) {
            cyc_fds_drive_tick();
            n++;
        }
        EXPECT_EQ(n, 150u);
    }
    EXPECT_EQ(test_ring_events(CYC_EV_FDS_REWIND).size(), 1u);
    EXPECT_EQ(test_ring_events(CYC_EV_FDS_READY).size(), 1u);
}

TEST_F(FdsDrive, transfer_reset_holds_the_head_before_scanning) {
    load();
    start_motor(0x07);  // motor, transfer reset, read
    // This is longer than the 50001 cycles of the normal wait, so the head is still at 0 because
    // of the reset bit and not for lack of time.
    ticks(60000);
    EXPECT_EQ(r().position, 0u);
    EXPECT_EQ(r().end_of_head, 1);
    cyc_fds_write(0x4025, 0x05);
    // The full wait starts when the reset bit is cleared; the cycles spent in reset do not count
    // towards it.
    ticks(1 + 50001);
    EXPECT_EQ(r().position, 1u);
    EXPECT_EQ(r().scanning, 1);
}

TEST_F(FdsDrive, end_of_side_per_profile) {
    for (int profile : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << "profile " << profile);
        options.profile = profile;
        load();
        start_motor(0x85);  // disk IRQ enabled, read, motor
        ticks(2);
        size_t length = 0;
        cyc_fds_side_data(0, &length);
        // Placing the head on the last byte with no delay left makes the next tick reach the end,
        // without running through the whole side.
        r().position = (uint32_t)length - 1;
        r().delay = 0;
        ticks(1);
        EXPECT_EQ(r().at_end, 1);
        // The drive stops its motor by itself here, as $4025 still has the motor bit set.
        EXPECT_EQ(r().motor, 0);
        // Profile 0 ends the side silently, while 1 and 2 raise the disk IRQ.
        EXPECT_EQ(r().disk_irq, profile != 0 ? 1 : 0);
        EXPECT_EQ(cyc_fds_irq_line(), profile != 0);
        EXPECT_EQ(test_ring_events(CYC_EV_FDS_END).size(), 1u);
        // The status is read once and kept, since the read itself clears the IRQ that is checked
        // below. Bit 6 reports the end of the side under profile 2 alone.
        uint8_t status = read(0x4030);
        EXPECT_EQ((status & 0x40) != 0, profile == 2);
        EXPECT_FALSE(cyc_fds_irq_line()) << "the $4030 read acknowledges";
    }
}

TEST_F(FdsDrive, timer_irq_and_its_acknowledgements) {
    load();
    cyc_fds_write(0x4020, 10);
    cyc_fds_write(0x4021, 0);
    cyc_fds_write(0x4022, 2);  // enabled, no repeat
    // A reload value of 10 counts down for ten cycles and raises the IRQ on the eleventh.
    ticks(10);
    EXPECT_FALSE(cyc_fds_irq_line());
    ticks(1);
    EXPECT_TRUE(cyc_fds_irq_line());
    EXPECT_EQ(r().timer_irq_enabled, 0) << "without repeat the timer stops";
    EXPECT_EQ(read(0x4030) & 1, 1);
    EXPECT_FALSE(cyc_fds_irq_line());
    std::vector<cyc_ring_entry> acks = test_ring_events(CYC_EV_FDS_ACK);
    ASSERT_EQ(acks.size(), 1u);
    // The event carries the address that acknowledged and which IRQ it was: 1 for the timer here,
    // 2 for the disk in the $4023 test.
    EXPECT_EQ(acks[0].a, 0x4030);
    EXPECT_EQ(acks[0].b, 1u);
    // The first read cleared the flag, so the second one finds bit 0 clear.
    EXPECT_EQ(read(0x4030) & 1, 0);

    // With repeat the timer raises again after every reload.
    cyc_fds_write(0x4022, 3);
    ticks(11);
    EXPECT_TRUE(cyc_fds_irq_line());
    // The line has to drop between the rounds, or the next check would pass on the old IRQ.
    read(0x4030);
    ticks(11);
    EXPECT_TRUE(cyc_fds_irq_line());
    // $4023 with bit 0 clear stops the timer and acknowledges.
    cyc_fds_write(0x4023, 0);
    EXPECT_FALSE(cyc_fds_irq_line());
    EXPECT_EQ(r().timer_irq_enabled, 0);
}

TEST_F(FdsDrive, disk_irq_acknowledged_by_4023_bit_0_clear) {
    load();
    start_motor(0xC5);  // IRQ, transfer, read, motor
    ticks(1 + 50001);
    // The lead-in is zeros: run up to the gap-end mark, then one more byte.
    for (int i = 0; i < 4000 && !r().gap_ended; i++) ticks(150);
    // The search went byte by byte, 150 cycles each, with a limit of 4000 bytes in case no mark
    // turns up. Stopping the test here keeps the checks below from judging the wrong byte.
    ASSERT_EQ(r().gap_ended, 1);
    EXPECT_EQ(r().read_data, 0x80);
    EXPECT_FALSE(cyc_fds_irq_line()) << "the mark raises no IRQ";
    ticks(150);
    EXPECT_TRUE(cyc_fds_irq_line());
    // The byte after the mark is the first of the disk-info block, its block code 1, and the first
    // to raise the IRQ.
    EXPECT_EQ(r().read_data, 0x01);
    // 0x02 clears bit 0, which acknowledges, but leaves bit 1 set so the sound registers stay on.
    cyc_fds_write(0x4023, 0x02);
    EXPECT_FALSE(cyc_fds_irq_line());
    std::vector<cyc_ring_entry> acks = test_ring_events(CYC_EV_FDS_ACK);
    // The list is checked for being empty first because back() on an empty vector is undefined.
    ASSERT_FALSE(acks.empty());
    EXPECT_EQ(acks.back().a, 0x4023);
    EXPECT_EQ(acks.back().b, 2u);
}

// Reads the whole disk-info block with the CRC check as a BIOS does it.
TEST_F(FdsDrive, block_crc_checks_per_profile) {
    for (int profile : {1, 2}) {
        for (int crc_mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "profile " << profile << " crc mode " << crc_mode);
            options.profile = profile;
            options.crc_mode = crc_mode;
            load();
            start_motor(0x45);  // transfer, read, motor
            // One cycle for the rewind and 50001 for the wait bring the head past its first byte;
            // from then on 150 cycles are one byte.
            ticks(1 + 50001);
            while (!r().gap_ended) ticks(150);
            // The disk-info block is 56 bytes long, so 57 steps end on the first of its two CRC
            // bytes.
            for (int i = 0; i < 57; i++) ticks(150);  // the block, its first CRC byte
            // The CRC bit has to be set between the two CRC bytes, so that it is in force when the
            // second one passes.
            cyc_fds_write(0x4025, 0x55);              // CRC control
            ticks(150);                                // the second CRC byte
            EXPECT_EQ(r().bad_crc, crc_mode == 1);
            // The drive notes the bad CRC under both profiles in mode 1, but bit 4 of $4030 shows
            // it under profile 2 alone.
            EXPECT_EQ((read(0x4030) & 0x10) != 0, crc_mode == 1 && profile == 2);
        }
    }
}

TEST_F(FdsDrive, writes_mesen_position_and_write_protect) {
    for (int where : {0, 1}) {
        for (bool protect : {false, true}) {
            SCOPED_TRACE(testing::Message() << "write position " << where << " protect " << protect);
            options.write_position = where;
            options.write_protect = protect;
            load();
            size_t n = 0;
            const std::vector<uint8_t> before(cyc_fds_side_data(0, &n), cyc_fds_side_data(0, &n) + n);
            // The data register is loaded before the motor starts and not touched again, so every
            // byte written is 0xA5.
            cyc_fds_write(0x4024, 0xA5);
            start_motor(0x41);  // transfer, write, motor
            ticks(1 + 50001);   // position 0 written
            ticks(150);         // position 1
            ticks(150 * 8);     // positions 2..9
            const uint8_t *now = cyc_fds_side_data(0, &n);
            if (protect) {
                // A protected side must stay the same over its whole length, not just where the
                // head passed. Bit 2 of $4032 tells the program about the protection.
                EXPECT_EQ(std::vector<uint8_t>(now, now + n), before);
                EXPECT_EQ(cyc_fds_bytes_written(), 0u);
                EXPECT_EQ(read(0x4032) & 4, 4);
                continue;
            }
            // Position p stores at p - 2 under "mesen", nothing while p < 2.
            const uint32_t last = where ? 7 : 9;
            // The loop goes two bytes past the longer case, which shows that nothing beyond the
            // last write was touched.
            for (uint32_t i = 0; i < 12; i++) EXPECT_EQ(now[i], i <= last ? 0xA5 : 0x00) << i;
            EXPECT_EQ(cyc_fds_bytes_written(), last + 1);
            // Each stored byte raises the revision by one, so it keeps step with the byte count.
            EXPECT_EQ(cyc_fds_revision(), last + 1);
            EXPECT_TRUE(cyc_fds_writing());
            cyc_fds_write(0x4025, 0x00);  // motor off closes the run
            // The run is closed by the next cycle, not by the register write itself.
            ticks(1);
            EXPECT_FALSE(cyc_fds_writing());
            std::vector<cyc_ring_entry> runs = test_ring_events(CYC_EV_FDS_WRUN);
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0].last, last + 1) << "bytes of the run";
            // Every stored byte turned 0x00 into 0xA5, so the changed bytes are as many as the
            // written ones.
            EXPECT_EQ(runs[0].a, last + 1) << "changed bytes";
            // The loaded copy keeps the image's bytes.
            const uint8_t *orig = cyc_fds_side_original(0, &n);
            EXPECT_EQ(orig[0], 0x00);
        }
    }
}

TEST_F(FdsDrive, power_on_keeps_sides_and_host_operations) {
    load();
    EXPECT_EQ(cyc_fds_current_side(), 0);
    uint8_t b = 0x5A;
    cyc_fds_write(0x4024, b);
    start_motor(0x41);
    ticks(1 + 50001 + 150);
    cyc_machine_power_on(0);
    EXPECT_EQ(cyc_fds_current_side(), 0);
    size_t n = 0;
    // What was written to the disk outlives a power-on, while the motor stops and the disk
    // registers are enabled again.
    EXPECT_EQ(cyc_fds_side_data(0, &n)[0], 0x5A);
    EXPECT_EQ(r().disk_regs, 1);
    EXPECT_EQ(r().motor, 0);

    // The callback is a lambda without captures, which can reach a static local but not an
    // ordinary one. It is cleared because a static keeps its text if the test runs again.
    static std::string heard;
    heard.clear();
    cyc_fds_disk_notify = [](char what, int side) { heard += what + std::to_string(side); };
    EXPECT_FALSE(cyc_fds_insert(1)) << "a side is in the drive";
    EXPECT_TRUE(cyc_fds_eject());
    EXPECT_FALSE(cyc_fds_eject());
    EXPECT_EQ(read(0x4032) & 7, 7);
    // The image has sides 0 and 1, so 2 is the first number out of range.
    EXPECT_FALSE(cyc_fds_insert(2));
    EXPECT_TRUE(cyc_fds_insert(1));
    EXPECT_EQ(cyc_fds_current_side(), 1);
    // The eject reports side -1 and the insert the new side. The refused calls before and between
    // them report nothing.
    EXPECT_EQ(heard, "E-1I1");
    // The hook is global; left in place it would go on recording in later tests.
    cyc_fds_disk_notify = nullptr;

    // Replace: refused beyond the count, with no data, or while the motor
    // runs on the inserted side.
    std::vector<uint8_t> side(100, 7);
    EXPECT_FALSE(cyc_fds_replace_side(2, side.data(), side.size()));
    EXPECT_FALSE(cyc_fds_replace_side(0, nullptr, 10));
    uint64_t rev = cyc_fds_revision();
    EXPECT_TRUE(cyc_fds_replace_side(0, side.data(), side.size()));
    // Replacing a side raises the revision by 2, unlike a written byte or a restored state, which
    // add 1.
    EXPECT_EQ(cyc_fds_revision(), rev + 2);
    cyc_fds_write(0x4025, 0x01);
    // Side 1 is the one in the drive, and setting the motor bit is enough for the refusal without
    // any cycle passing.
    EXPECT_FALSE(cyc_fds_replace_side(1, side.data(), side.size()));
}

TEST_F(FdsDrive, state_chunk_round_trip_and_refusals) {
    load();
    cyc_fds_write(0x4024, 0x33);
    start_motor(0x41);
    ticks(1 + 50001 + 150 * 5);
    // A call with no buffer returns the size needed, and the second call must fill exactly that
    // many bytes.
    std::vector<uint8_t> chunk(cyc_fds_state_save(nullptr, 0));
    ASSERT_EQ(cyc_fds_state_save(chunk.data(), chunk.size()), chunk.size());
    const uint32_t written = cyc_fds_bytes_written();
    size_t n = 0;
    const std::vector<uint8_t> side0(cyc_fds_side_data(0, &n), cyc_fds_side_data(0, &n) + n);

    ticks(150 * 20);
    // 20 more bytes have gone to the disk by now, so the restore has something real to undo.
    ASSERT_NE(cyc_fds_bytes_written(), written);
    uint64_t rev = cyc_fds_revision();
    ASSERT_TRUE(cyc_fds_state_restore(chunk.data(), chunk.size(), true));
    EXPECT_EQ(cyc_fds_bytes_written(), written);
    // The revision moves on instead of returning to its saved value, so anyone comparing revisions
    // notices that the disk content changed.
    EXPECT_EQ(cyc_fds_revision(), rev + 1) << "a restore counts as a revision";
    EXPECT_EQ(std::vector<uint8_t>(cyc_fds_side_data(0, &n), cyc_fds_side_data(0, &n) + n), side0);

    // Cut short, one byte more, a bad inserted side, other options.
    std::vector<uint8_t> c = chunk;
    // Each refusal starts from a fresh copy of the good chunk and spoils one thing, so no case
    // hides behind another.
    c.pop_back();
    EXPECT_FALSE(cyc_fds_state_restore(c.data(), c.size(), false));
    c = chunk;
    c.push_back(0);
    EXPECT_FALSE(cyc_fds_state_restore(c.data(), c.size(), false));
    c = chunk;
    // Byte 24 holds the inserted side, and 2 is one past the last side of this image.
    c[24] = 2;
    EXPECT_FALSE(cyc_fds_state_restore(c.data(), c.size(), false));
    c = chunk;
    c[0] = 1;
    EXPECT_FALSE(cyc_fds_state_restore(c.data(), c.size(), false));

    // Another image with the same side count.
    image = test_disk_headered({test_disk_side({{0, 0x6000, {9, 9}}}), test_disk_side({}, 65500, 1)});
    load();
    // The chunk is unspoiled and fitted the image it was saved from, so the refusal shows that a
    // state is tied to its disk's content and not just to the number of sides.
    EXPECT_FALSE(cyc_fds_state_restore(chunk.data(), chunk.size(), true));
}

TEST_F(FdsDrive, failed_load_keeps_the_previous_cartridge) {
    load();
    const uint32_t sides = cyc_fds_side_count();
    std::vector<uint8_t> junk(100, 0x55);
    // The three loads fail for different reasons: an image that is no disk, a BIOS one byte too
    // long, and no BIOS at all.
    EXPECT_FALSE(cyc_machine_load_fds(bios.data(), bios.size(), junk.data(), junk.size(), nullptr));
    EXPECT_FALSE(cyc_machine_load_fds(bios.data(), 8193, image.data(), image.size(), nullptr));
    EXPECT_FALSE(cyc_machine_load_fds(nullptr, 8192, image.data(), image.size(), nullptr));
    EXPECT_TRUE(cyc_fds_is_loaded());
    EXPECT_EQ(cyc_fds_side_count(), sides);
    // 0xEA is the fill of the fixture's BIOS, so the old one is still mapped after the failed
    // loads.
    EXPECT_EQ(cyc_cart_prg_byte(0xE000, 0), 0xEA);
    // The RAM answers at $6000-$DFFF, the BIOS at $E000.
    cyc_fds_write(0x6000, 0x12);
    cyc_fds_write(0xDFFF, 0x34);
    EXPECT_EQ(read(0x6000), 0x12);
    // The last RAM byte is read through the cartridge's program view, which must show the same
    // memory as the register path.
    EXPECT_EQ(cyc_cart_prg_byte(0xDFFF, 0), 0x34);
}

}  // namespace

namespace {

TEST_F(FdsDrive, dump_lines_and_hashes_follow_the_drive) {
    options.profile = 2;
    load();
    const std::string text = capture_text(cyc_cart_dump_text);
    // rfind with position 0 can match at the start alone, so this is a prefix test on the dump.
    EXPECT_EQ(text.rfind("fds.side 0\nfds.profile 2\nfds.irq_reload 0000\n", 0), 0u) << text;
    // The search text spans a line break, which pins the sound lines directly after the last line
    // of the drive.
    const size_t writes = text.find("fds.disk_writes 0\nfds.vol speed=0");
    EXPECT_NE(writes, std::string::npos) << text;
    EXPECT_NE(text.find("fds.mod_table ", writes), std::string::npos);
    EXPECT_LT(text.find("fds.mod_table "), text.find("cart.prg_off[0]"));

    const uint64_t state = cyc_cart_hash(0), memory = cyc_fds_content_hash(0);
    ASSERT_TRUE(cyc_fds_eject());
    EXPECT_NE(cyc_cart_hash(0), state);
    EXPECT_NE(cyc_fds_content_hash(0), memory);
    ASSERT_TRUE(cyc_fds_insert(0));
    // Putting the same side back must return the state hash to its old value, so an eject and
    // insert leave no trace in it.
    EXPECT_EQ(cyc_cart_hash(0), state);
    std::vector<uint8_t> side(70000, 1);
    ASSERT_TRUE(cyc_fds_replace_side(1, side.data(), side.size()));
    // Side 1 is not in the drive, so the content hash has to cover the sides lying outside it too.
    EXPECT_NE(cyc_fds_content_hash(0), memory);
}

}  // namespace
