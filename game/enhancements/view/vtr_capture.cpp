// The capture records and their section. Validation runs field by field
// before anything of a load is applied, so a refused state changes nothing.
#include "game/enhancements/view/vtr_capture.h"

#include <cstring>

#include "driver/presentation.h"
#include "game/enhancements/view/vtr_twin.h"

vtr_view_switch_state vtr_view_switches;
vtr_view_capture vtr_view_working;
vtr_view_capture vtr_view_latched;

namespace {

const char capture_magic[4] = {'V', 'R', 'V', '3'};
constexpr uint8_t LAST_SLOT = 22;

void empty_record(vtr_view_capture &r) {
    memset(&r, 0, sizeof r);
    r.actor = VTR_VIEW_NO_ACTOR;
    memset(r.part_tag, VTR_VIEW_NO_ACTOR, sizeof r.part_tag);
}

bool slot_or_none(uint8_t v) { return v <= LAST_SLOT || v == VTR_VIEW_NO_ACTOR; }

bool record_valid(const vtr_view_capture &r) {
    if (memcmp(r.magic, capture_magic, 4)) return false;
    if (r.pose_valid > 1 || r.terrain_captured > 1 || r.terrain_skipped > 1) return false;
    if (!slot_or_none(r.actor)) return false;
    for (uint8_t tag : r.part_tag)
        if (!slot_or_none(tag)) return false;
    const vtr_shadn_pose &p = r.pose;
    if (p.frame > 32 || p.draw_mode > 2 || p.facing_right > 1 || p.vflip > 1 || p.behind > 1 || p.form > 2 ||
        p.not_shadon > 1)
        return false;
    if (p.draw_mode == 2 && p.form == 0) return false;  // a head-only pose belongs to forms 1 and 2
    const uint8_t *palettes = &r.tile_palette[0][0][0], *valid = &r.tile_valid[0][0][0];
    for (size_t i = 0; i < sizeof r.tile_palette; i++)
        if (palettes[i] > 3 || valid[i] > 1) return false;
    return true;
}

}  // namespace

bool vtr_view_on() {
    const vtr_view_switch_state &s = vtr_view_switches;
    return s.reskin || s.coop || s.noflicker || s.wide;
}

void vtr_view_capture_clear() {
    empty_record(vtr_view_working);
    empty_record(vtr_view_latched);
}

void vtr_view_capture_begin() { empty_record(vtr_view_working); }

int vtr_view_part_sprite(uint8_t x) { return ((int(x) - 4) >> 2) & 63; }

void vtr_view_tag_part(uint8_t x) { vtr_view_working.part_tag[vtr_view_part_sprite(x)] = vtr_view_working.actor; }

void vtr_view_capture_latch() { vtr_view_latched = vtr_view_working; }

int vtr_view_section_save(uint8_t *dst, int capacity) {
    return vtr_twin_save(dst, capacity, vtr_view_working, vtr_view_latched, capture_magic);
}

bool vtr_view_section_validate(const uint8_t *data, int length) {
    if (length == 0) return !vtr_view_on();
    return vtr_twin_valid<vtr_view_capture>(data, length, record_valid);
}

bool vtr_view_section_load(const uint8_t *data, int length) {
    if (!vtr_view_section_validate(data, length)) return false;
    if (length == 0) {
        vtr_view_capture_clear();
        cyc_presentation_background_enable(vtr_view_on());
        return true;
    }
    vtr_twin_copy_in(data, vtr_view_working, vtr_view_latched);
    return true;
}
