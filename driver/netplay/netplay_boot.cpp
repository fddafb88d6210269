// The boot handshake: every guest sends the host its capability record, the
// host answers every seat with one boot packet (the records, the session
// text with its SHA-256, the save memory), and every seat, the host
// included, checks and applies that packet before the first frame.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/game_module.h"
#include "driver/presentation.h"
#include "driver/session_text.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "machine/trace.h"
#include "mods/mod_api.h"
#include "net/session/link/knet_link.h"
#include "net/session/netplay.h"
#include "net/session/nes/cycle_rollback.h"
#include "net/session/rollback/rbe_pacing.h"
#include "driver/netplay/netplay_internal.h"
#include "platform/digest.h"
#include "platform/plat.h"

namespace {

constexpr char CAPS_MAGIC[8] = {'N', 'E', 'S', 'C', 'A', 'P', '2', 0};
constexpr char BOOT_MAGIC[8] = {'N', 'E', 'S', 'B', 'O', 'O', 'T', '2'};

// Reads little-endian bytes one at a time, so neither the byte order of the host nor the alignment
// of `p` matters.
uint32_t get32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
void put32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16), p[3] = (uint8_t)(v >> 24);
}

uint32_t local_profile_bit() { return nes_netplay_profile_bit(cyc_ppu_model_name()); }

uint32_t effective_mask() {
    const nes_netplay_session &s = nes_netplay_s;
    // Without an explicit mask the seats are numbered from 0 without gaps: two seats give binary
    // 11.
    return s.seat_mask ? s.seat_mask : (1u << s.seats) - 1;
}

// Wraps after about 49 days; callers only use unsigned differences, which stay right across the
// wrap.
uint32_t boot_now_ms() { return (uint32_t)(plat_monotonic_ns() / 1000000); }

// The reason a failed packet check leaves (null: the caller's default).
const char *check_reason = nullptr;

// Called by the boot barrier while it waits; null means no callback.
nes_netplay_wait_hook wait_hook = nullptr;
void *wait_hook_user = nullptr;

// The save-memory blob the host sends, grown as needed and reused.
uint8_t *sram_blob = nullptr;
size_t sram_capacity = 0;

bool check_and_apply(const uint8_t *p, size_t n, bool apply);

}  // namespace

// Record layout: magic at 0, a number logged as compiled_arch at 8, CPU feature bits at 12,
// backends at 16, the profile bit at 20, a constant 1 at 24, the core count at 28, the build
// digest at 32 and the ROM's SHA-256 at 64. All numbers are little-endian.
// nes_netplay_check_capabilities builds a local record with this function to compare against, so
// both must agree on the offsets.
void nes_netplay_fill_capabilities(uint8_t r[96]) {
    memset(r, 0, 96);
    memcpy(r, CAPS_MAGIC, 8);
    put32(r + 8, 2);
    uint32_t features = 0;
    if (SDL_HasSSE2()) features |= 1u << 0;
    if (SDL_HasSSE3()) features |= 1u << 1;
    if (SDL_HasSSE41()) features |= 1u << 2;
    if (SDL_HasSSE42()) features |= 1u << 3;
    if (SDL_HasAVX()) features |= 1u << 4;
    if (SDL_HasAVX2()) features |= 1u << 5;
    if (SDL_HasNEON()) features |= 1u << 6;
    put32(r + 12, features);
    put32(r + 16, 3);
    put32(r + 20, local_profile_bit());
    put32(r + 24, 1);
    put32(r + 28, (uint32_t)SDL_GetCPUCount());
    memcpy(r + 32, nes_netplay_build_digest(), 32);
    const char *rom = nes_netplay_rom_sha256();
    // A digest text of any other length leaves bytes 64..95 at zero.
    if (strlen(rom) == 64) {
        for (int i = 0; i < 32; i++) {
            unsigned byte = 0;
            // Each pair of hex digits makes one byte, so the 64 characters fill exactly 32 bytes.
            sscanf(rom + 2 * i, "%2x", &byte);
            r[64 + i] = (uint8_t)byte;
        }
    }
}

// Accepts a record only if it fits this machine: same build digest, same ROM digest and an
// acceptable profile. CPU features and core count are carried for the log and not compared.
bool nes_netplay_check_capabilities(const uint8_t *r, size_t size) {
    if (!r || size != NES_CAPS_SIZE) return false;
    if (memcmp(r, CAPS_MAGIC, 8) != 0 || get32(r + 24) != 1) return false;
    uint32_t bit = local_profile_bit();
    if (!nes_netplay_profile_ok(bit, bit, get32(r + 20))) return false;
    uint8_t local[96];
    nes_netplay_fill_capabilities(local);
    // One comparison covers both digests, which lie side by side in bytes 32..95.
    if (memcmp(r + 32, local + 32, 64) != 0) return false;
    static const uint8_t zero[32] = {};
    // A build digest of all zeros is refused even when both sides have it.
    return memcmp(r + 32, zero, 32) != 0;
}

bool nes_netplay_check_boot_packet(const uint8_t *packet, size_t size) {
    return check_and_apply(packet, size, false);
}

// Builds two 32-bit sizes followed by the two battery memories. One battery of 8192 bytes gives
// 8200 bytes in all; no battery still gives the 8 bytes of sizes. The result lies in the shared
// buffer: the caller must not free it, and the next call overwrites it.
uint8_t *nes_netplay_save_memory_blob(size_t *size) {
    size_t a = cyc_machine_battery_size(0), b = cyc_machine_battery_size(1);
    size_t n = 8 + a + b;
    if (n > sram_capacity) {
        // The result goes into a separate pointer because a failed realloc leaves the old block
        // alive and still owned by sram_blob.
        uint8_t *grown = (uint8_t *)realloc(sram_blob, n);
        if (!grown) return nullptr;
        sram_blob = grown;
        sram_capacity = n;
    }
    put32(sram_blob, (uint32_t)a);
    put32(sram_blob + 4, (uint32_t)b);
    if ((a && !cyc_machine_battery_save(0, sram_blob + 8, a)) || (b && !cyc_machine_battery_save(1, sram_blob + 8 + a, b)))
        return nullptr;
    *size = n;
    return sram_blob;
}

// The sizes in the blob must equal the local battery sizes exactly, and this is settled before the
// first load. A failure of the second load leaves the first memory already replaced.
bool nes_netplay_apply_save_memory(const uint8_t *blob, size_t size) {
    if (!blob || size < 8) return false;
    size_t a = get32(blob), b = get32(blob + 4);
    if (a != cyc_machine_battery_size(0) || b != cyc_machine_battery_size(1) || size != 8 + a + b) return false;
    if (a && !cyc_machine_battery_load(0, blob + 8, a)) return false;
    if (b && !cyc_machine_battery_load(1, blob + 8 + a, b)) return false;
    return true;
}

namespace {

// The one set of rules for a boot packet, used by the host on its own draft and by each seat on
// the packet it receives. Checks run from cheap to costly: header, lengths, text digest, seat
// records, then the session text itself. That text is applied with nes_session_apply_text in both
// modes; `apply` only decides whether the text is stored in the session and the save memory is
// loaded.
bool check_and_apply(const uint8_t *p, size_t n, bool apply) {
    // Cleared first so that a reason from an earlier packet cannot be reported for this one.
    check_reason = nullptr;
    nes_netplay_session &s = nes_netplay_s;
    if (!p || n < NES_BOOT_HEADER || memcmp(p, BOOT_MAGIC, 8) != 0 || get32(p + 8) != 2) return false;
    if (get32(p + 12) != (uint32_t)s.seats || get32(p + 20) != local_profile_bit() || get32(p + 16) != effective_mask())
        return false;
    uint32_t config_length = get32(p + 24), sram_length = get32(p + 28);
    if (config_length < 2 || config_length > 512) return false;
    // Added up in 64 bits: a 32-bit sum could wrap for a huge sram_length and match a short
    // packet.
    if ((uint64_t)n != (uint64_t)NES_BOOT_HEADER + config_length + sram_length) return false;
    const char *text = (const char *)p + NES_BOOT_HEADER;
    // The single zero must be the last byte. This keeps the string functions below inside the
    // packet and leaves no text hidden behind an early terminator.
    if (text[config_length - 1] != 0 || memchr(text, 0, config_length - 1)) return false;
    uint8_t digest[32];
    // The terminator is left out of the digest, as it is where nes_netplay_bootstrap builds the
    // packet.
    sha256_digest((const uint8_t *)text, config_length - 1, digest);
    if (memcmp(digest, p + 32, 32) != 0) return false;
    uint32_t mask = effective_mask();
    for (int seat = 0; seat < 4; seat++) {
        if (!((mask >> seat) & 1)) continue;
        // Records sit at fixed places by seat number, so seat 2 is at 64 + 192 = 256 even when
        // seat 1 is not in the mask.
        const uint8_t *r = p + 64 + 96 * seat;
        if (!nes_netplay_check_capabilities(r, 96)) return false;
        fprintf(stderr,
                "NET_HOST_CAPS seat=%d compiled_arch=%u cpu_features=%08x backends=%x qualified_profiles=%x cores=%u\n",
                seat, get32(r + 8), get32(r + 12), get32(r + 16), get32(r + 20), get32(r + 28));
    }
    char reference[64];
    nes_netplay_session_reference(text, reference);
    // Compared only when the session was given an expected reference.
    if (s.expected_reference[0] && strcmp(reference, s.expected_reference) != 0) return false;
    char error[160] = "";
    if (!nes_session_apply_text(text, error, sizeof error)) {
        fprintf(stderr, "nes_netplay: host configuration unavailable: %s\n", error);
        return false;
    }
    int32_t players = nes_netplay_profile_players();
    // A profile with a fixed player count needs exactly that many seats, numbered from 0 without
    // gaps; a count of 0 sets no such limit.
    if (players && (s.seats != players || mask != (1u << s.seats) - 1)) {
        check_reason = "profile_player_count";
        return false;
    }
    if (s.spectator && nes_netplay_unqualified()) {
        check_reason = "capabilities_spectator_unqualified";
        return false;
    }
    char written[512];
    int len = nes_session_write_text(written, sizeof written);
    // The settings just applied must write out as the very same text. Anything this seat read
    // differently or dropped shows up as a difference and refuses the packet.
    if (len < 1 || len > 511 || strcmp(written, text) != 0) return false;
    if (apply) snprintf(s.session_text, sizeof s.session_text, "%s", written);
    if (const char *label = mod_catalog_first_local_only()) {
        fprintf(stderr, "nes_netplay: local-only feature: %s\n", label);
        return false;
    }
    // Loading the save memory comes after the other checks, so a packet refused earlier leaves the
    // batteries as they were.
    if (sram_length && apply && !nes_netplay_apply_save_memory(p + NES_BOOT_HEADER + config_length, sram_length))
        return false;
    // In check-only mode the sizes are compared the way nes_netplay_apply_save_memory does it,
    // without loading anything.
    if (sram_length && !apply) {
        const uint8_t *sram = p + NES_BOOT_HEADER + config_length;
        if (sram_length < 8 || get32(sram) != cyc_machine_battery_size(0) || get32(sram + 4) != cyc_machine_battery_size(1) ||
            sram_length != 8 + get32(sram) + get32(sram + 4))
            return false;
    }
    fprintf(stderr, "NET_PROFILE_SEALED profile=%s revision=1 input=2 reference=%s exact_build=1\n",
            nes_netplay_profile_name(cyc_ppu_model_name()), reference);
    fflush(stderr);
    return true;
}

// Records the reason and gives -1, so that callers can refuse and return in one statement.
int fail_boot(const char *word) {
    nes_netplay_set_reason(word);
    return -1;
}

}  // namespace

// One step of the handshake, made to be called again and again: 1 when the packet has been
// applied, 0 to keep waiting, -1 when the match is refused. Progress is kept in the session flags,
// so no step repeats after it succeeded. Only an accepted kind 2 blob sets boot_done here, which
// holds for the host as well: it sends the packet and then waits to take it like the others.
int nes_netplay_bootstrap() {
    nes_netplay_session &s = nes_netplay_s;
    if (s.boot_done) return 1;
    if (!s.caps_made) {
        nes_netplay_fill_capabilities(s.local_caps);
        s.caps_made = 1;
        // The local record has to pass its own check first; a machine that fails it could not
        // accept any packet either.
        if (local_profile_bit() == 0 || !nes_netplay_check_capabilities(s.local_caps, 96))
            return fail_boot("host_capability_unqualified");
        // A spectator holds no seat, so its record never enters the mask the host waits for.
        if (!s.spectator && s.slot < 4) {
            memcpy(s.seat_caps[s.slot], s.local_caps, 96);
            s.caps_mask |= 1u << s.slot;
        }
    }
    // A send that does not return 0 leaves caps_sent clear, and the next call tries again.
    if (!s.spectator && s.slot != 0 && !s.caps_sent && knet_xfer_send(s.link, 5, 0, s.local_caps, 96) == 0)
        s.caps_sent = 1;
    if (uint32_t failed = knet_xfer_failed(s.link)) {
        fprintf(stderr, "nes_netplay: a blob from seats %x arrived corrupt (its digest failed) — refusing the match\n",
                failed);
        return fail_boot(s.slot == 0 ? "peer_capability_mismatch" : "bootstrap_profile_mismatch");
    }
    int32_t seat;
    uint8_t kind;
    const uint8_t *bytes;
    uint32_t size;
    while (knet_xfer_take(s.link, &seat, &kind, nullptr, &bytes, &size)) {
        if (kind == 5) {
            // A seat's own record coming back carries nothing new and is dropped without being an
            // error.
            if (seat == s.slot) {
                knet_xfer_finish(s.link, seat, false);
                continue;
            }
            // Only the host collects records, and only from seats in the mask. The seat range is
            // tested before it is used as a shift count and as an index into seat_caps.
            bool ok = s.slot == 0 && !s.spectator && seat >= 0 && seat < s.seats && seat < 4 &&
                      ((effective_mask() >> seat) & 1) && size == 96 && nes_netplay_check_capabilities(bytes, size);
            if (!ok) {
                knet_xfer_finish(s.link, seat, false);
                return fail_boot("peer_capability_mismatch");
            }
            // The bytes are copied out before knet_xfer_finish gives the blob back to the link.
            memcpy(s.seat_caps[seat], bytes, 96);
            s.caps_mask |= 1u << seat;
            knet_xfer_finish(s.link, seat, false);
        } else if (kind == 2) {
            bool ok = check_and_apply(bytes, size, true);
            knet_xfer_finish(s.link, seat, false);
            // Most refusals leave no specific reason and get the general word.
            if (!ok) return fail_boot(check_reason ? check_reason : "bootstrap_profile_mismatch");
            s.boot_done = 1;
            return 1;
        } else {
            knet_xfer_finish(s.link, seat, false);
            return fail_boot("unexpected_bootstrap_blob");
        }
    }
    uint32_t mask = effective_mask();
    // Waits until each seat's bit is in: with mask 3 the host starts at 1 from its own record and
    // goes on once seat 1 makes it 3.
    if (s.slot == 0 && !s.spectator && !s.boot_sent && (s.caps_mask & mask) == mask) {
        // The records took a round trip: the match takes the delay it needs
        // before the packet lets the seats play.
        if (!s.start_delay_done) {
            if (!s.start_delay_waiting) {
                // The starting time is taken once, so the value given to rbe_start_delay is the
                // whole wait and does not restart with each call.
                s.start_delay_waiting = 1;
                s.start_delay_wait_ms = boot_now_ms();
            }
            const int32_t d = rbe_start_delay(s.link, boot_now_ms() - s.start_delay_wait_ms);
            // A negative delay means that no decision has been made yet; the next call asks again.
            if (d < 0) return 0;
            s.start_delay_done = 1;
            if (d > 0) {
                fprintf(stderr, "nes_netplay: input delay %d from tick %u for the round trip of %u ms\n", d,
                        s.link->pending_tick, knet_link_rtt_ms(s.link));
                fflush(stderr);
            }
        }
        // Built once and kept in the session: if the send below fails, the next call sends the
        // same bytes again.
        if (!s.boot_packet) {
            size_t sram_length = 0;
            const uint8_t *sram = nullptr;
            if (s.sram_sync == 1) {
                sram = nes_netplay_save_memory_blob(&sram_length);
                if (!sram) return fail_boot("bootstrap_storage");
            }
            size_t text_length = strlen(s.session_text);
            // 511 characters plus the terminator make 512, the largest config_length that
            // check_and_apply accepts.
            if (text_length > 511) return fail_boot("bootstrap_storage");
            uint32_t config_length = (uint32_t)text_length + 1;
            size_t total = NES_BOOT_HEADER + config_length + sram_length;
            // calloc supplies the text's terminator: only text_length bytes are copied, and the
            // byte after them stays 0.
            uint8_t *p = (uint8_t *)calloc(1, total);
            if (!p) return -1;
            memcpy(p, BOOT_MAGIC, 8);
            put32(p + 8, 2);
            put32(p + 12, (uint32_t)s.seats);
            put32(p + 16, mask);
            put32(p + 20, local_profile_bit());
            put32(p + 24, config_length);
            put32(p + 28, (uint32_t)sram_length);
            sha256_digest((const uint8_t *)s.session_text, text_length, p + 32);
            memcpy(p + 64, s.seat_caps, sizeof s.seat_caps);
            memcpy(p + NES_BOOT_HEADER, s.session_text, text_length);
            if (sram_length) memcpy(p + NES_BOOT_HEADER + config_length, sram, sram_length);
            // The host puts its draft through the receivers' rules before sending it. On success
            // the session takes over the block; on refusal it is freed here.
            if (!nes_netplay_check_boot_packet(p, total)) {
                free(p);
                return fail_boot("host_profile_refused");
            }
            s.boot_packet = p;
            s.boot_packet_size = (uint32_t)total;
        }
        if (knet_xfer_send(s.link, 2, 0, s.boot_packet, s.boot_packet_size) == 0) s.boot_sent = 1;
    }
    return 0;
}

void nes_netplay_set_wait_hook(nes_netplay_wait_hook hook, void *user) {
    wait_hook = hook;
    wait_hook_user = user;
}

// Blocks until the handshake is done, returning 0 on success or without an active session and -1
// on refusal, departure, user exit or timeout. Each pass pumps the link first, so that
// nes_netplay_bootstrap sees newly arrived blobs.
int nes_netplay_boot_barrier() {
    uint32_t start = boot_now_ms();
    uint32_t hook_at = start;
    long long limit = 30000;
    long long v;
    // The variable replaces the 30 second default; a value of 0 or below means waiting without a
    // limit.
    if (nes_netplay_parse_prefixed(plat_env("NES_NET_CONNECT_TIMEOUT_MS"), &v)) limit = v;
    nes_netplay_session &s = nes_netplay_s;
    if (!nes_netplay_active()) return 0;
    // -1 stands for undecided: save memory is sent if the cartridge has any battery memory.
    if (s.sram_sync == -1) s.sram_sync = cyc_machine_battery_size(0) || cyc_machine_battery_size(1) ? 1 : 0;
    for (;;) {
        knet_link_pump(s.link);
        if (knet_link_is_running(s.link)) {
            int r = nes_netplay_bootstrap();
            if (r < 0) return -1;
            if (r > 0) {
                fprintf(stderr, "nes_netplay: boot barrier passed after %u ms (sram=%s)\n", boot_now_ms() - start,
                        s.sram_sync ? "host-authoritative" : "none");
                fflush(stderr);
                return 0;
            }
        }
        // A peer that said goodbye (it refused us) will never send the
        // packet: no reason to wait out the time limit.
        if (knet_link_peer_lost(s.link, 0)) {
            fprintf(stderr, "nes_netplay: the peer left before the boot — %s\n", nes_netplay_what_follows());
            fflush(stderr);
            nes_netplay_set_reason("peer_left");
            return -1;
        }
        // At most one call per 33 ms, with the time waited, the limit (0 for none) and the user
        // pointer.
        if (wait_hook && boot_now_ms() - hook_at >= 33) {
            hook_at = boot_now_ms();
            wait_hook(hook_at - start, limit > 0 ? (uint32_t)limit : 0, wait_hook_user);
        }
        // Events are polled only if SDL's event system is running. Those other than quit and
        // Escape are taken from the queue and dropped.
        if (SDL_WasInit(SDL_INIT_EVENTS)) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE)) {
                    nes_netplay_set_reason("left_before_boot");
                    return -1;
                }
            }
        }
        if (plat_interrupt_signal()) {
            nes_netplay_set_reason("left_before_boot");
            return -1;
        }
        if (limit > 0 && boot_now_ms() - start > (uint64_t)limit) break;
        // A pause of 1 ms keeps the loop from using a whole core.
        plat_sleep_ns(1000000);
    }
    fprintf(stderr, "nes_netplay: peers not connected after %u ms — %s\n", (unsigned)limit,
            nes_netplay_what_follows());
    fflush(stderr);
    nes_netplay_set_reason("connect_timeout");
    return -1;
}

// Gets the machine ready and then waits at the barrier. The order matters: inputs are cleared and
// the rollback state is invalidated before the handshake can load settings and save memory.
// Without netplay it returns 0 and changes nothing.
int nes_netplay_run_start() {
    if (!nes_netplay_active()) return 0;
    cyc_trace_enabled = 1;
    cyc_machine_audio_enable((int)game_module_audio_rate(48000));
    cyc_presentation_apply_pending();
    uint8_t pads[4] = {};
    uint32_t extra[4] = {};
    // All pads and extra inputs start at zero, so a button held on one seat cannot leak into the
    // first frame.
    game_module_set_pads(pads, 4);
    game_module_set_extra_inputs(extra, 4);
    cycle_rollback_invalidate();
    int r = nes_netplay_boot_barrier();
    if (r != 0) {
        fprintf(stderr, "nes_netplay: boot handshake refused (%s) — %s\n", nes_netplay_end_reason(),
                nes_netplay_what_follows());
        fflush(stderr);
    }
    return r;
}
