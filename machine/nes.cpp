// The machine record's sections and the swap between the live machine and a
// parked one.
#include "machine/nes.h"

#include <cstring>
#include <type_traits>

#include "machine/blocks.h"

static_assert(std::is_standard_layout_v<cyc_nes>, "sections are found by their offsets");

namespace {

constexpr uint8_t MACHINE = CYC_NES_MACHINE, KEPT = CYC_NES_KEPT;

void exchange_sides(void *parked) {
    cyc_fds_exchange_sides(*static_cast<std::vector<cyc_fds_side_bytes> *>(parked));
}
void exchange_disk_control(void *parked) { cyc_disk_control_exchange(*static_cast<cyc_disk_control_state *>(parked)); }
void exchange_disk_save(void *parked) { cyc_disk_save_exchange(*static_cast<cyc_disk_save_state *>(parked)); }

}  // namespace

#define SECTION(name, member, live, kind) \
    {name, offsetof(cyc_nes, member), (void *)&(live), sizeof(cyc_nes::member), nullptr, 0, kind, nullptr}
#define PARTS(name, member, parts, count, kind) \
    {name, offsetof(cyc_nes, member), nullptr, sizeof(cyc_nes::member), parts, count, kind, nullptr}
#define OWNED(name, member, exchange, kind) \
    {name, offsetof(cyc_nes, member), nullptr, sizeof(cyc_nes::member), nullptr, 0, kind, exchange}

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

    SECTION("cartridge", cart, cyc_cart, MACHINE),
    SECTION("cartridge medium", cart_medium, cyc_cart_medium, MACHINE),
    SECTION("board", board, cyc_board, MACHINE),
    PARTS("vrc7 core", vrc7_core, &cyc_board_vrc7_core_part, 1, MACHINE),

    SECTION("disk drive", fds_drive, cyc_fds_drive, MACHINE),
    OWNED("disk sides", fds_sides, exchange_sides, MACHINE),
    SECTION("disk sound", fds_output, cyc_fds_output, MACHINE),
    SECTION("disk assistant", fds_hle, cyc_fds_hle, MACHINE),
    SECTION("disk assistant settings", fds_hle_settings, cyc_fds_hle_settings, KEPT),
    SECTION("disk assistant outcome", fds_hle_outcome, cyc_fds_hle_outcome, KEPT),
    PARTS("disk assistant status", fds_hle_status, &cyc_fds_hle_status_part, 1, KEPT),
    SECTION("disk assistant applied", fds_hle_apply_count, cyc_fds_hle_apply_count, KEPT),
    OWNED("disk control", disk_control, exchange_disk_control, KEPT),
    OWNED("disk saves", disk_save, exchange_disk_save, KEPT),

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
    SECTION("disk notify", fds_disk_notify, cyc_fds_disk_notify, KEPT),
};
const uint32_t cyc_nes_section_count = sizeof(cyc_nes_sections) / sizeof(cyc_nes_sections[0]);

#undef OWNED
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
