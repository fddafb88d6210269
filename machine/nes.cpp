// The machine record's sections and the swap between the live machine and a
// parked one.
#include "machine/nes.h"

#include <cstring>
#include <type_traits>
#include <utility>

#include "machine/blocks.h"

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

#define SECTION(name, member, live, kind) \
    {name, offsetof(cyc_nes, member), (void *)&(live), sizeof(cyc_nes::member), nullptr, 0, kind, nullptr}
#define PARTS(name, member, parts, count, kind) \
    {name, offsetof(cyc_nes, member), nullptr, sizeof(cyc_nes::member), parts, count, kind, nullptr}
// The cartridge's pieces, in its record within cyc_nes and in cyc_cartridge.
#define CARTRIDGE(name, member, kind)                                                                          \
    {name, offsetof(cyc_nes, cartridge) + offsetof(cyc_cartridge_state, member), (void *)&cyc_cartridge.member, \
     sizeof(cyc_cartridge_state::member), nullptr, 0, kind, nullptr}
#define CARTRIDGE_OWNED(name, member, kind)                                                              \
    {name, offsetof(cyc_nes, cartridge) + offsetof(cyc_cartridge_state, member), nullptr,               \
     sizeof(cyc_cartridge_state::member), nullptr, 0, kind, exchange_cartridge<&cyc_cartridge_state::member>}

const cyc_nes_section cyc_nes_sections[] = {
    SECTION("cpu", cpu, cyc_cpu, MACHINE),
    SECTION("cpu batching", cpu_fast, cyc_cpu_fast, MACHINE),
    PARTS("cpu loop passes", cpu_loop_passes, cyc_cpu_loop_pass_parts, CYC_CPU_LOOP_PASS_PARTS, MACHINE),

    SECTION("bus", bus, cyc_bus, MACHINE),
    SECTION("clock", clock, cyc_clock, MACHINE),
    SECTION("opcode fetch", bus_opcode_fetch, cyc_bus_opcode_fetch, MACHINE),
    SECTION("prg refetch", prg_refetch, cyc_prg_refetch, MACHINE),
    SECTION("status read", bus_status_at, cyc_bus_status_at, MACHINE),
    SECTION("extra lines", extra_lines, cyc_extra_lines, MACHINE),
    SECTION("zapper", zapper, cyc_zapper, MACHINE),
    SECTION("isolated call", isolated, cyc_isolated, MACHINE),
    SECTION("isolated writes", isolated_writes, cyc_isolated_writes, MACHINE),
    SECTION("write watch", write_watch, cyc_write_watch, MACHINE),

    SECTION("ppu", ppu, cyc_ppu, MACHINE),
    SECTION("ppu speed", ppu_speed, cyc_ppu_speed, MACHINE),
    PARTS("ppu line sprites", ppu_line_sprites, &cyc_ppu_line_sprite_part, 1, MACHINE),
    SECTION("frame", ppu_frame, cyc_ppu_frame, MACHINE),
    SECTION("scanline info", ppu_scanline_info, cyc_ppu_scanline_info, MACHINE),
    SECTION("bg opaque", ppu_bg_opaque, cyc_ppu_bg_opaque, MACHINE),
    SECTION("frame colours", frame_argb, cyc_frame_argb, MACHINE),

    SECTION("apu", apu, cyc_apu, MACHINE),
    SECTION("apu mix", apu_mix, cyc_apu_mix, MACHINE),
    SECTION("audio profile", apu_profile_setting, cyc_apu_profile_setting, MACHINE),
    SECTION("audio output", audio_output, cyc_audio_output, MACHINE),
    SECTION("audio ring", audio_ring, cyc_audio_ring, MACHINE),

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

    SECTION("trace on", trace_enabled, cyc_trace_enabled, MACHINE),
    SECTION("trace file", trace_file, cyc_trace_file, MACHINE),
    SECTION("trace hash", trace_hash, cyc_trace_hash, MACHINE),
    SECTION("trace cycle", trace_cycle, cyc_trace_cycle, MACHINE),
    SECTION("trace kept", trace_kept, cyc_trace_kept, MACHINE),
    PARTS("trace note", trace_note, &cyc_trace_note_part, 1, MACHINE),

    SECTION("event ring", event_ring, cyc_event_ring, KEPT),
    SECTION("ring off", ring_off, cyc_ring_off, MACHINE),

    SECTION("run", run, cyc_run, MACHINE),
    SECTION("run settings", run_config, cyc_run_config, MACHINE),
    SECTION("region setting", region_setting, cyc_region_setting, MACHINE),
    SECTION("ram fill", ram_init_mode, cyc_ram_init_mode, MACHINE),
    SECTION("load refusal", load_refusal, cyc_machine_load_refusal, MACHINE),
    PARTS("native tables", native_tables, &cyc_native_tables_part, 1, MACHINE),

    SECTION("speed switches", speed_switches, cyc_speed_switches, MACHINE),
    SECTION("statistics", stats, cyc_stats, MACHINE),

    PARTS("ram views", ramview, cyc_ramview_parts, CYC_RAMVIEW_PARTS, KEPT),
    SECTION("ram view counters", ramview_stats, cyc_ramview_stats, MACHINE),
    SECTION("ram view exit", ramview_exit_flag, cyc_ramview_exit_flag, MACHINE),
    SECTION("ram view prg ram watch", ramview_wram_watch, cyc_ramview_wram_watch, MACHINE),

    SECTION("cpu read hook", cpu_read_hook, cyc_cpu_read_hook, MACHINE),
    SECTION("cpu rts hook", cpu_rts_hook, cyc_cpu_rts_hook, MACHINE),
    SECTION("write watch callback", write_watch_callback, cyc_write_watch_callback, MACHINE),
    SECTION("read patches", read_patches, cyc_read_patches, MACHINE),
    SECTION("read patch count", read_patch_count, cyc_read_patch_count, MACHINE),
    SECTION("bg capture", ppu_bg_capture, cyc_ppu_bg_capture, MACHINE),
    SECTION("bg store", ppu_bg_store, cyc_ppu_bg_store, MACHINE),
    SECTION("ppu write observer", ppu_write_observer, cyc_ppu_write_observer, MACHINE),
    SECTION("page profile", profile_pages, cyc_profile_pages, MACHINE),
    SECTION("pc profile", profile_pcs, cyc_profile_pcs, MACHINE),
    SECTION("opcode profile", profile_opcodes, cyc_profile_opcodes, MACHINE),

    SECTION("services", services, cyc_machine_services, KEPT),
    CARTRIDGE("disk notify", fds_disk_notify, KEPT),
};
const uint32_t cyc_nes_section_count = sizeof(cyc_nes_sections) / sizeof(cyc_nes_sections[0]);

#undef CARTRIDGE_OWNED
#undef CARTRIDGE
#undef PARTS
#undef SECTION

namespace {

void swap_bytes(void *a, void *b, size_t n) {
    uint8_t *x = static_cast<uint8_t *>(a), *y = static_cast<uint8_t *>(b);
    uint8_t t[256];
    while (n) {
        const size_t k = n < sizeof t ? n : sizeof t;
        memcpy(t, x, k);
        memcpy(x, y, k);
        memcpy(y, t, k);
        x += k, y += k, n -= k;
    }
}

}  // namespace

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
        if (s.live) {
            swap_bytes(at, s.live, s.size);
            continue;
        }
        for (uint32_t i = 0; i < s.part_count; i++) {
            swap_bytes(at, s.parts[i].live, s.parts[i].size);
            at += s.parts[i].size;
        }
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
