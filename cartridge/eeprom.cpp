// Serial EEPROMs (see eeprom.h).
#include "cartridge/eeprom.h"

#include <cstring>

// Zeroing puts the state at CYC_EEPROM_IDLE with no write due. Both lines start high, so a first
// call with both levels high sees no edge.
void cyc_board_eeprom_init(cyc_board_eeprom *e, uint16_t capacity) {
    memset(e, 0, sizeof *e);
    memset(e->data, 0xFF, sizeof e->data);
    e->capacity = capacity;
    e->scl = e->sda = 1;
}

// Contents and capacity are carried around the wipe in locals. Bytes still waiting for their
// commit cycle are dropped.
void cyc_board_eeprom_idle(cyc_board_eeprom *e) {
    uint8_t data[256];
    memcpy(data, e->data, sizeof data);
    uint16_t capacity = e->capacity;
    memset(e, 0, sizeof *e);
    memcpy(e->data, data, sizeof data);
    e->capacity = capacity;
    e->scl = e->sda = 1;
}

void cyc_board_eeprom_finish_write(cyc_board_eeprom *e, uint64_t cycle) {
    if (e->commit_cycle == 0 || cycle < e->commit_cycle) return;
    // The mask works because a capacity is a power of two: with 128, page $FC and k 1 give $FD &
    // $7F = $7D.
    for (int k = 0; k < 4; k++)
        if (e->pending_mask & (1u << k)) e->data[(e->page + k) & (e->capacity - 1)] = e->pending[k];
    e->commit_cycle = 0;
    e->pending_mask = 0;
}

static uint8_t bit_of(const cyc_board_eeprom *e, int bit) { return (e->data[e->address] >> bit) & 1; }

// The eighth bit of a byte the master sends: what to acknowledge and where
// to go next.
static void byte_received(cyc_board_eeprom *e) {
    uint8_t v = e->shift;
    switch (e->state) {
    case CYC_EEPROM_DEVICE:
        if (e->capacity == 128) {
            // The 24C01 takes a 7-bit word address with the direction bit.
            e->address = v >> 1;
            e->next_state = (v & 1) ? CYC_EEPROM_READ : CYC_EEPROM_WRITE;
        } else if ((v >> 1) == 0x50) {  // device address %1010000
            // A read keeps the current address, so a game sends $A0 and a word address, then a new
            // start and $A1 to read from there.
            e->next_state = (v & 1) ? CYC_EEPROM_READ : CYC_EEPROM_WORD;
        } else {
            e->next_state = 0;  // another device: no acknowledge
        }
        break;
    case CYC_EEPROM_WORD:
        e->address = (uint8_t)(v & (e->capacity - 1));
        e->next_state = CYC_EEPROM_WRITE;
        break;
    default: {  // CYC_EEPROM_WRITE: collect within the 4-byte page
        int k = e->address & 3;
        e->pending[k] = v;
        e->page = e->address & 0xFC;
        e->pending_mask |= (uint8_t)(1u << k);
        // Only the low two bits advance: after $47 comes $44, so a fifth byte replaces the first
        // of the page.
        e->address = (uint8_t)(((e->address + 1) & 3) | e->page);
        e->next_state = CYC_EEPROM_WRITE;
        break;
    }
    }
    e->bit_count = 0;
    e->ack_phase = 0;
    e->state = CYC_EEPROM_ACK;
}

void cyc_board_eeprom_lines(cyc_board_eeprom *e, bool clock, bool data, uint64_t cycle) {
    if (e->capacity == 0) return;
    cyc_board_eeprom_finish_write(e, cycle);
    // The stored levels are not updated either, so the first call after the write is compared with
    // those of the stop condition.
    if (e->commit_cycle != 0) return;  // busy writing: the lines are ignored

    bool rising = clock && !e->scl, falling = !clock && e->scl;
    // Data changing while the clock stays high is a start or stop. It is not taken as one while
    // this chip itself pulls the line low.
    if (clock && e->scl && data != (e->sda != 0) && !e->sda_out) {
        if (data) {  // stop
            e->state = CYC_EEPROM_IDLE;
            if (e->pending_mask) e->commit_cycle = cycle + CYC_EEPROM_WRITE_CYCLES;
        } else {  // start
            e->state = CYC_EEPROM_DEVICE;
            // A start before the stop discards the collected bytes.
            e->pending_mask = 0;
            e->bit_count = 0;
            e->shift = 0;
        }
    } else if (rising) {
        switch (e->state) {
        case CYC_EEPROM_DEVICE:
        case CYC_EEPROM_WORD:
        case CYC_EEPROM_WRITE:
            e->shift = (uint8_t)(e->shift * 2 + (data ? 1 : 0));
            if (++e->bit_count == 8) byte_received(e);
            break;
        case CYC_EEPROM_ACK:
            // The acknowledge spans a whole clock: the fall after the eighth bit pulls the line
            // low, this rise marks it as seen, and the next fall releases it.
            if (e->ack_phase == 1) e->ack_phase = 2;
            break;
        case CYC_EEPROM_READ:
            e->bit_count++;
            break;
        case CYC_EEPROM_MASTER_ACK:
            e->ack_phase = 1;
            // Data left high means no acknowledge, and state 0 ends the read.
            e->next_state = data ? 0 : CYC_EEPROM_READ;
            break;
        default:
            break;
        }
    } else if (falling) {
        switch (e->state) {
        case CYC_EEPROM_ACK:
            if (e->ack_phase == 0) {
                e->ack_phase = 1;
                e->sda_out = e->next_state != 0;
            } else if (e->ack_phase == 2) {
                e->sda_out = 0;
                e->state = e->next_state;
                e->bit_count = 0;
                // Bit 7 must be out before the next rise. The output is inverted because pulling
                // low sends a 0.
                if (e->state == CYC_EEPROM_READ) e->sda_out = !bit_of(e, 7);
            }
            break;
        case CYC_EEPROM_READ:
            if (e->bit_count >= 8) {
                e->state = CYC_EEPROM_MASTER_ACK;
                e->ack_phase = 0;
                e->address = (uint8_t)((e->address + 1) & (e->capacity - 1));
                e->sda_out = 0;
            } else {
                // The count went up on the rise, so after one clock bit 6 follows.
                e->sda_out = !bit_of(e, 7 - e->bit_count);
            }
            break;
        case CYC_EEPROM_MASTER_ACK:
            if (e->ack_phase) {
                e->state = e->next_state;
                e->bit_count = 0;
                e->sda_out = e->next_state == CYC_EEPROM_READ && !bit_of(e, 7);
            }
            break;
        default:
            break;
        }
    }
    e->scl = clock;
    e->sda = data;
}

void cyc_board_eeprom_pair_lines(cyc_board_eeprom *pair, bool clock1, bool clock2, bool data, uint64_t cycle) {
    // Three rounds, so that a level one chip drives reaches the other
    // within the same call.
    for (int round = 0; round < 3; round++) {
        // The shared line is high only if the CPU and both chips release it. Later rounds repeat
        // the same clocks, so no clock edge is counted twice.
        bool level = data && cyc_board_eeprom_released(&pair[0]) && cyc_board_eeprom_released(&pair[1]);
        cyc_board_eeprom_lines(&pair[0], clock1, level, cycle);
        cyc_board_eeprom_lines(&pair[1], clock2, level, cycle);
    }
}
