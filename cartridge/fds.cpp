// The disk drive and the RAM Adapter's registers.
#include "cartridge/fds.h"

#include "cartridge/cart.h"

bool cyc_fds_is_loaded() { return cyc_cart.mapper == 20; }

// Stand-ins until the disk drive lands: no registers answer, the drive never
// moves and raises no IRQ.
void cyc_fds_reset() {}
bool cyc_fds_read(uint16_t, uint8_t *) { return false; }
void cyc_fds_write(uint16_t, uint8_t) {}
void cyc_fds_drive_tick() {}
bool cyc_fds_irq_line() { return false; }

namespace {

// $8000-$DFFF is the disk RAM from offset $2000 on, $E000-$FFFF the BIOS.
void ram_adapter_reset() {
    cyc_cart_record &c = cyc_cart;
    for (uint32_t i = 0; i < 6; i++) c.prg_off[i] = CYC_PRG_RAM | (0x2000 + i * 0x1000);
    cyc_cart_set_prg_8k(3, 0);
    cyc_cart_set_chr_8k(0);
    cyc_fds_reset();
}

// The description the disk loader writes for a disk program.
bool ram_adapter_header_ok(const cyc_cart_header *h) {
    constexpr uint32_t KB = 1024;
    return cyc_cart_chr_kind_ok(h) && h->submapper == 0 && !h->nes2 && !h->four_screen &&
           !h->battery && !h->trainer && h->prg_size == 8 * KB && h->chr_ram_size == 8 * KB &&
           !h->chr_size && h->prg_ram_size == 32 * KB && !h->prg_nvram_size;
}

}  // namespace

extern const cyc_board_ops cyc_board_fds = {
    .name = "FDS RAM Adapter",
    .header_ok = ram_adapter_header_ok,
    .reset = ram_adapter_reset,
    .cpu_read = cyc_fds_read,
    .cpu_write = cyc_fds_write,
    .drive_tick = cyc_fds_drive_tick,
    .irq_line = cyc_fds_irq_line,
    .famicom_audio = 1,
};
