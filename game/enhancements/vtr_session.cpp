// The netplay profile: both seats of an online match must run the same
// enhancements, extra scanlines, presented width and character art. The
// session keys "timing", "vw", "vtr" and "sheet" carry them; applying the
// host's values snapshots the local settings, applies the host's set and
// locks most local changes until the keys are reset, which restores the
// snapshot.
#include <cstring>
#include <initializer_list>

#include "driver/game_module.h"
#include "driver/presentation.h"
#include "game/enhancements/vtr_internal.h"
#include "machine/machine.h"
#include "mods/mod_api.h"
#include "mods/mod_ops.h"
#include "net/session/netplay.h"
#include "platform/plat.h"

namespace {

// The local state vtr_session_restore puts back. The effective set is not applied again; it is
// kept to compare the next offer in the restore log.
struct profile_snapshot {
    vtr_option_set current;
    vtr_option_set effective;
    int32_t view_choice;
    uint32_t mode;
    int32_t width;
    uint32_t drawable_width;
    uint32_t drawable_height;
    uint32_t cli_bits;
};

bool applied = false;
// True only while an option set is being applied or restored, so that code running inside sees
// vtr_netplay_profile_active answer false.
bool being_applied = false;
int32_t netplay_width = 256;
bool snapshot_taken = false;
profile_snapshot snapshot;

struct qualified_feature {
    const char *package;
    const char *feature;
};
// Package and feature id must both match one row. An enabled feature outside this list makes
// vtr_netplay_features_qualified refuse the profile.
const qualified_feature qualified[] = {
    {"voltan-rising-usa.coop", "coop"},
    {"voltan-rising-usa.character.shadon", "shadon"},
    {"voltan-rising-usa.enhancement.weapons", "weapons"},
    {"voltan-rising-usa.enhancement.widescreen", "widescreen"},
    {"voltan-rising-usa.enhancement.noflicker", "noflicker"},
    {"voltan-rising-usa.enhancement.slowdown", "slowdown"},
    {"tobrin.developer.replay", "replay-capture"},
};

const char *const local_only_labels[] = {
    "VTR native co-op prototype (unqualified netplay)",
    "VTR Shadon (unqualified netplay)",
    "VTR horizontal terrain prototype (unqualified netplay)",
};

// Digits only, at most `limit`; no sign, no blanks. The end is returned.
const char *parse_digits(const char *text, uint32_t limit, uint32_t *out) {
    if (!text || *text < '0' || *text > '9') return nullptr;
    uint64_t v = 0;
    while (*text >= '0' && *text <= '9') {
        v = v * 10 + uint32_t(*text - '0');
        // Tested after each digit, so v never passes ten times the limit plus nine, which 64 bits
        // hold even for 0xFFFFFFFF. An overlong number fails instead of wrapping, and *out stays
        // untouched.
        if (v > limit) return nullptr;
        text++;
    }
    *out = (uint32_t)v;
    return text;
}

// An optionally signed decimal (what "%d" takes, without blanks).
const char *parse_signed(const char *text, int32_t *out) {
    if (!text) return nullptr;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+') text++;
    uint32_t magnitude = 0;
    // The magnitude stops at 0x7FFFFFFF so that negating it cannot overflow; -2147483648 is
    // therefore refused.
    const char *end = parse_digits(text, 0x7FFFFFFF, &magnitude);
    if (!end) return nullptr;
    *out = negative ? -(int32_t)magnitude : (int32_t)magnitude;
    return end;
}

bool bit(int32_t v) { return v == 0 || v == 1; }

void sheet_hex(char out[65]) {
    uint8_t digest[32];
    vtr_shadn_sheet_digest(digest);
    // Each turn writes two digits and a terminator that the next turn overwrites; the last one
    // lands in out[64], hence 65 bytes.
    for (int i = 0; i < 32; i++) snprintf(out + 2 * i, 3, "%02x", digest[i]);
}

void video_now(uint32_t *mode, int32_t *width, uint32_t *dw, uint32_t *dh) {
    *mode = cyc_presentation_mode();
    *width = cyc_presentation_width();
    cyc_presentation_drawable_size(dw, dh);
}

}  // namespace

// ---- Profile state -----------------------------------------------------------------------

bool vtr_netplay_profile_applied() { return applied; }
bool vtr_netplay_being_applied() { return being_applied; }
bool vtr_netplay_profile_active() { return applied && !being_applied; }
int vtr_netplay_width_or(int width) { return applied ? netplay_width : width; }

// Drops the match state without putting anything back: with snapshot_taken cleared, a later
// vtr_session_restore has no settings to return to.
void vtr_session_forget() {
    applied = being_applied = snapshot_taken = false;
    netplay_width = 256;
}

bool vtr_netplay_features_qualified() {
    // With no catalog open there is nothing to check and the answer is yes, but an open catalog
    // that cannot be listed counts as a refusal.
    if (!game_module_catalog_is_open()) return true;
    const kui_mods_provider *ops = mod_catalog_get_ops();
    if (!ops || !ops->feature_count || !ops->feature_row) return false;
    const int count = ops->feature_count(ops->user_data);
    static mod_feature_row row;
    for (int i = 0; i < count; i++) {
        memset(&row, 0, sizeof row);
        if (!ops->feature_row(ops->user_data, i, &row)) return false;
        if (!row.enabled) continue;
        bool ok = false;
        for (const qualified_feature &q : qualified)
            ok = ok || (!strcmp(row.package_id, q.package) && !strcmp(row.id, q.feature));
        if (!ok) {
            fprintf(stderr, "[netplay] unqualified feature: %s/%s\n", row.package_id, row.id);
            fflush(stderr);
            return false;
        }
    }
    return true;
}

void vtr_session_snapshot() {
    // The "timing", "vw" and "vtr" keys each call this before their first change. Only the first
    // call records; a later one would save the host's values as if they were local.
    if (snapshot_taken) return;
    vtr_options_current(&snapshot.current);
    vtr_options_effective(&snapshot.effective);
    snapshot.view_choice = vtr_view_choice();
    video_now(&snapshot.mode, &snapshot.width, &snapshot.drawable_width, &snapshot.drawable_height);
    snapshot.cli_bits = vtr_settings_now.cli_bits;
    snapshot_taken = true;
}

int vtr_option_set_text(const vtr_option_set *s, char *buffer, size_t size) {
    // Thirteen numbers: a leading 2, eleven options and a closing 7. Their order must match the
    // layout of vtr_option_set, because vtr_session_vtr_apply copies them back by position.
    return snprintf(buffer, size, "2:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:%d:7", s->coop, s->personal_view, s->roster,
                    s->shadon, s->shadn_mode, s->shadn_start, s->weapon_cycle, s->wide, s->no_flicker,
                    s->extra_scanlines, s->wait_both);
}

// ---- "timing" ------------------------------------------------------------------------------

void vtr_session_timing_write(char *buffer, int size) {
    if (buffer && size > 0) snprintf(buffer, (size_t)size, "%d:%u", cyc_machine_region(), cyc_machine_extra_scanlines());
}

// Offers the scanlines of the effective options, where vtr_session_timing_write reports what the
// machine runs with now.
void vtr_session_timing_write_local(char *buffer, int size) {
    vtr_option_set e;
    vtr_options_effective(&e);
    if (buffer && size > 0) snprintf(buffer, (size_t)size, "%d:%d", cyc_machine_region(), e.extra_scanlines);
}

int vtr_session_timing_apply(const char *value) {
    int32_t region = 0;
    uint32_t lines = 0;
    const char *p = parse_signed(value, &region);
    if (!p || *p != ':') return 0;
    p = parse_digits(p + 1, 0xFFFFFFFF, &lines);
    if (!p || *p) return 0;
    // The region must already match, as nothing here changes it. On a machine of region 0, "0:262"
    // passes while "1:262" and "0:100" are refused before a snapshot is taken.
    if (region != cyc_machine_region() || (lines != 0 && lines != 262)) return 0;
    vtr_session_snapshot();
    return cyc_machine_set_extra_scanlines(lines) ? 1 : 0;
}

// ---- "vw" ------------------------------------------------------------------------------------

void vtr_session_vw_write(char *buffer, int size) {
    int width = cyc_presentation_width();
    // An agreed width wins over the live one; without a profile, personal view reports 256
    // whatever the window shows.
    if (applied) width = netplay_width;
    else if (vtr_coop_personal_view()) width = 256;
    if (buffer && size > 0) snprintf(buffer, (size_t)size, "%d", width);
}

void vtr_session_vw_write_local(char *buffer, int size) {
    vtr_option_set e;
    vtr_options_effective(&e);
    int width = 256;
    if (!e.personal_view && e.wide) {
        width = cyc_presentation_width();
        if (width <= 256) width = 426;
    }
    if (buffer && size > 0) snprintf(buffer, (size_t)size, "%d", width);
}

int vtr_session_vw_apply(const char *value) {
    uint32_t width = 0;
    const char *end = parse_digits(value, 100000, &width);
    // Accepts "426" but not "427", which is odd, nor "426x", which leaves text behind. An even
    // width lets vtr_wide_window split the extra columns equally.
    if (!end || *end || width % 2 || width < 256 || width > 864) return 0;
    vtr_session_snapshot();
    netplay_width = (int32_t)width;
    return 1;
}

// ---- "vtr" ---------------------------------------------------------------------------------

void vtr_session_vtr_write(char *buffer, int size) {
    vtr_option_set s;
    if (buffer && size > 0) vtr_option_set_text(vtr_options_current(&s), buffer, (size_t)size);
}

void vtr_session_vtr_write_local(char *buffer, int size) {
    vtr_option_set s;
    if (buffer && size > 0) vtr_option_set_text(vtr_options_effective(&s), buffer, (size_t)size);
}

// Parses and checks the whole text before the snapshot, so a text refused there changes no
// setting. The "vw" key has to be applied first, because netplay_width is both checked here and
// forced on the picture further down.
int vtr_session_vtr_apply(const char *value) {
    if ((vtr_settings_now.cli_bits & VTR_CLI_COOP_POKE) || !vtr_netplay_features_qualified()) return 0;
    uint32_t n[13] = {};
    const char *p = value;
    for (int i = 0; i < 13; i++) {
        if (i > 0) {
            if (!p || *p != ':') return 0;
            p++;
        }
        // A null value fails in the first turn, since parse_digits refuses it. The cap of 262 fits
        // the largest field, the extra scanlines.
        p = parse_digits(p, 262, &n[i]);
        if (!p) return 0;
    }
    if (*p) return 0;
    if (n[0] != 2 || n[12] != 7) return 0;
    vtr_option_set set;
    int32_t fields[11];
    for (int i = 0; i < 11; i++) fields[i] = (int32_t)n[i + 1];
    // Relies on vtr_option_set being eleven 32-bit integers in the order of the text; a field
    // added or moved there must change here and in vtr_option_set_text as well.
    memcpy(&set, fields, sizeof set);
    // Both coop and shadon must be 1, so a set with co-op off cannot become a profile.
    if (set.coop != 1 || set.shadon != set.coop) return 0;
    for (int32_t v : {set.personal_view, set.roster, set.shadn_mode, set.shadn_start, set.weapon_cycle, set.wide,
                      set.no_flicker, set.wait_both})
        if (!bit(v)) return 0;
    if (set.extra_scanlines != 0 && set.extra_scanlines != 262) return 0;
    // Personal view is 256 pixels wide, so a wider agreed width contradicts it.
    if (set.personal_view && netplay_width != 256) return 0;

    // The host applies its own text before its link exists, when the
    // session has no slot yet: the host is seat 0.
    const int seat = nes_netplay_local_slot() < 0 ? 0 : nes_netplay_local_slot();
    vtr_session_snapshot();
    being_applied = true;
    if (!vtr_option_set_apply(&set, seat)) {
        being_applied = false;
        return 0;
    }
    if (set.personal_view && !(vtr_settings_now.cli_bits & VTR_CLI_COOP_VIEW) && game_module_catalog_is_open()) {
        // Any other value keeps the view just applied, the local seat's own.
        if (const int v = vtr_mod_coop_view()) vtr_view_choice_set(v);
    }
    const game_module_descriptor *d = vtr_get_game_module();
    if (d->options_applied) d->options_applied(d->user_data);
    being_applied = false;
    // Set only after the options and their callback have gone through; from here on
    // vtr_netplay_width_or answers with the agreed width.
    applied = true;
    nes_netplay_set_unqualified(1);
    nes_netplay_set_profile_players(2);
    if (!set.personal_view) cyc_presentation_force_width(netplay_width);
    // The environment variable, when present, keeps this from choosing. Otherwise the player
    // follows the seat, unless the option names a device: "device1" gives player 0 and "device2"
    // player 1 on either seat.
    if (!plat_env("NES_NET_INPUT_PLAYER")) {
        char input[16];
        vtr_mod_option("voltan-rising-usa.coop", "coop", "online-input", "seat", input, sizeof input);
        int player = seat;
        if (!strcmp(input, "device1")) player = 0;
        else if (!strcmp(input, "device2")) player = 1;
        nes_netplay_set_input_player(player);
    }
    for (const char *label : local_only_labels) mod_catalog_set_local_only(label, 0);
    // The profile is already in force here; the result only tells whether the machine's scanlines
    // agree with the set.
    return (int32_t)cyc_machine_extra_scanlines() == set.extra_scanlines ? 1 : 0;
}

// ---- "sheet" -------------------------------------------------------------------------------

void vtr_session_sheet_write(char *buffer, int size) {
    if (!buffer || size <= 0) return;
    buffer[0] = 0;
    // The digest needs 64 digits and a terminator. A smaller buffer gets an empty string rather
    // than a cut digest.
    if (size <= 64) return;
    char hex[65];
    sheet_hex(hex);
    memcpy(buffer, hex, 65);
}

int vtr_session_sheet_apply(const char *value) {
    char hex[65];
    sheet_hex(hex);
    // Compares only, so it needs no snapshot. The text must equal all 64 lowercase digits.
    return value && !strcmp(value, hex) ? 1 : 0;
}

// ---- Reset ---------------------------------------------------------------------------------

void vtr_session_restore() {
    // Cleared before anything is restored, so that vtr_netplay_width_or already hands back the
    // caller's own width meanwhile.
    applied = false;
    if (snapshot_taken) {
        being_applied = true;
        const bool options_ok = vtr_option_set_apply(&snapshot.current, 0);
        vtr_view_choice_set(snapshot.view_choice);
        vtr_settings_now.cli_bits = snapshot.cli_bits;
        being_applied = false;
        const bool video_ok = cyc_presentation_apply_replay_video(snapshot.mode, (uint32_t)snapshot.width,
                                                                  (int)snapshot.drawable_width,
                                                                  (int)snapshot.drawable_height);
        // The longest text is 135 characters: "2:", eleven numbers of up to 11 characters with a
        // colon each, and "7".
        char expected[192], actual[192], expected_offer[192], next_offer[192];
        vtr_option_set_text(&snapshot.current, expected, sizeof expected);
        vtr_session_vtr_write(actual, sizeof actual);
        vtr_option_set_text(&snapshot.effective, expected_offer, sizeof expected_offer);
        vtr_session_vtr_write_local(next_offer, sizeof next_offer);
        fprintf(stderr,
                "VTR_NET_RESTORE applied=%d expected=%s actual=%s expected_offer=%s next_offer=%s expected_view=%d "
                "actual_view=%d expected_lines=%d actual_lines=%u expected_video=%d actual_video=%d "
                "expected_width=%d actual_width=%d cli=%u\n",
                options_ok && video_ok ? 1 : 0, expected, actual, expected_offer, next_offer, snapshot.view_choice,
                vtr_view_choice(), snapshot.current.extra_scanlines, cyc_machine_extra_scanlines(),
                (int)snapshot.mode, (int)cyc_presentation_mode(), snapshot.width, cyc_presentation_width(),
                snapshot.cli_bits);
        fflush(stderr);
        snapshot_taken = false;
    }
    // The match's width ends with it: the next match starts from the stock
    // width, not from what this one agreed.
    netplay_width = 256;
    // These three calls run even when no snapshot was taken.
    nes_netplay_set_unqualified(0);
    nes_netplay_set_profile_players(0);
    nes_netplay_set_input_player(-1);
}
