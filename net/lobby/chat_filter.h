// The chat filter that masks listed words in received chat lines.
#pragma once

#include <cstddef>

// Masks listed words in the zero-terminated UTF-8 text in `text` (at most
// `size` bytes) in place; returns the number of masked matches.
int knet_chat_filter_apply(char *text, size_t size);
