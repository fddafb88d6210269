// The test game module (see test_module.h).
#include "test_module.h"

#include <cstdlib>
#include <cstring>

#include "driver/build_info.h"
#include "driver/hooks.h"
#include "driver/modcall.h"
#include "driver/presentation.h"
#include "driver/state.h"

// Records what the host calls, applies the test options and, when asked, runs one game routine in
// isolation, all through a single shared record that tests read. The descriptor at the end hands
// the callbacks to the host. Options must be applied before options_applied runs, since it reads
// the chosen routine to decide whether to hook the sites. From then on frame_end and at_site both
// go through call_routine, and the state section carries part of the record through saves and
// loads.
test_module_record test_module;

namespace {

const char *const section_name = "vtr.test";

// These values are also the digits of --test-view and are written into saved states, so reordering
// them changes what both mean. VIEW_COUNT stays last as the bound for range checks.
enum : int32_t { VIEW_STOCK, VIEW_WIDE, VIEW_SIDE_PANEL, VIEW_COUNT };

// One isolated call of the chosen routine, unless a scope is open already.
void call_routine() {
    // The begin call comes last, so a scope is opened only when a call will follow and the end
    // below always matches it.
    if (test_module.call_pc < 0 || cyc_mod_in_isolation() || !cyc_mod_isolate_begin()) return;
    cyc_mod_regs regs = {0, 0, 0, 0xF0, 0x24, 0, 0};
    // Counted before the call and again only when it succeeds, so calls minus calls_returned is
    // the number that failed.
    test_module.calls++;
    if (cyc_mod_call((uint16_t)test_module.call_pc, &regs)) test_module.calls_returned++;
    cyc_mod_isolate_end();
}

int at_site(uint32_t) {
    // The isolated routine may itself run into a hooked site; leaving here keeps such visits out
    // of hook_visits.
    if (cyc_mod_in_isolation()) return 0;
    test_module.hook_visits++;
    call_routine();
    return 0;
}

// Every named site of the build gets the plug-in, and the hook table is
// built again with them.
void hook_every_site() {
    for (uint32_t i = 0; i < cyc_build_info.hook_site_count; i++) {
        const cyc_hook_site &s = cyc_build_info.hook_sites[i];
        if (!s.name) continue;
        cyc_hooks_register(s.name, s.pc, at_site);
        cyc_hooks_enable(s.name, 1);
    }
    // Has to follow the loop, as the table is built from what has been registered and enabled by
    // then.
    cyc_hooks_build();
}

// Wide view: the console picture in the middle, the margins in the colour of
// palette entry 0; the side panel draws nothing of its own (the composer
// pillarboxes).
int compose(uint32_t *out, int width, int height, int margin, const uint32_t *console, void *) {
    if (test_module.view_mode != VIEW_WIDE) return 0;
    const uint32_t backdrop = cyc_mod_palette_ram_rgb(0);
    for (int y = 0; y < height; y++) {
        uint32_t *row = out + y * width;
        // The whole row is filled first and the picture copied over it. With width 426 and margin
        // 85 the picture takes columns 85 to 340, leaving 85 columns of backdrop on either side.
        for (int x = 0; x < width; x++) row[x] = backdrop;
        memcpy(row + margin, console + y * 256, 256 * sizeof *row);
    }
    return 1;
}

// A mode out of range is refused before anything changes. The record and the presentation's game
// width are set together, so other code should change the mode through here.
bool set_view_mode(void *, int32_t mode) {
    if (mode < 0 || mode >= VIEW_COUNT) return false;
    test_module.view_mode = mode;
    cyc_presentation_set_game_width(mode == VIEW_SIDE_PANEL ? 320 : 0);
    return true;
}

int32_t get_view_mode(void *) { return test_module.view_mode; }

bool parse_hex(const char *text, int32_t *out) {
    if (*text == '$') text++;
    char *end = nullptr;
    const unsigned long v = strtoul(text, &end, 16);
    // An empty text leaves end at the terminator as well, so it needs its own test. The upper
    // bound keeps the result a 16-bit address and never negative, which leaves -1 free to mean no
    // routine: "$C400" gives 0xC400, "10000" is refused.
    if (!*text || *end || v > 0xFFFF) return false;
    *out = (int32_t)v;
    return true;
}

bool apply_option(void *, const char *name, const char *value) {
    static const char *const aspects[] = {"stock", "16:9", "21:9", "32:9", "fit"};
    if (!strcmp(name, "--test-flag")) {
        test_module.flag = true;
        return true;
    }
    if (!strcmp(name, "--test-swap-ab")) {
        test_module.swap_ab = true;
        return true;
    }
    if (!strcmp(name, "--test-background")) {
        cyc_presentation_background_enable(true);
        return true;
    }
    if (!strcmp(name, "--test-level")) {
        if (!value || strlen(value) != 1 || value[0] < '0' || value[0] > '9') return false;
        test_module.level = value[0] - '0';
        return true;
    }
    if (!strcmp(name, "--test-call")) return value && parse_hex(value, &test_module.call_pc);
    if (!strcmp(name, "--test-log")) return value && *value;
    // Any single character gets through to set_view_mode, whose range check refuses the rest: 'a'
    // becomes 49 and fails.
    if (!strcmp(name, "--test-view")) return value && strlen(value) == 1 && set_view_mode(nullptr, value[0] - '0');
    if (!strcmp(name, "--aspect")) {
        for (uint32_t m = 0; m < 5; m++) {
            if (value && !strcmp(value, aspects[m])) {
                // The position in aspects is the mode number itself, so "21:9" selects mode 2; the
                // list must keep the presentation's order.
                cyc_presentation_set_mode(m);
                return true;
            }
        }
        return false;
    }
    return false;
}

void options_applied(void *) {
    test_module.options_applied++;
    cyc_presentation_set_compose(compose, nullptr);
    // Without --test-call no site is hooked, so a plain run can serve as the reference for one
    // with calls.
    if (test_module.call_pc >= 0) hook_every_site();
}

void frame_begin(void *) { test_module.frames_begun++; }

void frame_end(void *) {
    test_module.frames_ended++;
    call_routine();
}

void input(void *, uint8_t pads[2]) {
    test_module.inputs++;
    if (test_module.swap_ab) {
        const uint8_t p = pads[0];
        // Bits 7 and 6 trade places and the lower six stay: 0x81 becomes 0x41, and 0xC0 is
        // unchanged. Port 2 is left alone.
        pads[0] = uint8_t((p & 0x3F) | (p & 0x80) >> 1 | (p & 0x40) << 1);
    }
}

void window_event(void *, const void *, int32_t player) {
    test_module.window_events++;
    test_module.last_event_player = player;
}

void audio_samples(void *, const int16_t *, uint32_t count) { test_module.audio_samples += count; }

bool state_loaded(void *) {
    test_module.state_loads++;
    return true;
}

const uint32_t *present_frame(void *, int32_t *width, int32_t *height) {
    int w = 0, h = 0;
    const uint32_t *pixels = cyc_presentation_compose(&w, &h);
    *width = w;
    *height = h;
    return pixels;
}

// ---- The state section -------------------------------------------------------------

void put32(uint8_t *p, uint32_t v) {
    // Lowest byte first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
// The top byte is widened to unsigned before the shift, because as a plain int it could reach the
// sign bit.
uint32_t get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

int save_section(uint8_t *dst, int capacity) {
    if (capacity < TEST_MODULE_SECTION_SIZE) return -1;
    memcpy(dst, "VTT1", 4);
    put32(dst + 4, test_module.frames_ended);
    put32(dst + 8, (uint32_t)test_module.view_mode);
    put32(dst + 12, (uint32_t)test_module.level);
    return TEST_MODULE_SECTION_SIZE;
}

bool validate_section(const uint8_t *data, int length) {
    // An empty section passes because load_section accepts it too, as a state saved without this
    // module's chunk.
    if (length == 0) return true;
    // The length is checked before any byte is read. The fields are compared as unsigned, so a
    // stored negative number turns into a huge one and is refused.
    return data && length == TEST_MODULE_SECTION_SIZE && !memcmp(data, "VTT1", 4) &&
           get32(data + 8) < (uint32_t)VIEW_COUNT && get32(data + 12) <= 9;
}

bool load_section(const uint8_t *data, int length) {
    if (length == 0) {
        // A state without the chunk: the module's own state starts afresh.
        test_module.frames_ended = 0;
        set_view_mode(nullptr, VIEW_STOCK);
        return true;
    }
    // Checked before the first assignment, so a bad section leaves the record as it was. It also
    // means set_view_mode below cannot refuse the mode.
    if (!validate_section(data, length)) return false;
    test_module.frames_ended = get32(data + 4);
    set_view_mode(nullptr, (int32_t)get32(data + 8));
    test_module.level = (int32_t)get32(data + 12);
    return true;
}

// Runs during static initialization; the validator is attached only if the section itself was
// registered.
const bool registered = cyc_state_register_section(section_name, save_section, load_section) &&
                        cyc_state_set_validator(section_name, validate_section);

// The second field is 1 for an option with a value and 0 for a switch, with flags or'ed in. Each
// name needs its branch in apply_option, which refuses names it does not know.
const game_module_option options[] = {
    {"--test-flag", 0, "a switch without a value"},
    {"--test-level", 1, "a digit"},
    {"--test-swap-ab", 0, nullptr},
    {"--test-call", 1, "a game routine (hex) called in isolation at frame end and at every hook site"},
    {"--test-view", 1, "view mode 0, 1 or 2"},
    {"--test-background", 0, "keep the background record"},
    {"--aspect", 1, "stock, 16:9, 21:9, 32:9 or fit"},
    {"--test-log", 1 | GAME_MODULE_OPTION_NAMES_FILE, "FILE: a log of the run"},
};

}  // namespace

namespace {

game_module_descriptor make_descriptor() {
    // Zeroed first, so a callback not assigned below stays null.
    game_module_descriptor d = {};
    d.present_frame = present_frame;
    d.view_mode_count = VIEW_COUNT;
    d.get_view_mode = get_view_mode;
    d.set_view_mode = set_view_mode;
    d.options_applied = options_applied;
    d.frame_begin = frame_begin;
    d.frame_end = frame_end;
    d.options = options;
    d.option_count = sizeof options / sizeof *options;
    d.apply_option = apply_option;
    d.input = input;
    d.window_event = window_event;
    d.audio_samples = audio_samples;
    d.state_loaded = state_loaded;
    return d;
}

}  // namespace

game_module_descriptor test_module_descriptor = make_descriptor();

void test_module_reset() {
    test_module = {};
    // Zero would be a valid address to call, so no routine has to be set explicitly after the
    // clearing.
    test_module.call_pc = -1;
    test_module.last_event_player = -2;
}

const game_module_descriptor *vtr_get_game_module() {
    // The static makes the reset happen on the first request only; later requests keep the options
    // and counters gathered since. The comma runs the reset before registered is read.
    static const bool ready = (test_module_reset(), registered);
    (void)ready;
    return &test_module_descriptor;
}
