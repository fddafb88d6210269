// The mod call interface: what game-module code may do with the machine.
#include "driver/modcall.h"

#include "cartridge/cart.h"
#include "cartridge/fds.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/ramview.h"

// Stand-ins until the mod call interface lands: no calls, nothing to flush.
void cyc_mod_flush_call_stats() {}
void cyc_mod_rts_hook() {}

// ---- Memory -------------------------------------------------------------------

namespace {

// A watched byte's watcher hears of a change before the store.
void watched_store(uint8_t *byte, uint32_t watch_index, bool watched, uint8_t value) {
    if (watched && cyc_write_watch[watch_index] && *byte != value) cyc_write_watch_callback(watch_index, value);
    *byte = value;
}

}  // namespace

uint8_t cyc_mod_peek(uint16_t address) {
    uint8_t v = 0;
    return cyc_machine_peek(address, &v) ? v : 0;
}

bool cyc_mod_peek_ok(uint16_t address, uint8_t *out) { return cyc_machine_peek(address, out); }

bool cyc_mod_poke(uint16_t address, uint8_t value) {
    if (address < 0x2000) {
        const uint32_t offset = address & 0x7FFu;
        watched_store(&cyc_machine_ram()[offset], offset, true, value);
        return true;
    }
    if (address < 0x6000) return false;
    cyc_cart_record &c = cyc_cart;
    if (cyc_fds_is_loaded()) {
        if (address > 0xDFFF) return false;
        const uint32_t offset = address - 0x6000u;
        watched_store(&c.wram[offset], 2048 + offset, true, value);
        return true;
    }
    if (address > 0x7FFF || !c.wram_present || c.wram_size == 0) return false;
    // A record claiming more PRG RAM than it holds wraps in what it holds.
    const uint32_t span = c.wram_size < sizeof c.wram ? c.wram_size : (uint32_t)sizeof c.wram;
    const uint32_t offset = (c.wram_off + (address & 0x1FFFu)) % span;
    watched_store(&c.wram[offset], 2048 + offset, cyc_ramview_wram_watch && offset < 32768, value);
    return true;
}
