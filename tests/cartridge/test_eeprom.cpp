// The serial EEPROMs driven bit by bit, as a game drives them through the
// Bandai control register, and the Datach pair on one data line.
#include <gtest/gtest.h>

#include <vector>

#include "cartridge/eeprom.h"

namespace {

// A bus master that drives one chip (or the Datach pair) and counts CPU
// cycles: each line change takes a cycle.
struct master {
    cyc_board_eeprom chips[2];
    bool pair = false;
    int target = 0;  // the pair member whose clock moves
    uint64_t cycle = 1000;
    bool clock = true, data = true;

    explicit master(uint16_t capacity, uint16_t second = 0) {
        cyc_board_eeprom_init(&chips[0], capacity);
        cyc_board_eeprom_init(&chips[1], second);
        pair = second != 0;
    }
    void drive(bool c, bool d) {
        clock = c;
        data = d;
        cycle++;
        if (pair)
            cyc_board_eeprom_pair_lines(chips, target == 0 ? c : false, target == 1 ? c : false, d, cycle);
        else
            cyc_board_eeprom_lines(&chips[0], c, d, cycle);
    }
    // The line the CPU reads: high unless a chip pulls it low.
    bool line() const {
        return cyc_board_eeprom_released(&chips[0]) && (!pair || cyc_board_eeprom_released(&chips[1]));
    }
    void start() {
        drive(true, true);
        drive(true, false);
        drive(false, false);
    }
    void stop() {
        drive(false, false);
        drive(true, false);
        drive(true, true);
    }
    // Eight bits out, then the acknowledge slot with the line released:
    // true when the chip acknowledged.
    bool send(uint8_t v) {
        for (int i = 7; i >= 0; i--) {
            bool b = (v >> i) & 1;
            drive(false, b);
            drive(true, b);
            drive(false, b);
        }
        drive(false, true);
        drive(true, true);
        bool acked = !line();
        drive(false, true);
        return acked;
    }
    uint8_t receive(bool ack) {
        uint8_t v = 0;
        for (int i = 0; i < 8; i++) {
            drive(false, true);
            drive(true, true);
            v = (uint8_t)(v << 1 | line());
            drive(false, true);
        }
        drive(false, !ack);
        drive(true, !ack);
        drive(false, !ack);
        return v;
    }
};

TEST(Eeprom, InitialisedChipIsIdleAndFull) {
    cyc_board_eeprom e;
    cyc_board_eeprom_init(&e, 256);
    EXPECT_EQ(e.data[0], 0xFF);
    EXPECT_EQ(e.data[255], 0xFF);
    EXPECT_EQ(e.scl, 1);
    EXPECT_EQ(e.sda, 1);
    EXPECT_EQ(e.state, CYC_EEPROM_IDLE);
}

TEST(Eeprom, WrongDeviceAddressIsNotAcknowledged) {
    master m(256);
    m.start();
    EXPECT_FALSE(m.send(0xA2));
    EXPECT_EQ(m.chips[0].state, CYC_EEPROM_IDLE);
    m.start();
    EXPECT_TRUE(m.send(0xA0));
}

// Five bytes from $0E: collected for $0E, $0F, $0C, $0D, the fifth replaces
// $0E's; all four land 8,949 cycles after the stop and not one sooner.
TEST(Eeprom, PageWriteWrapsInItsPageAndLandsAfterTheWriteTime) {
    master m(256);
    m.start();
    ASSERT_TRUE(m.send(0xA0));
    ASSERT_TRUE(m.send(0x0E));
    for (uint8_t v : {0x11, 0x22, 0x33, 0x44, 0x55}) ASSERT_TRUE(m.send(v));
    m.stop();
    uint64_t stop_cycle = m.cycle;
    cyc_board_eeprom &e = m.chips[0];
    EXPECT_EQ(e.commit_cycle, stop_cycle + CYC_EEPROM_WRITE_CYCLES);

    cyc_board_eeprom_finish_write(&e, stop_cycle + CYC_EEPROM_WRITE_CYCLES - 1);
    EXPECT_EQ(e.data[0x0E], 0xFF);
    EXPECT_EQ(e.data[0x0C], 0xFF);

    // Lines are ignored while the write is in progress.
    cyc_board_eeprom_lines(&e, true, false, stop_cycle + 10);
    EXPECT_EQ(e.state, CYC_EEPROM_IDLE);
    EXPECT_EQ(e.sda, 1);

    cyc_board_eeprom_finish_write(&e, stop_cycle + CYC_EEPROM_WRITE_CYCLES);
    EXPECT_EQ(e.data[0x0C], 0x33);
    EXPECT_EQ(e.data[0x0D], 0x44);
    EXPECT_EQ(e.data[0x0E], 0x55);
    EXPECT_EQ(e.data[0x0F], 0x22);
    EXPECT_EQ(e.data[0x10], 0xFF);
    EXPECT_EQ(e.commit_cycle, 0u);
}

TEST(Eeprom, RandomReadReturnsWhatWasWritten) {
    master m(256);
    m.start();
    m.send(0xA0);
    m.send(0x40);
    m.send(0x5A);
    m.send(0xC3);
    m.stop();
    m.cycle += CYC_EEPROM_WRITE_CYCLES;

    // Dummy write to set the address, repeated start, read two bytes.
    m.start();
    ASSERT_TRUE(m.send(0xA0));
    ASSERT_TRUE(m.send(0x40));
    m.start();
    ASSERT_TRUE(m.send(0xA1));
    EXPECT_EQ(m.receive(true), 0x5A);
    EXPECT_EQ(m.receive(false), 0xC3);
    m.stop();
    EXPECT_EQ(m.chips[0].state, CYC_EEPROM_IDLE);
    EXPECT_TRUE(m.line());
}

TEST(Eeprom, SmallChipTakesTheWordAddressInItsFirstByte) {
    master m(128);
    m.start();
    ASSERT_TRUE(m.send(0x7F << 1));  // address $7F, write
    ASSERT_TRUE(m.send(0x99));
    m.stop();
    m.cycle += CYC_EEPROM_WRITE_CYCLES;
    m.start();
    ASSERT_TRUE(m.send(0x7F << 1 | 1));
    EXPECT_EQ(m.receive(true), 0x99);
    EXPECT_EQ(m.receive(false), 0xFF);  // the address wraps to 0
    m.stop();
}

TEST(Eeprom, AbsentChipNeverAnswers) {
    master m(0);
    m.start();
    EXPECT_FALSE(m.send(0xA0));
    EXPECT_EQ(m.chips[0].state, CYC_EEPROM_IDLE);
}

// The pair shares the data line: the 24C02's acknowledge is on the line in
// the same call that clocks it, and the idle 24C01 keeps out of the way.
TEST(Eeprom, DatachPairAcknowledgesAcrossChips) {
    master m(256, 128);
    m.target = 0;
    m.start();
    EXPECT_TRUE(m.send(0xA0));
    EXPECT_TRUE(m.send(0x00));
    EXPECT_TRUE(m.send(0x77));
    m.stop();
    m.cycle += CYC_EEPROM_WRITE_CYCLES;

    m.target = 1;
    m.start();
    EXPECT_TRUE(m.send(0x05 << 1));
    EXPECT_TRUE(m.send(0x66));
    m.stop();
    m.cycle += CYC_EEPROM_WRITE_CYCLES;
    cyc_board_eeprom_finish_write(&m.chips[0], m.cycle);
    cyc_board_eeprom_finish_write(&m.chips[1], m.cycle);
    EXPECT_EQ(m.chips[0].data[0], 0x77);
    EXPECT_EQ(m.chips[1].data[5], 0x66);
    EXPECT_EQ(m.chips[1].data[0], 0xFF);
}

TEST(Eeprom, IdleKeepsContentsAndCapacity) {
    master m(256);
    m.start();
    m.send(0xA0);
    m.chips[0].data[3] = 0x42;
    cyc_board_eeprom_idle(&m.chips[0]);
    EXPECT_EQ(m.chips[0].state, CYC_EEPROM_IDLE);
    EXPECT_EQ(m.chips[0].capacity, 256);
    EXPECT_EQ(m.chips[0].data[3], 0x42);
    EXPECT_EQ(m.chips[0].scl, 1);
}

}  // namespace
