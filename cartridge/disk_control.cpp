// The disk button and the host's disk operations: the swap controller turns
// presses into disk changes (a first press only shows where the drive
// stands, a second within three seconds ejects and, 30 frames later, puts in
// the next side), written against a table of drive callbacks; around it the
// host's eject, insert, button and per-frame step with their "[cyc disk]"
// lines, the status texts, and the disk-control section of save states.
//
// [controller]  press, select, begin, step, status, texts
// [host]        the program's controller on the drive, the host operations
// [state]       the 40-byte disk-control section
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cartridge/board.h"
#include "cartridge/disk_control.h"
#include "cartridge/disk_save.h"
#include "cartridge/fds.h"

// ---- [controller] ---------------------------------------------------------------

namespace {

int32_t current_of(const cyc_disk_swap_controller *c) {
    return c->ops.current_side ? c->ops.current_side(c->ops.user) : -1;
}
int32_t count_of(const cyc_disk_swap_controller *c) {
    return c->ops.side_count ? c->ops.side_count(c->ops.user) : 0;
}
bool writing_of(const cyc_disk_swap_controller *c) {
    return c->ops.writing && c->ops.writing(c->ops.user);
}
bool eject_of(cyc_disk_swap_controller *c) {
    return c->ops.eject && c->ops.eject(c->ops.user);
}
bool insert_of(cyc_disk_swap_controller *c, int32_t side) {
    return c->ops.insert && c->ops.insert(c->ops.user, side);
}

}  // namespace

void cyc_disk_swap_init(cyc_disk_swap_controller *c, const cyc_disk_swap_ops *ops) {
    memset(c, 0, sizeof *c);
    if (ops) c->ops = *ops;
    c->press_window_ms = 3000;
    c->insert_delay = 30;
    c->target = -1;
    c->last_side = c->ops.current_side ? current_of(c) : -1;
}

int32_t cyc_disk_swap_next_side_of(const cyc_disk_swap_controller *c, int32_t side) {
    const int32_t count = count_of(c);
    if (count <= 0) return -1;
    return side < 0 ? 0 : (side + 1) % count;
}

int cyc_disk_swap_begin(cyc_disk_swap_controller *c, int32_t frame, int32_t side) {
    c->target = side;
    c->insert_frame = frame + (int32_t)c->insert_delay;
    const int32_t current = current_of(c);
    if (!c->ops.current_side || current < 0) return CYC_DISK_PRESS_INSERT;
    c->swaps++;
    c->last_side = current;
    if (writing_of(c))
        c->write_wait = 1;
    else
        eject_of(c);
    return CYC_DISK_PRESS_SWAP;
}

int cyc_disk_swap_press(cyc_disk_swap_controller *c, uint64_t ms, int32_t frame) {
    if (!c->ops.side_count || count_of(c) <= 0) return CYC_DISK_PRESS_NONE;
    c->presses++;
    const bool pending = c->target >= 0 || c->write_wait;
    if (!c->window_open || (ms > c->window_deadline && !pending)) {
        c->window_open = 1;
        c->window_deadline = ms + c->press_window_ms;
        c->peeks++;
        return CYC_DISK_PRESS_PEEK;
    }
    c->window_deadline = ms + c->press_window_ms;
    if (c->target < 0) {
        const int32_t current = current_of(c);
        const int32_t base = current >= 0 ? current : c->last_side;
        return cyc_disk_swap_begin(c, frame, cyc_disk_swap_next_side_of(c, base));
    }
    c->target = cyc_disk_swap_next_side_of(c, c->target);
    if (!c->write_wait) c->insert_frame = frame + (int32_t)c->insert_delay;
    return CYC_DISK_PRESS_NEXT;
}

int cyc_disk_swap_select(cyc_disk_swap_controller *c, uint64_t ms, int32_t frame, int32_t side) {
    if (!c->ops.side_count || side < 0 || side >= count_of(c)) return 0;
    c->window_open = 1;
    c->window_deadline = ms + c->press_window_ms;
    if (c->target < 0) {
        if (current_of(c) == side) return 1;
        return cyc_disk_swap_begin(c, frame, side) == CYC_DISK_PRESS_SWAP ? 2 : 4;
    }
    c->target = side;
    if (!c->write_wait) c->insert_frame = frame + (int32_t)c->insert_delay;
    return 3;
}

void cyc_disk_swap_step(cyc_disk_swap_controller *c, uint64_t ms, int32_t frame) {
    const int32_t current = current_of(c);
    if (current >= 0 && !c->write_wait) c->last_side = current;
    if (c->write_wait) {
        if (current >= 0 && writing_of(c)) return;
        if (current >= 0) eject_of(c);
        c->write_wait = 0;
        c->insert_frame = frame + (int32_t)c->insert_delay;
        return;
    }
    if (c->target >= 0 && frame >= c->insert_frame) {
        const int32_t target = c->target;
        c->target = -1;
        if (current_of(c) < 0 && insert_of(c, target)) {
            c->inserts++;
            c->last_side = target;
            c->window_open = 1;
            c->window_deadline = ms + c->press_window_ms;
        }
    }
}

void cyc_disk_swap_cancel(cyc_disk_swap_controller *c) {
    c->target = -1;
    c->write_wait = 0;
}

bool cyc_disk_swap_get_status(const cyc_disk_swap_controller *c, uint64_t ms, cyc_disk_swap_status *s) {
    memset(s, 0, sizeof *s);
    s->current_side = current_of(c);
    s->target = c->target;
    s->side_count = count_of(c);
    s->swap_pending = c->target >= 0;
    s->write_wait = c->write_wait;
    s->motor_on = s->current_side >= 0 && c->ops.motor_on && c->ops.motor_on(c->ops.user);
    const char *save = c->ops.save_text ? c->ops.save_text(c->ops.user) : nullptr;
    s->save_text = save && save[0] ? save : nullptr;
    if (s->side_count <= 0)
        s->next_side = -1;
    else if (s->swap_pending)
        s->next_side = (c->target + 1) % s->side_count;
    else if (s->current_side >= 0)
        s->next_side = (s->current_side + 1) % s->side_count;
    else
        s->next_side = c->last_side >= 0 ? (c->last_side + 1) % s->side_count : 0;
    s->window_open = s->side_count > 0 && c->window_open &&
                     (ms <= c->window_deadline || s->swap_pending || s->write_wait);
    return s->window_open;
}

void cyc_disk_side_label(char *buffer, size_t size, int32_t side) {
    if (side < 0)
        snprintf(buffer, size, "NO DISK");
    else
        snprintf(buffer, size, "DISK %d SIDE %c", side / 2 + 1, 'A' + (side & 1));
}

namespace {

// Appends to a buffer, cutting what does not fit.
void add(char *buffer, size_t size, const char *format, const char *a, const char *b = "") {
    const size_t used = strlen(buffer);
    if (used + 1 >= size) return;
    snprintf(buffer + used, size - used, format, a, b);
}

}  // namespace

void cyc_disk_swap_status_text(const cyc_disk_swap_status *s, const char *button, char *title, size_t title_size,
                               char *body, size_t body_size) {
    char current[24], target[24], next[24];
    cyc_disk_side_label(current, sizeof current, s->current_side);
    cyc_disk_side_label(target, sizeof target, s->target);
    cyc_disk_side_label(next, sizeof next, s->next_side);
    if (title_size) {
        title[0] = 0;
        if (s->write_wait) add(title, title_size, "%s", current);
        else if (s->swap_pending) add(title, title_size, "SWAPPING TO %s", target);
        else if (s->current_side < 0) add(title, title_size, "%s", "DRIVE EMPTY");
        else add(title, title_size, "%s", current);
    }
    if (!body_size) return;
    body[0] = 0;
    if (s->write_wait) add(body, body_size, "WAITING FOR THE DISK WRITE\nTHEN SWAPPING TO %s", target);
    else if (s->swap_pending) add(body, body_size, "%s", "DRIVE EMPTY");
    else if (s->current_side < 0) add(body, body_size, "%s", "NO DISK IN THE DRIVE");
    else add(body, body_size, "MOTOR %s", s->motor_on ? "ON" : "OFF");
    if (s->save_text) add(body, body_size, "\nSAVE: %s", s->save_text);
    const char *name = button && button[0] ? button : "DISK";
    if (s->side_count == 1 && s->current_side >= 0 && !s->swap_pending)
        add(body, body_size, "\n%s AGAIN: REINSERT %s", name, next);
    else
        add(body, body_size, "\n%s AGAIN: %s", name, next);
}

// ---- [host] -----------------------------------------------------------------------

namespace {

using host_disk = cyc_disk_host_state;
host_disk &host = cyc_cartridge.disk_control.host;


int32_t cb_current_side(void *) { return cyc_fds_current_side(); }
int32_t cb_side_count(void *) { return cyc_fds_is_loaded() ? (int32_t)cyc_fds_side_count() : 0; }
bool cb_motor_on(void *) { return cyc_fds_motor_on(); }
bool cb_writing(void *) { return cyc_fds_writing(); }
const char *cb_save_text(void *) { return cyc_disk_save_status_text(); }

bool cb_eject(void *) {
    const int32_t side = cyc_fds_current_side();
    if (!cyc_fds_eject()) return false;
    host.last_side = side;
    printf("[cyc disk] f=%ld eject side %d (disk action)\n", host.frame, side);
    fflush(stdout);
    cyc_disk_save_write(2);
    return true;
}

bool cb_insert(void *, int32_t side) {
    if (!cyc_fds_insert(side)) return false;
    host.last_side = side;
    printf("[cyc disk] f=%ld insert side %u (disk action)\n", host.frame, (unsigned)side);
    fflush(stdout);
    return true;
}

const char *const press_names[] = {"none", "peek", "swap", "next side", "insert"};

}  // namespace

cyc_disk_swap_controller *cyc_disk_swap_instance() {
    if (!host.ready) {
        const cyc_disk_swap_ops ops = {nullptr,    cb_current_side, cb_side_count, cb_eject,
                                       cb_insert,  cb_motor_on,     cb_writing,    cb_save_text};
        cyc_disk_swap_init(&host.controller, &ops);
        host.ready = true;
    }
    return &host.controller;
}

int cyc_disk_request_side(uint64_t ms, long frame, int32_t side) {
    host.frame = frame;
    return cyc_disk_swap_select(cyc_disk_swap_instance(), ms, (int32_t)frame, side);
}

bool cyc_disk_eject(long frame) {
    host.frame = frame;
    cyc_disk_swap_cancel(cyc_disk_swap_instance());
    const int32_t side = cyc_fds_current_side();
    if (!cyc_fds_eject()) return false;
    host.last_side = side;
    printf("[cyc disk] f=%ld eject side %d\n", frame, side);
    fflush(stdout);
    cyc_disk_save_write(2);
    return true;
}

bool cyc_disk_insert(long frame, int32_t side) {
    host.frame = frame;
    cyc_disk_swap_cancel(cyc_disk_swap_instance());
    if (!cyc_fds_insert(side)) return false;
    host.last_side = side;
    printf("[cyc disk] f=%ld insert side %u\n", frame, (unsigned)side);
    fflush(stdout);
    return true;
}

int cyc_disk_button(uint64_t ms, long frame) {
    host.frame = frame;
    cyc_disk_swap_controller *c = cyc_disk_swap_instance();
    const int result = cyc_disk_swap_press(c, ms, (int32_t)frame);
    printf("[cyc disk] f=%ld disk action: %s (side %d, target %d)\n", frame, press_names[result],
           cyc_fds_current_side(), c->target);
    fflush(stdout);
    return result;
}

void cyc_disk_swap_frame(uint64_t ms, long frame) {
    if (!cyc_fds_is_loaded()) return;
    host.frame = frame;
    cyc_disk_swap_step(cyc_disk_swap_instance(), ms, (int32_t)frame);
}

// The program's controller's box while a press would act.
bool cyc_disk_status_box(uint64_t ms, const char *button, char *title, size_t title_size, char *body,
                         size_t body_size) {
    cyc_disk_swap_status s;
    if (!cyc_disk_swap_get_status(cyc_disk_swap_instance(), ms, &s)) return false;
    cyc_disk_swap_status_text(&s, button, title, title_size, body, body_size);
    return true;
}

int32_t cyc_disk_last_side() { return host.last_side; }
long cyc_disk_resume_frame() { return host.resume_frame; }

bool cyc_disk_fast_loading() { return cyc_fds_hle.config.fast_load && cyc_fds_hle_loading(); }

const char *cyc_disk_hle_status_text() { return cyc_fds_hle_status_text(); }

void cyc_disk_set_hle_toggle(int index, int value) {
    if (index < 0 || index > 1) return;
    cyc_fds_hle_settings.layers[CYC_FDS_HLE_SETTINGS][index] = (int8_t)(value & 0x80 ? -1 : value ? 1 : 0);
    cyc_fds_hle_apply_options(true);
}

// ---- [state] ----------------------------------------------------------------------

namespace {

void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

}  // namespace

size_t cyc_disk_ctl_state_save(uint8_t *buffer, size_t capacity) {
    if (!buffer || capacity < CYC_DISK_CTL_CHUNK_SIZE) return CYC_DISK_CTL_CHUNK_SIZE;
    const cyc_disk_swap_controller *c = cyc_disk_swap_instance();
    memset(buffer, 0, CYC_DISK_CTL_CHUNK_SIZE);
    put32(buffer, 1);
    put32(buffer + 4, (uint32_t)host.last_side);
    const int64_t frame = cyc_board_services.frame_count ? (int64_t)*cyc_board_services.frame_count : 0;
    put32(buffer + 8, (uint32_t)frame);
    put32(buffer + 12, (uint32_t)((uint64_t)frame >> 32));
    const int64_t insert = c->insert_frame;
    put32(buffer + 16, (uint32_t)insert);
    put32(buffer + 20, (uint32_t)((uint64_t)insert >> 32));
    put32(buffer + 24, (uint32_t)c->target);
    put32(buffer + 28, (uint32_t)c->last_side);
    buffer[32] = c->write_wait;
    return CYC_DISK_CTL_CHUNK_SIZE;
}

bool cyc_disk_ctl_state_load(const uint8_t *chunk, size_t length, bool apply) {
    if (!chunk || length != CYC_DISK_CTL_CHUNK_SIZE || get32(chunk) != 1) return false;
    const int64_t frame = (int64_t)((uint64_t)get32(chunk + 8) | (uint64_t)get32(chunk + 12) << 32);
    if (frame < 0) return false;
    if (!apply) return true;
    cyc_disk_swap_controller *c = cyc_disk_swap_instance();
    host.resume_frame = (long)frame;
    host.last_side = (int32_t)get32(chunk + 4);
    const int64_t insert = (int64_t)((uint64_t)get32(chunk + 16) | (uint64_t)get32(chunk + 20) << 32);
    c->insert_frame = (int32_t)insert;
    c->target = (int32_t)get32(chunk + 24);
    c->last_side = (int32_t)get32(chunk + 28);
    c->write_wait = chunk[32] != 0;
    return true;
}

// ---- [events] ---------------------------------------------------------------------

namespace {

using disk_event = cyc_disk_event;
std::vector<disk_event> &events = cyc_cartridge.disk_control.events;
size_t &next_event = cyc_cartridge.disk_control.next_event;

}  // namespace

uint64_t cyc_disk_frame_ms(long frame) {
    return (uint64_t)((double)frame * 1000.0 / 60.0988);
}

bool cyc_disk_schedule(int32_t frame, const char *action, const char *argument) {
    if (frame < 0 || !action) return false;
    const bool has_arg = argument && argument[0];
    const int side = has_arg ? cyc_disk_parse_side_name(argument) : -1;
    if (has_arg && side < 0) return false;
    uint8_t kind;
    if (!strcmp(action, "eject") || !strcmp(action, "DISK_EJECT")) kind = 'E';
    else if (!strcmp(action, "insert") || !strcmp(action, "DISK_INSERT")) kind = 'I';
    else if (!strcmp(action, "select") || !strcmp(action, "DISK_SELECT")) kind = 'S';
    else if (!strcmp(action, "action") || !strcmp(action, "DISK_ACTION")) kind = 'A';
    else return false;
    if ((kind == 'S' && !has_arg) || (kind == 'A' && has_arg)) return false;
    // After every event of the same frame: scheduling order holds.
    auto at = std::upper_bound(events.begin() + (ptrdiff_t)next_event, events.end(), frame,
                               [](int32_t f, const disk_event &e) { return f < e.frame; });
    events.insert(at, disk_event{frame, kind, side});
    return true;
}

uint32_t cyc_disk_event_count() { return (uint32_t)events.size(); }

void cyc_disk_events_skip_before(int32_t frame) {
    while (next_event < events.size() && events[next_event].frame < frame) next_event++;
}

void cyc_disk_events_clear() {
    events.clear();
    next_event = 0;
}

void cyc_disk_events_apply(int32_t frame) {
    const char *const refused = " (refused: drive not empty or no such side)";
    while (next_event < events.size() && events[next_event].frame <= frame) {
        const disk_event e = events[next_event++];
        const long f = frame;
        host.frame = f;
        switch (e.kind) {
        case 'E': {
            const int32_t side = cyc_fds_current_side();
            if (cyc_fds_eject()) {
                host.last_side = side;
                printf("[cyc disk] f=%ld eject%s\n", f, "");
                fflush(stdout);
                cyc_disk_save_write(2);
            } else {
                printf("[cyc disk] f=%ld eject%s\n", f, " (drive already empty)");
            }
            break;
        }
        case 'I': {
            const int32_t side = e.side >= 0 ? e.side : host.last_side;
            const bool ok = cyc_fds_insert(side);
            if (ok) host.last_side = side;
            printf("[cyc disk] f=%ld insert side %u%s\n", f, (unsigned)side, ok ? "" : refused);
            break;
        }
        case 'S': {
            const bool ok = cyc_fds_current_side() < 0 && e.side < (int32_t)cyc_fds_side_count();
            if (ok) host.last_side = e.side;
            printf("[cyc disk] f=%ld select side %d%s\n", f, e.side, ok ? "" : refused);
            break;
        }
        default: {
            cyc_disk_swap_controller *c = cyc_disk_swap_instance();
            const int result = cyc_disk_swap_press(c, cyc_disk_frame_ms(f), frame);
            printf("[cyc disk] f=%ld disk action: %s (side %d, target %d)\n", f, press_names[result],
                   cyc_fds_current_side(), c->target);
            break;
        }
        }
        fflush(stdout);
    }
}
