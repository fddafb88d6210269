// The machine as a whole: the run loop that drives the CPU frame by frame, and
// the machine interface (power-on, loading, accessors) the driver uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "machine/machine_state.h"
#include "machine/run_state.h"
#include "machine/speed.h"

// ---- Run loop ----------------------------------------------------------

// The cycle statistics are in cyc_stats (machine/speed_state.h).

struct cyc_cpu_snapshot {
    uint16_t pc;
    uint8_t a, x, y, s;
    uint8_t p;  // reported form: bits 4 and 5 clear
    uint8_t nmi_pending;
    uint8_t irq_pending;
};

// Results of cyc_machine_run_until_return.
enum : int { CYC_RUN_RETURNED = 0, CYC_RUN_STOPPED = 1, CYC_RUN_UNWOUND = 2, CYC_RUN_HALTED = 3 };

// What the run loop runs: the interpreter, the translated code and the RAM
// views. A test of the loop's own decisions installs scripted stand-ins for
// all of them; null (always, outside such a test) means the real units, at
// the cost of one pointer test per call.
struct cyc_run_units {
    void (*cpu_step)();
    void (*cpu_reset)();
    uint8_t (*cpu_halted_step)();
    bool (*native_has_entry)(uint16_t pc);
    void (*native_dispatch)();
    int (*ramview_find)(uint16_t pc);
    void (*ramview_run)(int view);
    void (*ramview_note_interp)(uint16_t pc);
    void (*ramview_frame_event)();
};
extern const cyc_run_units *cyc_run_stand_ins;

void cyc_machine_run_frame();
void cyc_machine_step();
int cyc_machine_run_until_return(uint16_t pc, uint8_t s);
void cyc_machine_cpu_snapshot(cyc_cpu_snapshot *out);
void cyc_machine_cpu_power_on();
uint64_t cyc_machine_profile_slots();
void cyc_machine_split_profile_index(uint32_t index, uint32_t *page, uint16_t *address);

// ---- Machine interface -------------------------------------------------
// The outward face of the machine: loading a medium, choosing the region,
// power-on, the memories and outputs, the controllers and the light gun,
// audio, battery-backed storage, and the text dumps and hashes that compare
// two runs. Accessor pointers point into live state; callers may read and
// write through them between frames.

struct cyc_zapper_info {
    int32_t port;   // 0 none, 1, 2
    int32_t aim_x;  // -1 when not aimed
    int32_t aim_y;
    uint8_t trigger;
    uint8_t light_sensed;
};

struct cyc_fds_load_options;

// "parse", "mapper", "board", "disk" or "allocation"; "none" for CYC_LOAD_OK.
const char *cyc_load_refusal_name(cyc_load_refusal reason);
bool cyc_machine_load_ines(const uint8_t *image, size_t size);
bool cyc_machine_load_fds(const uint8_t *bios, size_t bios_size, const uint8_t *image,
                          size_t image_size, const cyc_fds_load_options *options);
bool cyc_machine_set_region(int region);
void cyc_machine_power_on(uint32_t align);
int cyc_machine_region();
bool cyc_machine_header_pal();

// Memories and outputs.
uint8_t *cyc_machine_ram();
uint8_t *cyc_machine_wram(size_t *size);
uint8_t *cyc_machine_chr_ram(size_t *size);
uint8_t *cyc_machine_ciram(size_t *size);
uint8_t *cyc_machine_oam();
uint8_t *cyc_machine_palette_ram();
uint16_t *cyc_machine_frame();
uint32_t *cyc_machine_frame_argb();
uint64_t cyc_machine_cycles();
double cyc_machine_cpu_clock();
double cyc_machine_frame_period();
uint32_t cyc_machine_extra_scanlines();
bool cyc_machine_extra_scanlines_allowed();
uint32_t cyc_machine_prg_hash();
const char *cyc_machine_program_name();
bool cyc_machine_peek(uint16_t address, uint8_t *out);

// Inputs.
// On a Datach board (mapper 157) starts the barcode reader with `digits` at
// the current CPU cycle, one module every `cycles_per_bit` cycles; false on
// any other board or for digits the encoder refuses (the previous barcode
// then stays).
bool cyc_machine_datach_barcode(const char *digits, int cycles_per_bit);
bool cyc_machine_set_extra_scanlines(uint32_t n);
void cyc_machine_set_pad(int port, uint8_t buttons);
bool cyc_machine_set_zapper_port(uint32_t port);
void cyc_machine_set_zapper_aim(uint32_t x, uint32_t y, int trigger);
void cyc_machine_zapper_info(cyc_zapper_info *out);

// Audio.
bool cyc_machine_audio_enable(int rate);
size_t cyc_machine_audio_read(int16_t *out, size_t n);
int cyc_machine_audio_profile();
void cyc_machine_set_audio_profile(int setting);
const char *cyc_machine_audio_profile_name(int profile);

// Battery-backed storage: region 0 the cartridge, 1 the Datach reader.
size_t cyc_machine_battery_size(int region);
bool cyc_machine_battery_save(int region, uint8_t *dst, size_t size);
bool cyc_machine_battery_load(int region, const uint8_t *src, size_t size);

// Dumps and hashes.
void cyc_machine_dump_hw(FILE *f);
void cyc_machine_dump_memory(FILE *f);
uint64_t cyc_machine_timing_hash();
uint64_t cyc_machine_memory_hash();

// Installs the program's services (null: the do-nothing defaults back); a
// null member stands for the default.
void cyc_machine_install_services(const cyc_machine_host *host);
