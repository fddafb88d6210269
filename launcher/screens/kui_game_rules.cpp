// The rules of the GAME panel: the media word, the cover's height, the
// cartridge and disc verdicts with the checklist, the Browse labels, titles
// and patterns with the built-in browser's fallback, and finding the other
// discs of a set. The panel draws in kui_game_panel.cpp.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "launcher/core/kui_bios.h"
#include "launcher/core/kui_game.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_patched.h"
#include "launcher/core/kui_file_dialog.h"
#include "launcher/core/kui_picker.h"
#include "launcher/screens/kui_screen_rules.h"

namespace {

// The selected disc's number when the set has two discs or more (0 otherwise).
int disc_number_shown(const kui_model *m) {
    if (kui_disc_count(m) < 2) return 0;
    int n = kui_disc_number(m, kui_selected_disc_index(m));
    // A number below 1 becomes 0, so callers can test the result as a plain condition and leave
    // the number out of their text.
    return n >= 1 ? n : 0;
}

}  // namespace

// Reads m without a null check, so a caller must have checked it, as kui_game_cover_reserve does.
// A model without a profile counts as a cartridge console.
bool kui_disc_console(const kui_model *m) { return m->profile && m->profile->requires_verified_media == 1; }

// Accepts a null model and never returns null or an empty word, so callers can format the result
// directly; kui_game_verdict relies on this by asking before its own null check.
const char *kui_media_word(const kui_model *m) {
    return m && m->desc.media_word && m->desc.media_word[0] ? m->desc.media_word : "ROM";
}

// Adds up the height to keep free below the cover, one amount for each optional block the model
// calls for. A disc console with two discs and a battery save gives 318 + 62 + 96 = 476.
float kui_game_cover_reserve(const kui_model *m) {
    if (!m) return 198;
    float r = kui_disc_console(m) ? 318 : 198;
    if (kui_disc_count(m) >= 2) r += 62;
    if (m->has_battery_save) r += 96;
    if (m->desc.password_text_path && m->desc.password_text_path[0]) r += 96;
    if (m->desc.bios_word && m->desc.bios_word[0] && kui_bios_missing(m)) r += 110;
    if (m->msu1_offer_open) r += 198;
    // The built-in browser's reason and button, so that they fit under the
    // cover rather than push the panel into scrolling.
    if (kui_builtin_fallback_shown()) r += 70;
    return r;
}

// Gives the cover what the reserve leaves, held between 248 and 368. With a reserve of 198, 500
// available gives 302, 700 gives 368 instead of 502, and 400 gives 248 instead of 202; in that
// last case cover and reserve together exceed the available height.
float kui_game_cover_height(const kui_model *m, float available) {
    float h = available - kui_game_cover_reserve(m);
    return h < 248 ? 248 : h > 368 ? 368 : h;
}

// False means either no game or an unrecognized one; the text written to out tells them apart.
bool kui_game_verdict(const kui_model *m, char *out, size_t size) {
    const char *media = kui_media_word(m);
    if (!m || !m->game_selected) {
        kui_format_text(out, size, "No %s loaded", media);
        return false;
    }
    bool ok = kui_game_file_verified(m);
    kui_format_text(out, size, ok ? "%s verified" : "%s not recognized", media);
    return ok;
}

// The result is never null, and empty means there is nothing to explain. A non-empty result points
// into the static string below, so copy it if it must outlast a later call for another path.
const char *kui_game_unrecognized_reason(const kui_model *m) {
    // Read once a file: the panel asks every frame.
    static std::string path, reason;
    if (!m || !m->game_selected || !m->desc.explain_unrecognized || kui_game_file_verified(m)) return "";
    // A file that could not be read has no header to judge: the game
    // message says what is wrong with it (not found, a folder, unreadable).
    if (!m->game_size_text[0] || !strcmp(m->game_size_text, "--")) return "";
    // The path alone is the cache key. The buffer starts empty, so a callback that writes nothing
    // leaves an empty reason, which is cached as well.
    if (path != m->game_path) {
        char text[512] = "";
        m->desc.explain_unrecognized(m->game_path, text, sizeof text);
        path = m->game_path;
        reason = text;
    }
    return reason.c_str();
}

void kui_browse_label(const kui_model *m, char *out, size_t size) {
    char text[48];
    int n = m ? disc_number_shown(m) : 0;
    if (n) kui_format_text(text, sizeof text, "%s %s %d", "Browse For", kui_media_word(m), n);
    else kui_format_text(text, sizeof text, "%s %s", "Browse For", kui_media_word(m));
    if (m && m->desc.pair_sbi) {
        // A second buffer is needed because text is the source here and cannot also be the
        // destination of the same format call. With the media word "Disc" and disc 2 selected, the
        // label becomes "Browse For Disc 2 / SBI".
        char with[48];
        kui_format_text(with, sizeof with, "%s / SBI", text);
        kui_copy_text(text, with);
    }
    kui_copy_text(out, size, text);
}

// Unlike the label, a numbered title drops the SBI suffix: "Select Disc 2", but "Select Disc /
// SBI" when no number is shown.
void kui_browse_title(const kui_model *m, char *out, size_t size) {
    int n = m ? disc_number_shown(m) : 0;
    if (n) kui_format_text(out, size, "Select %s %d", kui_media_word(m), n);
    else kui_format_text(out, size, "Select %s%s", kui_media_word(m), m && m->desc.pair_sbi ? " / SBI" : "");
}

// The descriptor's patterns win over the profile's, and the list, count and label come from the
// same source, never mixed. With no usable list the outputs stay null, 0 and null. The three
// output pointers must be valid even when m is null, since they are written first.
void kui_game_patterns(const kui_model *m, const char *const **patterns, int *count, const char **label) {
    *patterns = nullptr;
    *count = 0;
    *label = nullptr;
    if (!m) return;
    if (m->desc.game_patterns && m->desc.game_pattern_count > 0) {
        *patterns = m->desc.game_patterns;
        *count = m->desc.game_pattern_count;
        *label = m->desc.game_filter_label;
    } else if (m->profile && m->profile->game_patterns && m->profile->game_pattern_count > 0) {
        *patterns = m->profile->game_patterns;
        *count = m->profile->game_pattern_count;
        *label = m->profile->game_filter_label;
    }
}

bool kui_builtin_fallback_shown() { return kui_picker_native_failed() || kui_picker_tool() == KUI_TOOL_NONE; }

// Meaningful while kui_builtin_fallback_shown() is true: the second text is the answer for every
// case other than a failed native picker, including one where a picker works.
const char *kui_builtin_fallback_reason() {
    return kui_picker_native_failed() ? "The desktop file picker could not run."
                                      : "No desktop file picker (zenity/kdialog) found.";
}

void kui_press_browse(kui_model *m) {
    if (!m) return;
    char title[64];
    kui_browse_title(m, title, sizeof title);
    const char *const *patterns;
    int count;
    const char *label;
    kui_game_patterns(m, &patterns, &count, &label);
    kui_request_game_file(m, title, patterns, count, label, false);
}

// Uses the same patterns as kui_press_browse, but its title carries neither disc number nor SBI
// suffix.
void kui_press_builtin_browse(kui_model *m) {
    if (!m) return;
    char title[64];
    kui_format_text(title, sizeof title, "Select %s", kui_media_word(m));
    const char *const *patterns;
    int count;
    const char *label;
    kui_game_patterns(m, &patterns, &count, &label);
    kui_file_request r = kui_make_game_file_request(m, title, patterns, count, label, false);
    // The callback keeps the raw model pointer, so the model must still exist when the picker
    // finishes. A null path selects nothing and leaves the current game in place.
    r.on_done = [m](const char *path) {
        if (path) kui_select_game_file(m, path);
    };
    kui_open_builtin_picker(m, std::move(r));
}

// The selection is checked before the verdict, so an identity still held in the model is not shown
// when no game is selected. Any verdict other than 1, 2 or 3 reads as not recognized.
kui_disc_verdict_look kui_disc_verdict(const kui_model *m) {
    if (!m || !m->game_selected) return {"No disc selected", KUI_TONE_DIM, 3};
    switch (m->disc_identity.verdict) {
    case 1: return {"Disc verified", KUI_TONE_OK, 0};
    case 2: return {"Disc verified (warnings)", KUI_TONE_WARN, 1};
    case 3: return {"Disc verification failed", KUI_TONE_FAILED, 2};
    default: return {"Disc not recognized", KUI_TONE_WARN, 3};
    }
}

// Writes at most max rows and returns how many were written. Four rows are always offered, with
// dashes and no marks when no disc is selected; a fifth, for tracks, depends on netplay.
int kui_disc_checklist(const kui_model *m, kui_checklist_row *out, int max) {
    if (!m || !out) return 0;
    int n = 0;
    bool disc = m->game_selected != 0;
    const kui_disc_identity &id = m->disc_identity;
    auto add = [&](const char *label, const char *value, bool mark, bool ok, bool dim) {
        // Rows beyond max are dropped here, so the count never passes the end of the caller's
        // array.
        if (n >= max) return;
        kui_checklist_row &r = out[n++];
        r.label = label;
        kui_copy_text(r.value, value);
        r.mark = mark;
        r.ok = ok;
        r.dim_label = dim;
    };
    const char *dash = "\xE2\x80\x94";
    add("Serial", disc && id.serial[0] ? id.serial : dash, disc, id.serial[0] != 0, false);
    add("Region", disc && id.region[0] ? id.region : dash, disc, id.region[0] != 0, false);
    add("ISO header", !disc ? dash : id.header_ok ? "OK" : "Mismatch", disc, id.header_ok != 0, false);
    // State 2 is "OK", 1 is "Missing" and anything else "N/A". State 0 also gets no mark, so a
    // disc with nothing to report there shows neither pass nor failure.
    const char *sbi = !disc ? dash : id.sbi_state == 2 ? "OK" : id.sbi_state == 1 ? "Missing" : "N/A";
    add("SBI File", sbi, disc && id.sbi_state != 0, id.sbi_state == 2, false);
    // A message without a track count still brings up this row, with a dash for its value.
    if (m->desc.netplay_enabled && disc && (id.track_count > 0 || id.message[0])) {
        char tracks[16];
        if (id.track_count > 0) kui_format_text(tracks, sizeof tracks, "%d", id.track_count);
        else kui_copy_text(tracks, dash);
        add("Tracks", tracks, true, id.tracks_ok != 0, true);
    }
    return n;
}

// The message counts as a reason only while the track check fails; with tracks_ok set it stays
// hidden.
bool kui_disc_reason_shown(const kui_model *m) {
    return m && m->desc.netplay_enabled && m->game_selected && m->disc_identity.message[0] &&
           !m->disc_identity.tracks_ok;
}

// Needs at least one located disc and at least one still absent: 1 of 3 enables the search, while
// 0 of 3 and 3 of 3 do not.
bool kui_find_discs_enabled(const kui_model *m) {
    int located = kui_located_disc_count(m), count = kui_disc_count(m);
    return located > 0 && located < count;
}

void kui_press_find_discs(kui_model *m) {
    // Checks the condition again, so a press while the search is disabled leaves the job text
    // untouched.
    if (!kui_find_discs_enabled(m)) return;
    // The search answers how many discs are located now; the message counts
    // the ones it added.
    int before = kui_located_disc_count(m);
    // With 1 disc located before and 3 after, n is 2. The earlier count must be taken before this
    // call, because the search changes what is located.
    int n = kui_find_sibling_discs(m) - before;
    if (n > 0) kui_format_text(m->job_text, sizeof m->job_text, "Located %d more disc image(s).", n);
    else
        kui_copy_text(m->job_text,
                      "No sibling disc images found next to the one you picked -- browse for them.");
}
