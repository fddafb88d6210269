// Capture outputs: PNG pictures, the WAV header, numbered file names, the
// CYCFRAME frame log, the interpreter miss log and presentation shots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A truecolour PNG of `pixels` (0x00RRGGBB, top byte ignored) with stored
// deflate blocks, so equal pictures give equal files. True when the file was
// written and closed.
bool cyc_capture_write_png(const char *path, const uint32_t *pixels, int width, int height);
// One PNG chunk: length, type, data, CRC-32 of type and data.
void cyc_capture_png_chunk(FILE *f, const char type[4], const uint8_t *data, uint32_t length);

// The 44-byte header of a mono 16-bit WAV with `samples` samples, written at
// the start of the file; the file position returns to the end.
void cyc_capture_wav_header(FILE *f, uint32_t rate, uint32_t samples);

// "dir/name.png" with 12 gives "dir/name_00012.png"; without an extension the
// name gets ".png". Result as snprintf.
int cyc_capture_numbered_path(char *out, size_t size, const char *path, long number);

// The frame log: "CYCFRAME", version 2, then one record per logged frame.
enum { CYC_FRAME_LOG_VERSION = 2 };
void cyc_capture_frame_log_header(FILE *f);
void cyc_capture_frame_record(FILE *f, int frame);
// Records taken at dot 0 of scanline 240 instead of after the frame: the
// file and frame range for the run loop's capture callback, and the frame
// number it stamps (set by the headless loop before each frame).
void cyc_capture_frame_log_arm(FILE *f, int32_t first, int32_t last);
extern int32_t cyc_capture_frame_number;
void cyc_capture_frame_log_vblank();
// FIRST <= frame and (LAST < 0 or frame <= LAST).
inline bool cyc_capture_frame_in_range(int32_t frame, int32_t first, int32_t last) {
    return frame >= first && (last < 0 || frame <= last);
}

// The interpreter's profile of this run merged into `path` (see the file's
// own header lines); false when the file could not be written (an earlier
// file that cannot be read is not merged).
bool cyc_capture_write_miss_log(const char *path);

// A presentation screenshot of frame `frame` at emulated time `ms`; the path
// numbered by the frame when `numbered`. False (after saying so on stderr)
// when the file could not be written.
bool cyc_capture_present_shot(const char *path, int frame, uint64_t ms, bool numbered);

// Text in the 3 × 5 overlay font ("0-9", "A-Z" with a-z taken as A-Z, and
// "-.:/()=+!?,'"), each set bit a scale × scale block, opaque, clipped to the
// picture. Every character advances x by 4 × scale, drawn or not (a space
// is a gap); the result is the final x.
int cyc_capture_draw_text(uint32_t *pixels, int width, int height, int x, int y, int scale, uint32_t colour,
                          const char *text);
// A darkened box near the top of the picture with a gold border and up to
// eight lines: the title (when not empty) in gold, then the body's lines.
void cyc_capture_draw_box(uint32_t *pixels, int width, int height, const char *title, const char *body);

// The disk-swap controller's status for a shot at emulated time `ms`: the
// title and body to show (the body names the disk button `button`), false
// when it has nothing to show. The program's controller by default.
typedef bool (*cyc_capture_disk_status_fn)(uint64_t ms, const char *button, char *title, size_t title_size,
                                           char *body, size_t body_size);
extern cyc_capture_disk_status_fn cyc_capture_disk_status;
