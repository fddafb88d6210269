// The disk button and the host's disk operations (eject, insert, the button,
// the per-frame step, status texts, scheduled disk events) and the
// disk-control section of save states. The swap controller knows the drive
// only through its table of callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct cyc_disk_swap_ops {
    void *user;
    int32_t (*current_side)(void *user);  // -1: the drive is empty
    int32_t (*side_count)(void *user);
    bool (*eject)(void *user);
    bool (*insert)(void *user, int32_t side);
    bool (*motor_on)(void *user);
    bool (*writing)(void *user);  // a disk write run is open
    const char *(*save_text)(void *user);
};

struct cyc_disk_swap_controller {
    cyc_disk_swap_ops ops;
    uint32_t press_window_ms;  // 3000
    uint32_t insert_delay;     // frames, 30
    uint64_t window_deadline;  // ms
    uint8_t window_open;
    uint8_t write_wait;  // the eject waits for a disk write to end
    int32_t target;      // -1: no swap pending
    int32_t insert_frame;
    int32_t last_side;
    int32_t presses, peeks, swaps, inserts;
};

// The host's side of the loaded disk: its swap controller, the frame of
// its log lines, and the disk events a script schedules with the next one
// due.
struct cyc_disk_host_state {
    cyc_disk_swap_controller controller;
    bool ready;
    long frame;               // the frame of the callbacks' log lines
    int32_t last_side = -1;   // the side last ejected or inserted by the host
    long resume_frame = -1;   // set by a loaded disk-control section
};
struct cyc_disk_event {
    int32_t frame;
    uint8_t kind;  // 'E' eject, 'I' insert, 'S' select, 'A' the disk button
    int32_t side;  // -1 none
};
struct cyc_disk_control_state {
    cyc_disk_host_state host;
    std::vector<cyc_disk_event> events;
    size_t next_event;
};
// The live one is a part of cyc_cartridge (cartridge/cartridge_state.h).

struct cyc_disk_swap_status {
    uint8_t window_open;  // a press now would act
    uint8_t swap_pending;
    uint8_t write_wait;
    uint8_t motor_on;
    int32_t current_side;
    int32_t target;
    int32_t next_side;
    int32_t side_count;
    const char *save_text;  // null: none
};

// Press results; their names in log lines are "none", "peek", "swap",
// "next side", "insert".
enum : int {
    CYC_DISK_PRESS_NONE = 0,
    CYC_DISK_PRESS_PEEK = 1,
    CYC_DISK_PRESS_SWAP = 2,
    CYC_DISK_PRESS_NEXT = 3,
    CYC_DISK_PRESS_INSERT = 4,
};

void cyc_disk_swap_init(cyc_disk_swap_controller *c, const cyc_disk_swap_ops *ops);
int cyc_disk_swap_press(cyc_disk_swap_controller *c, uint64_t ms, int32_t frame);
// 0 refused, 1 already inserted, 2 swap started, 3 pending swap retargeted,
// 4 insert scheduled (drive empty).
int cyc_disk_swap_select(cyc_disk_swap_controller *c, uint64_t ms, int32_t frame, int32_t side);
void cyc_disk_swap_step(cyc_disk_swap_controller *c, uint64_t ms, int32_t frame);
void cyc_disk_swap_cancel(cyc_disk_swap_controller *c);
bool cyc_disk_swap_get_status(const cyc_disk_swap_controller *c, uint64_t ms, cyc_disk_swap_status *s);
int32_t cyc_disk_swap_next_side_of(const cyc_disk_swap_controller *c, int32_t side);
int cyc_disk_swap_begin(cyc_disk_swap_controller *c, int32_t frame, int32_t side);
// "NO DISK", or "DISK %d SIDE %c".
void cyc_disk_side_label(char *buffer, size_t size, int32_t side);
void cyc_disk_swap_status_text(const cyc_disk_swap_status *s, const char *button, char *title, size_t title_size,
                               char *body, size_t body_size);

// The program's controller, on the drive.
cyc_disk_swap_controller *cyc_disk_swap_instance();
int cyc_disk_request_side(uint64_t ms, long frame, int32_t side);
bool cyc_disk_eject(long frame);
bool cyc_disk_insert(long frame, int32_t side);
int cyc_disk_button(uint64_t ms, long frame);
void cyc_disk_swap_frame(uint64_t ms, long frame);  // disk programs only
// Its status box (title and body) while a press would act; false when
// there is nothing to show.
bool cyc_disk_status_box(uint64_t ms, const char *button, char *title, size_t title_size, char *body,
                         size_t body_size);
int32_t cyc_disk_last_side();
// The frame a state loaded with a disk-control section continues at, or -1.
long cyc_disk_resume_frame();
// The millisecond clock of a frame number (the scheduled events' clock).
uint64_t cyc_disk_frame_ms(long frame);

// The host's disk-assistant wrappers.
bool cyc_disk_fast_loading();  // fast load on and a load under way
const char *cyc_disk_hle_status_text();
// Sets the settings layer of switch 0 or 1 (bit 7 set: unset, else on when
// nonzero) and applies the assistant again, printing.
void cyc_disk_set_hle_toggle(int index, int value);

// The disk-control section ("HOST" chunk of save states): 40 bytes.
enum : uint32_t { CYC_DISK_CTL_CHUNK_SIZE = 40 };
size_t cyc_disk_ctl_state_save(uint8_t *buffer, size_t capacity);
bool cyc_disk_ctl_state_load(const uint8_t *chunk, size_t length, bool apply);

// Scheduled disk events (fds.h declares cyc_disk_schedule and apply): the
// events before `frame` are passed over (a loaded state continues there).
void cyc_disk_events_skip_before(int32_t frame);
void cyc_disk_events_clear();
