// Battery saves: a cartridge's nonvolatile storage as one raw file, loaded at
// start-up and stored at exit, and the saves folder beside the program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cartridge/ines.h"

// Replace `path` with `bytes` through an exclusively created temporary
// ("<path>.tmp-<pid>-<n>"); the target keeps its old content on any failure,
// and `why` (optional) then receives the step that failed in the system's
// words ("cannot create PATH.tmp-1-0: Permission denied").
bool cyc_cart_write_atomic(const char *path, const uint8_t *bytes, size_t length, char *why = nullptr,
                           size_t why_size = 0);

// Load save region `region` (0 the cartridge, 1 the Datach base unit) from
// `path`. No path, or a missing file, is success with nothing loaded. The
// reason of a failure goes to stderr.
bool cyc_cart_battery_load(const char *path, int region);
// Store save region `region` to `path`; no path is success.
bool cyc_cart_battery_store(const char *path, int region);

// The same on a resolved region, for callers that hold its spans.
bool cyc_cart_battery_load_spans(const char *path, int region, const cyc_cart_battery_span *spans);
bool cyc_cart_battery_store_spans(const char *path, const cyc_cart_battery_span *spans);

// Bytes of a resolved region, and copies between it and a flat buffer, which
// must hold exactly that many bytes.
uint64_t cyc_cart_battery_span_size(const cyc_cart_battery_span *spans);
bool cyc_cart_battery_span_read(const cyc_cart_battery_span *spans, uint8_t *dst, size_t size);
bool cyc_cart_battery_span_write(const cyc_cart_battery_span *spans, const uint8_t *src, size_t size);

// "<program folder>/saves/<image stem>.<extension>", creating the saves
// folder. False when the folder cannot be made or the name does not fit.
bool cyc_cart_save_path(const char *image_path, const char *extension, char *out, size_t size);
