// The chat filter that masks listed words in received chat lines, and the
// builder of a chat report.
//
// The filter folds the text (capitals, look-alike digits and signs, full-width
// forms, accented Latin, Greek and Cyrillic capitals) and masks every listed
// word it finds with one "*" per code point of the text it covered. Words must
// stand alone unless their list entry begins with "~"; boundaries are judged
// on the text as written, so capitals around a word count as boundaries.
// Entries longer than three code points also match with separators between
// their letters, and any letter may be doubled. A line of more than 1024 code
// points or with broken UTF-8 is left as it is.
#pragma once

#include <cstddef>
#include <cstdint>

// Loads the built-in word list once per process; "KNET_CHAT_FILTER" starting
// with 0, f, F, n or N turns the filter off.
void knet_chat_filter_load();
// Replaces the word list (null: the built-in one) and reads the switch again.
// For tests and for a build that brings a list of its own.
void knet_chat_filter_use_list(const char *list);
// Whether a value of "KNET_CHAT_FILTER" turns the filter off.
bool knet_chat_filter_switch_off(const char *value);

// Masks listed words in the zero-terminated UTF-8 text in `text` (at most
// `size` bytes) in place; returns the number of masked matches.
int knet_chat_filter_apply(char *text, size_t size);
// Copies `text` into `out` (cut to out_size - 1 bytes) and filters the copy;
// a null text gives an empty out and 0.
int knet_chat_filter_copy(const char *text, char *out, size_t out_size);
// 1 when filtering the text (in a 256-byte copy) masks anything; 0 for a null
// or empty text.
int knet_chat_filter_masks(const char *text);

// Folds one code point as the filter compares it.
uint32_t knet_chat_fold(uint32_t cp);

// The built-in list: entries separated by line feeds.
extern const char knet_chat_word_list[];

// What a chat report says about where the lines were read.
struct knet_chat_report_context {
    const char *game;
    const char *game_version;
    const char *platform;
    const char *server;
    const char *lobby;
    const char *scope;  // "lobby" or "server"
};

// Builds the "chat_report" operation into `out` (at least 64 bytes): reason
// ("other" when empty), note (first 500 bytes), the context, and up to 16
// non-empty message ids. Returns its length, or 0 when there are no ids to
// report or anything does not fit.
int knet_chat_report_build(char *out, size_t size, const char *const *message_ids, int count,
                           const char *reason, const char *note, const knet_chat_report_context *context);
