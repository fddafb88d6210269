// The NES side's default session keys: "input" (the input layout and timing
// profile every seat must share), and "timing" and "vw" for a program whose
// game module registers neither.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/presentation.h"
#include "driver/session_text.h"
#include "machine/machine.h"
#include "machine/ppu.h"
#include "net/session/netplay.h"

namespace {

void input_get(char *out, int size) {
    snprintf(out, (size_t)size, "2:03ff:%s", nes_netplay_profile_name(cyc_ppu_model_name()));
}

// Changes nothing: it accepts a value if it equals this seat's own text, so seats with another
// profile are refused.
int input_apply(const char *value) {
    char own[NES_SESSION_VALUE_BYTES];
    input_get(own, sizeof own);
    return value && !strcmp(value, own);
}

void timing_get(char *out, int size) {
    snprintf(out, (size_t)size, "%d:%u", cyc_machine_region(), cyc_machine_extra_scanlines());
}

// The trailing %c catches leftovers: "0:20" converts two fields and passes, "0:20x" converts three
// and is refused. The region must match the running machine; the scanline count is the one part
// that gets applied.
int timing_apply(const char *value) {
    int region = 0;
    unsigned count = 0;
    char trailing;
    if (!value || sscanf(value, "%d:%u%c", &region, &count, &trailing) != 2) return 0;
    if (region != cyc_machine_region() || count > 262) return 0;
    return cyc_machine_set_extra_scanlines(count);
}

// The presentation before the first applied width, restored at reset.
int32_t remembered_mode = -1;
int32_t remembered_width = 0;

void vw_get(char *out, int size) { snprintf(out, (size_t)size, "%d", (int)cyc_presentation_width()); }

// Takes plain digits for an even width from 256 to 864: "300" passes, "301" and "+300" do not. The
// length test comes before atoi, so the number cannot overflow.
int vw_apply(const char *value) {
    if (!value || !value[0]) return 0;
    for (const char *c = value; *c; c++)
        if (*c < '0' || *c > '9') return 0;
    if (strlen(value) > 4) return 0;
    int width = atoi(value);
    if (width % 2 || width < 256 || width > 864) return 0;
    // Remembered at the first width alone; a second one must not replace the user's own
    // presentation with a forced width.
    if (remembered_mode < 0) {
        remembered_mode = (int32_t)cyc_presentation_mode();
        remembered_width = cyc_presentation_width();
    }
    cyc_presentation_force_width(width);
    cyc_presentation_apply_pending();
    return 1;
}

// Mode 0 is restored through its width, other modes by number. The -1 at the end makes a repeated
// reset do nothing.
void vw_reset() {
    if (remembered_mode < 0) return;
    if (remembered_mode != 0) cyc_presentation_set_mode((uint32_t)remembered_mode);
    else cyc_presentation_force_width(remembered_width);
    cyc_presentation_apply_pending();
    remembered_mode = -1;
}

}  // namespace

// Must run after the game module has registered its keys, or its own "timing" and "vw" would not
// be seen here.
void nes_netplay_register_session_keys() {
    nes_session_register_key("input", input_get, input_apply, nullptr);
    if (!nes_session_has_key("timing")) nes_session_register_key("timing", timing_get, timing_apply, nullptr);
    if (!nes_session_has_key("vw")) nes_session_register_key("vw", vw_get, vw_apply, vw_reset);
}
