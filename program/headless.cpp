// The headless run: set-up, the frame loop with its outputs, the end report;
// and the window run's ending.
//
// A failure on the way (an output that cannot be written, a save state that
// fails) is remembered, not returned at once: the WAV header, the saves and
// the end of an online session must still be written, and the status then
// says what went wrong.
//
// [setup]  opening outputs, audio, runners, scripts and states
// [loop]   one frame: input, run, outputs
// [report] the end report and the closing of every output
// [window] after the window run
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cartridge/battery.h"
#include "cartridge/cart.h"
#include "cartridge/disk_control.h"
#include "cartridge/disk_save.h"
#include "cartridge/fds.h"
#include "driver/build_info.h"
#include "driver/capture.h"
#include "driver/cheat.h"
#include "driver/game_module.h"
#include "driver/hooks.h"
#include "driver/modcall.h"
#include "driver/presentation.h"
#include "driver/script.h"
#include "driver/state.h"
#include "driver/testrom.h"
#include "program/launcher.h"
#include "machine/apu.h"
#include "machine/bus.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/ramview.h"
#include "machine/ring.h"
#include "machine/trace.h"
#include "net/lobby/lobby.h"
#include "net/session/link/knet_farewell.h"
#include "net/session/netplay.h"
#include "platform/knet_sock.h"
#include "platform/plat.h"
#include "program/program.h"
#include "window/window.h"

namespace {

const double frames_per_second = 60.0988;

// The WAV header's sizes are 32-bit: the most samples a WAV can hold.
constexpr uint32_t wav_max_samples = (0xFFFFFFFFu - 36) / 2;

struct headless_run {
    const cyc_main_options *o;
    cyc_main_boot *b;
    int status;  // 0, or the first failure's status
    // The files written over the run, each published at its end.
    plat_output hash;
    plat_output trace;
    plat_output frame_log;
    plat_output wav;
    uint32_t rate;
    uint32_t samples;
    uint32_t header_samples;  // the count the WAV header last said
    bool wav_full;
    cyc_testrom_accuracycoin acc;
    cyc_testrom_spam spam;
    long u;  // the frame about to run (frames run so far)
    double deadline;
    double run_start;
    long load_frames;  // frames the disk assistant saw a disk load in
    double load_time;  // their wall time
};

double now_seconds() { return (double)plat_monotonic_ns() * 1e-9; }

void fail_run(headless_run *r) {
    if (r->status == 0) r->status = 2;
}

// Outputs are written beside their targets and published when complete, so
// a failed or interrupted run leaves the earlier files as they were. One
// that cannot be opened ends nothing but makes the status nonzero.
FILE *open_output(headless_run *r, plat_output *out, const char *path) {
    if (plat_output_open(out, path, nullptr, 0)) return out->file;
    fprintf(stderr, "cannot write %s\n", path);
    fail_run(r);
    return nullptr;
}

void close_output(headless_run *r, plat_output *out) {
    if (!out->file) return;
    if (!plat_output_commit(out, nullptr, 0)) {
        fprintf(stderr, "cannot write %s\n", out->target.c_str());
        fail_run(r);
    }
}

// A text dump of the machine at the end of a frame.
void write_dump(headless_run *r, const char *path, void (*dump)(FILE *)) {
    plat_output out;
    FILE *f = open_output(r, &out, path);
    if (!f) return;
    dump(f);
    close_output(r, &out);
}

void write_png(headless_run *r, const char *path) {
    if (!cyc_capture_write_png(path, cyc_machine_frame_argb(), 256, 240)) {
        fprintf(stderr, "cannot write %s\n", path);
        fail_run(r);
    }
}

// ---- [setup] ----------------------------------------------------------------

// An output due at a frame the run never reaches would be missing at the end
// without a word: such a run is refused before it starts. The run covers the
// frames from where it starts (0, or the frame a loaded state continues at)
// up to, not including, --frames; an AccuracyCoin run without --frames ends
// when its runner says so, and is not judged.
bool outputs_in_reach(const headless_run *r) {
    const cyc_main_options *o = r->o;
    if (o->acccoin && !o->frames_given) return true;
    const long first = r->u, end = o->frames;
    // `named` is the option as given.
    auto reached = [&](const char *named, long frame) {
        if (frame >= first && frame < end) return true;
        if (end <= first)
            fprintf(stderr, "%s: the run has no frames (it starts at frame %ld and --frames is %ld)\n", named, first, end);
        else
            fprintf(stderr, "%s: the run never reaches that frame (it runs frames %ld to %ld)\n", named, first, end - 1);
        return false;
    };
    char named[1200];
    // A dump without its frame would never be written.
    const struct {
        const char *output, *path, *frame_option;
        long frame;
    } dumps[] = {{"--state-out", o->state_out, "--state-frame", o->state_frame},
                 {"--mem-out", o->mem_out, "--mem-frame", o->mem_frame}};
    for (const auto &d : dumps) {
        if (!d.path) continue;
        if (d.frame < 0) {
            fprintf(stderr, "%s %s needs %s: it would never be written\n", d.output, d.path, d.frame_option);
            return false;
        }
        snprintf(named, sizeof named, "%s %ld", d.frame_option, d.frame);
        if (!reached(named, d.frame)) return false;
    }
    if (o->trace_out && o->trace_frame >= 0) {
        snprintf(named, sizeof named, "--trace-frame %ld", o->trace_frame);
        if (!reached(named, o->trace_frame)) return false;
    }
    for (size_t i = 0; i < o->save_state_count; i++) {
        snprintf(named, sizeof named, "--save-state %ld:%s", (long)o->save_states[i].frame, o->save_states[i].path);
        if (!reached(named, o->save_states[i].frame)) return false;
    }
    return true;
}

int set_up_run(headless_run *r) {
    const cyc_main_options *o = r->o;
    if (o->hash_out) {
        if (!open_output(r, &r->hash, o->hash_out)) return 2;
        cyc_trace_enabled = 1;  // the trace hash folds every bus cycle
    }
    if (o->trace_out && o->trace_frame >= 0) {
        if (!open_output(r, &r->trace, o->trace_out)) return 2;
        cyc_trace_enabled = 1;
    }
    // Without its table the capture stays off and its log is reported as
    // not written at the end.
    if (o->capture_log) cyc_ramview_capture_enable();
    if (o->miss_log) {
        cyc_profile_pages = (uint32_t *)calloc(cyc_machine_profile_slots() ? cyc_machine_profile_slots() : 1, 4);
        cyc_profile_pcs = (uint32_t *)calloc(65536, 4);
        cyc_profile_opcodes = (uint8_t(*)[32])calloc(65536, 32);
        if (!cyc_profile_pages || !cyc_profile_pcs || !cyc_profile_opcodes) {
            fprintf(stderr, "cannot allocate the --miss-log profile\n");
            return 2;
        }
    }
    if (o->frame_log) {
        if (!open_output(r, &r->frame_log, o->frame_log)) return 2;
        cyc_capture_frame_log_header(r->frame_log.file);
        if (o->frame_log_mesen) {
            cyc_capture_frame_log_arm(r->frame_log.file, o->frame_log_first, o->frame_log_last);
            cyc_capture_callback = cyc_capture_frame_log_vblank;
            cyc_capture_scanline = 240;
        }
    }
    r->rate = game_module_audio_rate(48000);
    if (nes_netplay_run_start() != 0) {
        nes_netplay_end();
        return 2;
    }
    if (o->wav_out) {
        if (!cyc_machine_audio_enable((int)r->rate)) {
            fprintf(stderr, "%s has no audio output\n", cyc_machine_program_name());
            fail_run(r);
        } else if (open_output(r, &r->wav, o->wav_out)) {
            cyc_capture_wav_header(r->wav.file, r->rate, 0);
            printf("audio: %u Hz, %s output stage%s\n", r->rate,
                   cyc_machine_audio_profile_name(cyc_machine_audio_profile()),
                   r->b->audio_setting == 0 ? " (the board's default)" : "");
        }
    }
    cyc_testrom_reset(&r->acc);
    if (o->spam_page >= 0)
        cyc_testrom_spam_init(&r->spam, cyc_cart_medium.prg, cyc_cart.prg_rom_size, o->spam_page, o->spam_row,
                              o->spam_seed, o->spam_dpad);
    if (o->input_path && !cyc_script_read_input(o->input_path)) return 2;
    r->u = 0;
    if (o->load_state) {
        char message[256];
        if (!cyc_state_load_file(o->load_state, message, sizeof message)) {
            fprintf(stderr, "--load-state %s: %s\n", o->load_state, message);
            return 2;
        }
        game_module_after_state_load();
        r->u = r->b->disk && cyc_disk_resume_frame() >= 0 ? cyc_disk_resume_frame() : (long)cyc_frame_count;
        cyc_script_skip_before((int32_t)r->u);
        cyc_disk_events_skip_before((int32_t)r->u);
        if (cyc_replay_exact && r->b->disk) cyc_disk_swap_cancel(cyc_disk_swap_instance());
        cyc_cheat_resync((int32_t)r->u);
        printf("state: loaded %s, continuing at frame %ld\n", o->load_state, r->u);
    }
    if (o->zapper_input) {
        cyc_zapper_info z;
        cyc_machine_zapper_info(&z);
        if (z.port == 0) {
            fprintf(stderr, "--zapper-input needs a Zapper port\n");
            return 2;
        }
        if (!cyc_script_read_zapper(o->zapper_input)) return 2;
        cyc_script_skip_before((int32_t)r->u);
    }
    if (o->extra_scanlines >= 0 && !nes_netplay_active() &&
        !cyc_machine_set_extra_scanlines((uint32_t)o->extra_scanlines)) {
        fprintf(stderr, "--extra-scanlines requires an MMC1, UxROM or MMC3 cartridge\n");
        return 2;
    }
    if (!outputs_in_reach(r)) return 2;
    r->deadline = r->run_start = now_seconds();
    return 0;
}

// ---- [loop] -----------------------------------------------------------------

void pace(headless_run *r) {
    r->deadline += cyc_machine_frame_period();
    for (;;) {
        double remaining = r->deadline - now_seconds();
        if (remaining <= 0) return;
        if (remaining > 0.002) plat_sleep_ns((uint64_t)((remaining - 0.001) * 1000.0) * 1000000ull);
    }
}

void write_hash_line(headless_run *r) {
    cyc_cpu_snapshot c;
    cyc_machine_cpu_snapshot(&c);
    uint64_t hw = cyc_machine_timing_hash();
    uint64_t cycles = cyc_machine_cycles();
    uint64_t mem = cyc_machine_memory_hash();
    fprintf(r->hash.file, "%ld trace=%016llX mem=%016llX PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X int=%u%u cycles=%llu hw=%016llX\n",
            r->u, (unsigned long long)cyc_trace_hash, (unsigned long long)mem, c.pc, c.a, c.x, c.y, c.s,
            c.p & 0xCF, c.nmi_pending, c.irq_pending, (unsigned long long)cycles, (unsigned long long)hw);
}

void drain_audio(headless_run *r, bool replayed) {
    int16_t chunk[4096];
    for (;;) {
        size_t n = cyc_machine_audio_read(chunk, 4096);
        if (n == 0) break;
        game_module_audio_samples(chunk, (uint32_t)n);
        if (replayed || !r->wav.file || r->wav_full) continue;
        if (n > wav_max_samples - r->samples) {
            // The header's sizes cannot count further: the WAV ends here,
            // readable, and the run says it was cut.
            r->wav_full = true;
            fprintf(stderr, "cannot write %s: a WAV holds at most 4 GiB; the audio after %u samples is not in it\n",
                    r->o->wav_out, r->samples);
            fail_run(r);
            continue;
        }
        fwrite(chunk, sizeof *chunk, n, r->wav.file);  // the host is little-endian, like WAV
        r->samples += (uint32_t)n;
    }
    // About once a second of audio the header is brought up to date and the
    // file flushed, so a run that is killed leaves a readable WAV behind (a
    // pipe, which cannot seek, gets its header at the end only).
    if (r->wav.file && !r->wav.temp.empty() && r->samples - r->header_samples >= r->rate) {
        cyc_capture_wav_header(r->wav.file, r->rate, r->samples);
        r->header_samples = r->samples;
        plat_output_flush(&r->wav);
    }
}

// The frame's outputs after the run; false when the run must end.
bool frame_outputs(headless_run *r) {
    const cyc_main_options *o = r->o;
    long u = r->u;
    if (o->state_out && u == o->state_frame) write_dump(r, o->state_out, cyc_machine_dump_hw);
    if (o->present_out && o->present_every > 0 && u % o->present_every == 0 &&
        !cyc_capture_present_shot(o->present_out, (int)u, (uint64_t)((u + 1) * 1000 / frames_per_second), true))
        fail_run(r);
    if (o->screenshot && o->shot_every > 0 && u % o->shot_every == 0) {
        char path[1024];
        if (cyc_capture_numbered_path(path, sizeof path, o->screenshot, u) >= (int)sizeof path) {
            fprintf(stderr, "cannot write %s\n", o->screenshot);
            fail_run(r);
        } else {
            write_png(r, path);
        }
    }
    if (o->mem_out && u == o->mem_frame) write_dump(r, o->mem_out, cyc_machine_dump_memory);
    for (size_t i = 0; i < o->save_state_count; i++) {
        const cyc_save_state_row &s = o->save_states[i];
        if (s.frame != u) continue;
        char message[256];
        if (!cyc_state_save_file(s.path, message, sizeof message)) {
            fprintf(stderr, "--save-state %s: %s\n", s.path, message);
            r->status = 2;
            return false;
        }
        printf("state: saved %s after frame %ld\n", s.path, u);
    }
    return true;
}

void run_loop(headless_run *r) {
    const cyc_main_options *o = r->o;
    FILE *trace = r->trace.file;
    for (;;) {
        // Ctrl-C or SIGTERM ends the run like its last frame: every output
        // and save is still written.
        if (plat_interrupt_signal()) return;
        // The goodbye of an earlier match that ended or was refused goes on
        // beside this run's frames.
        knet_farewell_pump((uint32_t)knet_sock_now_ms());
        bool net = nes_netplay_active();
        bool replayed = false;
        if (net) {
            if (r->u >= o->frames) nes_netplay_request_drain();
            if (nes_netplay_match_over()) return;
            if (nes_netplay_admit_frame(0) == 0) {
                plat_sleep_ns(1000000);
                continue;
            }
            r->u = (long)cyc_frame_count;
            // Held to come in step with the other seat: the held time is
            // not run up.
            if (nes_netplay_pace_restart()) r->deadline = now_seconds();
            replayed = nes_netplay_frame_is_replay();
            uint8_t pads[2];
            nes_netplay_apply_input(pads);
        }
        if (o->acccoin && r->acc.done) return;
        // An AccuracyCoin run without --frames ends when the runner says so.
        if (!net && r->u >= o->frames && !(o->acccoin && !o->frames_given)) return;

        long u = r->u;
        if (o->barcode && u == o->barcode_frame) cyc_main_enter_barcode(o);
        if (o->spam_page >= 0) cyc_machine_set_pad(0, cyc_testrom_spam_step(&r->spam, cyc_machine_ram(), stdout));
        else if (o->acccoin) cyc_machine_set_pad(0, cyc_testrom_accuracycoin_step(&r->acc, cyc_machine_ram()));
        else if (!net) cyc_script_apply_headless((int32_t)u);
        cyc_trace_select_frame(trace, o->trace_frame, u);
        cyc_script_apply_zapper((int32_t)u);
        if (cyc_disk_event_count() > 0) cyc_disk_events_apply((int32_t)u);
        if (!cyc_replay_exact && r->b->disk) cyc_disk_swap_frame(cyc_disk_frame_ms(u), u);
        const double frame_start = now_seconds();

        cyc_capture_frame_number = (int32_t)u;
        if (!net && cyc_script_cheat_count()) cyc_cheat_frame((int32_t)u);
        game_module_frame_begin();
        cyc_machine_run_frame();
        game_module_frame_end();
        if (net) nes_netplay_frame_end();
        long next = u + 1;
        cyc_disk_save_tick((int32_t)next);
        // Disk loads: counted with their wall time; with fast load they run
        // unpaced.
        const bool loading = r->b->disk && cyc_fds_hle_loading();
        const bool fast = loading && cyc_disk_fast_loading();
        const bool paced = o->realtime && !replayed;
        if (loading && !(o->realtime && !fast)) {
            r->load_frames++;
            r->load_time += now_seconds() - frame_start;
        }
        if (paced) {
            if (fast)
                r->deadline = now_seconds();
            else
                pace(r);
        }
        if (loading && o->realtime && !fast) {
            r->load_frames++;
            r->load_time += now_seconds() - frame_start;
        }

        if (r->frame_log.file && !o->frame_log_mesen &&
            cyc_capture_frame_in_range((int32_t)u, o->frame_log_first, o->frame_log_last))
            cyc_capture_frame_record(r->frame_log.file, (int)u);
        if (r->hash.file && !replayed) write_hash_line(r);
        if (r->wav.file || net) drain_audio(r, replayed);
        if (replayed) {
            r->u = (long)cyc_frame_count;
            r->deadline = now_seconds();
            continue;
        }
        bool go_on = frame_outputs(r);
        r->u = next;
        if (!go_on) return;
    }
}

// ---- [report] ---------------------------------------------------------------

double share(uint64_t part, uint64_t all) { return all ? 100.0 * (double)part / (double)all : 0.0; }

void print_report(headless_run *r) {
    const cyc_main_options *o = r->o;
    if (o->spam_page >= 0)
        printf("spam: %d results, %d passed, %d failed\n", r->spam.results, r->spam.passed,
               r->spam.results - r->spam.passed);
    uint64_t cycles = cyc_machine_cycles();
    printf("mode=%s frames=%ld cycles=%llu native_cycles=%llu (%.1f%%)%s\n",
           cyc_native_enabled ? "native" : "interp-only", r->u, (unsigned long long)cycles,
           (unsigned long long)cyc_stats.native_cycles, share(cyc_stats.native_cycles, cycles),
           o->acccoin && r->acc.timed_out ? " TIMEOUT" : "");
    printf("native_intervals: cycles=%llu spans=%llu\n", (unsigned long long)cyc_stats.native_intervals.cycles,
           (unsigned long long)cyc_stats.native_intervals.spans);
    printf("sprite_output_spans: spans=%llu dots=%llu\n", (unsigned long long)cyc_stats.ppu_sprite_spans.spans,
           (unsigned long long)cyc_stats.ppu_sprite_spans.dots);
    printf("raster_output_tiles: tiles=%llu\n", (unsigned long long)cyc_stats.ppu_raster_tiles);
    printf("apu_event_spans: spans=%llu cycles=%llu\n", (unsigned long long)cyc_stats.apu_spans,
           (unsigned long long)cyc_stats.apu_span_cycles);
    // The whole run's speed on this machine, start-up after loading included.
    const double seconds = now_seconds() - r->run_start;
    printf("speed: %ld frames in %.3f s, %.1f frames per second\n", r->u, seconds,
           seconds > 0 ? (double)r->u / seconds : 0.0);
    if (cycles && (cyc_ramview_usable_count() > 0 || cyc_stats.ramview_cycles > 0))
        printf("  native: ROM %llu (%.1f%%)  RAM views %llu (%.1f%%)\n",
               (unsigned long long)(cyc_stats.native_cycles - cyc_stats.ramview_cycles),
               share(cyc_stats.native_cycles - cyc_stats.ramview_cycles, cycles),
               (unsigned long long)cyc_stats.ramview_cycles,
               share(cyc_stats.ramview_cycles, cycles));
    if (cyc_native_enabled && cycles && cyc_stats.native_cycles != cycles) {
        printf("  interpreted: ROM %llu (%.1f%%, add to cycle_seed_file)  RAM %llu (%.1f%%, CPU RAM code no view "
               "covers: --capture-log)",
               (unsigned long long)cyc_stats.interp_rom_cycles, share(cyc_stats.interp_rom_cycles, cycles),
               (unsigned long long)cyc_stats.interp_ram_cycles, share(cyc_stats.interp_ram_cycles, cycles));
        if (cyc_stats.interp_wram_cycles > 0)
            printf(r->b->disk ? "  PRG RAM %llu (%.1f%%, disk code no view covers: --capture-log)"
                              : "  $6000+ %llu (%.1f%%, cartridge RAM, or ROM below $8000)",
                   (unsigned long long)cyc_stats.interp_wram_cycles, share(cyc_stats.interp_wram_cycles, cycles));
        if (cyc_stats.interp_io_cycles > 0)
            printf("  $2000-$5FFF %llu (%.1f%%)", (unsigned long long)cyc_stats.interp_io_cycles,
                   share(cyc_stats.interp_io_cycles, cycles));
        printf("\n");
    }
    if (cyc_ramview_count() > 0) {
        const uint64_t *v = cyc_ramview_stats.value;
        printf("  ram views: %u compiled (%u usable here), %llu entries, %llu validated, %llu rejected, %llu "
               "invalidated by stores, %llu block exits after code stores, %llu RAM instructions interpreted\n",
               cyc_ramview_count(), cyc_ramview_usable_count(), (unsigned long long)v[CYC_RAMVIEW_RUNS],
               (unsigned long long)v[CYC_RAMVIEW_VALIDATED], (unsigned long long)v[CYC_RAMVIEW_REJECTED],
               (unsigned long long)v[CYC_RAMVIEW_INVALIDATED], (unsigned long long)v[CYC_RAMVIEW_BLOCK_EXITS],
               (unsigned long long)v[CYC_RAMVIEW_RAM_INTERPRETED]);
    }
    if (cyc_build_info.hook_site_count > 0) {
        cyc_hook_stats h;
        cyc_hooks_stats(-1, &h);
        cyc_mod_call_counters_rec m;
        cyc_mod_call_counters(&m);
        printf("mod hooks: %u sites, %llu callbacks run, %llu handled, %llu content mismatches; isolated calls: %llu "
               "in %llu scopes, %llu cycles, %llu failed\n",
               cyc_build_info.hook_site_count, (unsigned long long)h.calls, (unsigned long long)h.handled,
               (unsigned long long)h.mismatches, (unsigned long long)m.calls, (unsigned long long)m.scopes,
               (unsigned long long)m.cycles, (unsigned long long)m.failed);
    }
    if (o->present_out) {
        static const char *const modes[] = {"stock", "16:9", "21:9", "32:9", "fit"};
        uint32_t mode = cyc_presentation_mode();
        cyc_presentation_counts c;
        cyc_presentation_counters(&c);
        printf("present: width %d (%s), %llu composed, %llu pillarboxed, %llu native\n", cyc_presentation_width(),
               mode < 5 ? modes[mode] : "?", (unsigned long long)c.composed, (unsigned long long)c.pillarboxed,
               (unsigned long long)c.native);
    }
    fflush(stdout);
}

// Closes every output and writes the saves; the status of the whole run.
int finish(headless_run *r) {
    const cyc_main_options *o = r->o;
    cyc_trace_file = nullptr;
    print_report(r);
    bool saves_ok = cyc_disk_save_write(3);
    if (r->b->disk) {
        uint32_t saves = cyc_disk_saves_written();
        const char *path = cyc_disk_save_path();
        printf("fds: side %d in the drive at exit, %u disk bytes written, %u disk save%s written%s%s, %llu FDS events "
               "recorded\n",
               cyc_fds_current_side(), cyc_fds_bytes_written(), saves, saves == 1 ? "" : "s",
               path ? " to " : " (no --save-file: in memory only)", path ? path : "",
               (unsigned long long)cyc_ring_count());
        cyc_fds_hle_status h;
        cyc_fds_hle_get_status(&h);
        auto plural = [](uint32_t n) { return n == 1 ? "" : "s"; };
        printf("fds hle: %s; %u disk-ID request%s seen, %u auto swap%s, %u disk bump%s, %u load span%s, %ld load "
               "frames (%.2f s at 60 fps) took %.2f s%s; run %.2f s\n",
               cyc_fds_hle_status_text(), h.id_requests, plural(h.id_requests), (uint32_t)h.swaps,
               plural((uint32_t)h.swaps), (uint32_t)h.reinserts, plural((uint32_t)h.reinserts), h.spans,
               plural(h.spans), r->load_frames, (double)r->load_frames * cyc_machine_frame_period(), r->load_time,
               o->realtime ? " (paced)" : " (unpaced)", now_seconds() - r->run_start);
        fflush(stdout);
    }
    if (o->ring_out) {
        plat_output ring;
        if (FILE *f = open_output(r, &ring, o->ring_out)) {
            cyc_ring_dump(f, (uint32_t)o->ring_first, (uint32_t)o->ring_last);
            close_output(r, &ring);
        }
    }
    if (r->frame_log.file) {
        cyc_capture_frame_log_arm(nullptr, 0, -1);
        cyc_capture_callback = nullptr;
        cyc_capture_scanline = -1;
        close_output(r, &r->frame_log);
    }
    if (o->miss_log && !cyc_capture_write_miss_log(o->miss_log)) {
        fprintf(stderr, "cannot write %s\n", o->miss_log);
        fail_run(r);
    }
    if (o->capture_log) {
        long variants = cyc_ramview_capture_write(o->capture_log, "game");
        if (variants < 0) {
            fprintf(stderr, "cannot write %s\n", o->capture_log);
            fail_run(r);
        } else {
            printf("capture-log: %llu RAM instructions ran with no view this run; %ld instruction variants -> %s\n",
                   (unsigned long long)cyc_ramview_stats.value[CYC_RAMVIEW_RAM_INTERPRETED], variants,
                   o->capture_log);
            fflush(stdout);
        }
        cyc_ramview_capture_free();
    }
    if (o->ram_view_list) {
        plat_output list;
        if (FILE *f = open_output(r, &list, o->ram_view_list)) {
            cyc_ramview_print(f);
            close_output(r, &list);
        }
    }
    if (r->wav.file) {
        cyc_capture_wav_header(r->wav.file, r->rate, r->samples);
        close_output(r, &r->wav);
    }
    close_output(r, &r->hash);
    close_output(r, &r->trace);
    if (o->screenshot) write_png(r, o->screenshot);
    if (o->present_out &&
        !cyc_capture_present_shot(o->present_out, (int)(r->u - 1), (uint64_t)(r->u * 1000 / frames_per_second), false))
        fail_run(r);
    cyc_script_free_zapper();
    if (!cyc_cart_battery_store(r->b->cart_save[0] ? r->b->cart_save : nullptr, 0)) saves_ok = false;
    if (!cyc_cart_battery_store(r->b->datach_save[0] ? r->b->datach_save : nullptr, 1)) saves_ok = false;
    if (!saves_ok) r->status = 2;
    char reason[97];
    snprintf(reason, sizeof reason, "%s", nes_netplay_end_reason());
    nes_netplay_end();
    if (reason[0]) r->status = 2;

    if (o->acccoin) {
        cyc_testrom_totals t;
        cyc_testrom_accuracycoin_report(&t, cyc_cart_medium.prg, cyc_cart.prg_rom_size, cyc_machine_ram(), stdout,
                                        false);
        fflush(stdout);
        if (r->status == 0 && (t.failed > 0 || t.not_run > 0)) r->status = 1;
    }
    return r->status;
}

// The lobby self-test goes back to the room after each match; true to run
// the next round.
bool next_lobby_round(const cyc_main_boot *b) {
    if (nes_lobby_selftest_role() == 0) return false;
    long long rounds = 1;
    if (const char *v = plat_env("NES_LOBBY_SELFTEST_ROUNDS")) rounds = atoi(v);
    const bool last = b->lobby_round >= rounds;
    nes_lobby_selftest_after_match((uint32_t)b->lobby_round, last);
    if (last) {
        nes_lobby_shutdown();
        return false;
    }
    return true;
}

}  // namespace

int cyc_main_headless(const cyc_main_options *o, cyc_main_boot *b) {
    headless_run r = {};
    r.o = o;
    r.b = b;
    plat_catch_interrupts();
    int status = set_up_run(&r);
    if (status != 0) {
        // Nothing ran: what the set-up opened is dropped, the earlier files
        // stay; no save is written back.
        const bool armed = r.frame_log.file && o->frame_log_mesen;
        for (plat_output *out : {&r.hash, &r.trace, &r.frame_log, &r.wav}) plat_output_discard(out);
        if (armed) {
            cyc_capture_frame_log_arm(nullptr, 0, -1);
            cyc_capture_callback = nullptr;
            cyc_capture_scanline = -1;
        }
        return status;
    }
    run_loop(&r);
    status = finish(&r);
    if (status == 0 && !plat_interrupt_signal() && next_lobby_round(b)) return CYC_MAIN_AGAIN_FROM_IMAGE;
    return status;
}

// ---- [window] ---------------------------------------------------------------

int cyc_main_window(const cyc_main_options *o, cyc_main_boot *b) {
    if (o->input_path) {
        if (!cyc_script_read_input(o->input_path)) return 2;
        cyc_script_window = 1;
    }
    cyc_window_set_present_out(o->present_out, (int32_t)o->present_every);
    cyc_window_set_game_path(b->image_path);
    // What the end of the run below writes back, for the menu's Quit row.
    const bool battery = (b->cart_save[0] && cyc_machine_battery_size(0) > 0) ||
                         (b->datach_save[0] && cyc_machine_battery_size(1) > 0);
    cyc_window_set_quit_saves(b->disk && b->disk_save[0] ? CYC_QUIT_SAVES_DISK
                              : battery                  ? CYC_QUIT_SAVES_BATTERY
                                                         : CYC_QUIT_SAVES_NONE);
    int t = cyc_window_run(cyc_build_title(), o->scale);
    bool saves_ok = cyc_disk_save_write(3);
    if (!cyc_cart_battery_store(b->cart_save[0] ? b->cart_save : nullptr, 0)) saves_ok = false;
    if (!cyc_cart_battery_store(b->datach_save[0] ? b->datach_save : nullptr, 1)) saves_ok = false;
    char reason[97];
    snprintf(reason, sizeof reason, "%s", nes_netplay_end_reason());
    nes_netplay_end();
    if (t != 3) return saves_ok ? t : 2;
    // An online match ended: back to the launcher only after a lobby launch,
    // and not when the program was asked to end.
    if (plat_interrupt_signal()) return saves_ok ? 0 : 2;
    if (!saves_ok || !b->lobby_launch) return saves_ok && !reason[0] ? 0 : 2;
    cyc_launcher_set_refusal(reason);
    cyc_launcher_forced = 1;
    return CYC_MAIN_AGAIN_FROM_LAUNCHER;
}
