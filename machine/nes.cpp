// The machine record's sections and the swap between the live machine and a
// parked one.
#include "machine/nes.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "machine/blocks.h"
#include "machine/ramview.h"
#include "machine/ring.h"

static_assert(std::is_standard_layout_v<cyc_nes>, "sections are found by their offsets");

namespace {

constexpr uint8_t MACHINE = CYC_NES_MACHINE, KEPT = CYC_NES_KEPT;

// A member of the cartridge's state that owns memory through containers,
// swapped with the live one whole.
template <auto member>
void exchange_cartridge(void *parked) {
    auto &live = cyc_cartridge.*member;
    std::swap(*static_cast<std::remove_reference_t<decltype(live)> *>(parked), live);
}

}  // namespace

// The machine's sections, in its record within cyc_nes and in cyc_machine.
#define SECTION(name, member, kind)                                                                         \
    {name, offsetof(cyc_nes, machine) + offsetof(cyc_machine_state, member), (void *)&cyc_machine.member, \
     sizeof(cyc_machine_state::member), kind, nullptr}
// The cartridge's pieces, in its record within cyc_nes and in cyc_cartridge.
#define CARTRIDGE(name, member, kind)                                                                          \
    {name, offsetof(cyc_nes, cartridge) + offsetof(cyc_cartridge_state, member), (void *)&cyc_cartridge.member, \
     sizeof(cyc_cartridge_state::member), kind, nullptr}
#define CARTRIDGE_OWNED(name, member, kind)                                                              \
    {name, offsetof(cyc_nes, cartridge) + offsetof(cyc_cartridge_state, member), nullptr,               \
     sizeof(cyc_cartridge_state::member), kind, exchange_cartridge<&cyc_cartridge_state::member>}

const cyc_nes_section cyc_nes_sections[] = {
    SECTION("cpu", cpu, MACHINE),
    SECTION("cpu batching", cpu_fast, MACHINE),
    SECTION("cpu loop passes", cpu_loop_passes, MACHINE),

    SECTION("bus", bus, MACHINE),
    SECTION("clock", clock, MACHINE),
    SECTION("opcode fetch", bus_opcode_fetch, MACHINE),
    SECTION("prg refetch", prg_refetch, MACHINE),
    SECTION("status read", bus_status_at, MACHINE),
    SECTION("extra lines", extra_lines, MACHINE),
    SECTION("zapper", zapper, MACHINE),
    SECTION("isolated call", isolated, MACHINE),
    SECTION("isolated writes", isolated_writes, MACHINE),
    SECTION("write watch", write_watch, MACHINE),

    SECTION("ppu", ppu, MACHINE),
    SECTION("ppu speed", ppu_speed, MACHINE),
    SECTION("ppu line sprites", ppu_line_sprites, MACHINE),
    SECTION("frame", ppu_frame, MACHINE),
    SECTION("scanline info", ppu_scanline_info, MACHINE),
    SECTION("bg opaque", ppu_bg_opaque, MACHINE),
    SECTION("frame colours", frame_argb, MACHINE),

    SECTION("apu", apu, MACHINE),
    SECTION("apu mix", apu_mix, MACHINE),
    SECTION("audio profile", apu_profile_setting, MACHINE),
    SECTION("audio output", audio_output, MACHINE),
    SECTION("audio ring", audio_ring, MACHINE),

    CARTRIDGE("cartridge", cart, MACHINE),
    CARTRIDGE("cartridge medium", cart_medium, MACHINE),
    CARTRIDGE("board", board, MACHINE),
    CARTRIDGE("vrc7 core", vrc7_core, MACHINE),

    CARTRIDGE("disk drive", fds_drive, MACHINE),
    CARTRIDGE_OWNED("disk sides", fds_sides, MACHINE),
    CARTRIDGE("disk sound", fds_output, MACHINE),
    CARTRIDGE("disk assistant", fds_hle, MACHINE),
    CARTRIDGE("disk assistant settings", fds_hle_settings, KEPT),
    CARTRIDGE("disk assistant outcome", fds_hle_outcome, KEPT),
    CARTRIDGE("disk assistant status", fds_hle_status, KEPT),
    CARTRIDGE("disk assistant applied", fds_hle_apply_count, KEPT),
    CARTRIDGE_OWNED("disk control", disk_control, KEPT),
    CARTRIDGE_OWNED("disk saves", disk_save, KEPT),

    SECTION("trace on", trace_enabled, MACHINE),
    SECTION("trace file", trace_file, MACHINE),
    SECTION("trace hash", trace_hash, MACHINE),
    SECTION("trace cycle", trace_cycle, MACHINE),
    SECTION("trace kept", trace_kept, MACHINE),
    SECTION("trace note", trace_note, MACHINE),

    SECTION("event ring", event_ring, KEPT),
    SECTION("ring off", ring_off, MACHINE),

    SECTION("run", run, MACHINE),
    SECTION("run settings", run_config, MACHINE),
    SECTION("region setting", region_setting, MACHINE),
    SECTION("ram fill", ram_init_mode, MACHINE),
    SECTION("load refusal", load_refusal, MACHINE),
    SECTION("native tables", native_tables, MACHINE),

    SECTION("speed switches", speed_switches, MACHINE),
    SECTION("statistics", stats, MACHINE),

    SECTION("ram views", ramview, KEPT),
    SECTION("ram view counters", ramview_stats, MACHINE),
    SECTION("ram view exit", ramview_exit_flag, MACHINE),
    SECTION("ram view prg ram watch", ramview_wram_watch, MACHINE),

    SECTION("cpu read hook", cpu_read_hook, MACHINE),
    SECTION("cpu rts hook", cpu_rts_hook, MACHINE),
    SECTION("write watch callback", write_watch_callback, MACHINE),
    SECTION("read patches", read_patches, MACHINE),
    SECTION("read patch count", read_patch_count, MACHINE),
    SECTION("bg capture", ppu_bg_capture, MACHINE),
    SECTION("bg store", ppu_bg_store, MACHINE),
    SECTION("ppu write observer", ppu_write_observer, MACHINE),
    SECTION("page profile", profile_pages, MACHINE),
    SECTION("pc profile", profile_pcs, MACHINE),
    SECTION("opcode profile", profile_opcodes, MACHINE),

    SECTION("services", services, KEPT),
    CARTRIDGE("disk notify", fds_disk_notify, KEPT),
};
const uint32_t cyc_nes_section_count = sizeof(cyc_nes_sections) / sizeof(cyc_nes_sections[0]);

#undef CARTRIDGE_OWNED
#undef CARTRIDGE
#undef SECTION

namespace {

void swap_sections(cyc_nes *parked, bool kept_too) {
    uint8_t *record = reinterpret_cast<uint8_t *>(parked);
    for (const cyc_nes_section &s : cyc_nes_sections) {
        if (s.kind == CYC_NES_KEPT && !kept_too) continue;
        uint8_t *at = record + s.offset;
        if (s.exchange) {
            s.exchange(at);
            continue;
        }
        std::swap_ranges(at, at + s.size, static_cast<uint8_t *>(s.live));
    }
}

}  // namespace

void cyc_nes_swap(cyc_nes *parked) { swap_sections(parked, true); }

void cyc_nes_release(cyc_nes *parked) {
    cyc_nes_swap(parked);
    cyc_machine_reset_state();
    cyc_ring_free();
    cyc_ramview_free();
    cyc_nes_swap(parked);
}
void cyc_nes_swap_machine(cyc_nes *parked) { swap_sections(parked, false); }
