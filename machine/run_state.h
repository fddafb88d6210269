// The run loop's state and settings, the extra lines, why a load refused
// its image, and the services of the program above the machine. The live ones
// are sections of the machine record (machine/machine_state.h).
#pragma once

#include <cstdint>

// Where the run loop stands between instructions and frames. A state load
// clears it but for the frame count, which comes from the state.
struct cyc_run_state {
    uint8_t stop;            // STOP: ends a frame, an isolated call, a capture point
    uint8_t frame_done;      // the frame ended (vertical blank began)
    uint8_t capture_hit;     // the PPU reached the capture scanline
    uint8_t hook_exit;       // translated code left at a hook site
    uint8_t native_blocked;  // translated code may not run (PRG patched, ...)
    uint8_t pad[3];          // zero
    int32_t hook_declined_pc = -1;  // -1, or the site whose plug-ins declined
    uint32_t frame_count;           // frames run since power-on
};

// What the program chose of the run loop; kept across state loads.
struct cyc_run_settings {
    uint8_t native_enabled = 1;  // translated code runs where it exists
    uint8_t hooks_enabled;       // hook sites are consulted
    uint8_t pad[2];              // zero
    int32_t capture_scanline = -1;  // -1: none
    void (*capture_callback)();
};

// Extra scanlines inserted after scanline 240. Stored byte for byte as the
// save-state "TIME" chunk.
struct cyc_extra_lines_state {
    uint16_t count;  // 0..262, set between frames
    uint16_t line;   // extra lines run so far in this frame
    uint8_t active;  // an extra line is running now
    uint8_t pad[3];  // zero
};
static_assert(sizeof(cyc_extra_lines_state) == 8, "the TIME chunk is 8 bytes");

// Loading and power.
// Why the last load refused its image: the image does not parse or its data
// is short (parse), no board has its mapper number (mapper), its board
// description is impossible (board), the disk system refused it (disk), or
// memory for it could not be had (allocation).
enum cyc_load_refusal : uint8_t {
    CYC_LOAD_OK,
    CYC_LOAD_PARSE,
    CYC_LOAD_MAPPER,
    CYC_LOAD_BOARD,
    CYC_LOAD_DISK,
    CYC_LOAD_ALLOCATION,
};

// ---- Services of the program above the machine ----------------------------
// The machine never calls up into the program that runs it: the program
// installs what it offers here, and until then (or in a test) every service
// does nothing. The run loop calls them without testing for null.
struct cyc_machine_host {
    // A hook site with plug-ins to run is declared at the PC (asked before
    // each instruction while cyc_hooks_enabled is set), and running them.
    bool (*hook_site_active)(uint16_t pc);
    void (*hook_dispatch)(uint16_t pc);
    // After each frame: the program's per-frame statistics go out.
    void (*frame_end)();
    // The after-RTS hook (cyc_cpu_rts_hook) that batched cycles tolerate:
    // it neither reads the PPU or APU nor depends on when it runs. Null: none.
    void (*batching_rts_hook)();
};

// The do-nothing services: those of a program that installed none.
inline bool cyc_machine_no_hook_site(uint16_t) { return false; }
inline void cyc_machine_no_hook_dispatch(uint16_t) {}
inline void cyc_machine_no_frame_end() {}
inline constexpr cyc_machine_host cyc_machine_no_services = {
    cyc_machine_no_hook_site, cyc_machine_no_hook_dispatch, cyc_machine_no_frame_end, nullptr};
