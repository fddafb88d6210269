#include "platform/console_colours.h"

#include <cctype>
#include <cstring>

namespace {

// One colour of a family: red, green, blue; red below 0 keeps the default.
struct rgb {
    float r, g, b;
};
constexpr rgb same = {-1, 0, 0};

enum family { DEFAULT, PSX, GBA, NDS, N64, NES, GB, GBC, GENESIS, FAMILY_COUNT };

constexpr int family_colour_count = CONSOLE_COLOUR_OK;

// Colours 0..12 per family (13..16 are the same everywhere; alpha is 1).
// clang-format off
const rgb family_colours[family_colour_count][FAMILY_COUNT] = {
    //                 default                   psx                       gba                       nds                       n64                       nes                       gb                        gbc                       genesis
    /* bg           */ {{0.039f, 0.051f, 0.086f}, {0.039f, 0.047f, 0.078f}, {0.047f, 0.043f, 0.09f},  {0.035f, 0.043f, 0.055f}, {0.075f, 0.078f, 0.086f}, {0.051f, 0.055f, 0.063f}, {0.043f, 0.055f, 0.031f}, {0.055f, 0.039f, 0.063f}, {0.035f, 0.047f, 0.075f}},
    /* bg_alt       */ {{0.071f, 0.09f, 0.145f},  {0.063f, 0.078f, 0.122f}, {0.082f, 0.075f, 0.145f}, {0.059f, 0.071f, 0.086f}, {0.106f, 0.11f, 0.122f},  {0.086f, 0.094f, 0.106f}, {0.071f, 0.09f, 0.051f},  {0.09f, 0.063f, 0.102f},  {0.059f, 0.082f, 0.129f}},
    /* panel        */ {{0.078f, 0.102f, 0.157f}, {0.071f, 0.094f, 0.149f}, {0.094f, 0.086f, 0.165f}, {0.075f, 0.086f, 0.102f}, {0.098f, 0.102f, 0.114f}, {0.098f, 0.106f, 0.118f}, {0.082f, 0.102f, 0.059f}, {0.102f, 0.071f, 0.114f}, {0.067f, 0.094f, 0.149f}},
    /* panel_raised */ {{0.125f, 0.165f, 0.243f}, {0.11f, 0.153f, 0.251f},  {0.145f, 0.133f, 0.247f}, {0.114f, 0.133f, 0.157f}, {0.145f, 0.153f, 0.169f}, {0.149f, 0.161f, 0.18f},  {0.122f, 0.153f, 0.086f}, {0.157f, 0.106f, 0.176f}, {0.106f, 0.153f, 0.235f}},
    /* frame        */ {{0.106f, 0.137f, 0.208f}, {0.086f, 0.114f, 0.18f},  {0.118f, 0.11f, 0.2f},    {0.094f, 0.11f, 0.129f},  {0.125f, 0.129f, 0.145f}, {0.125f, 0.137f, 0.153f}, {0.098f, 0.125f, 0.071f}, {0.129f, 0.09f, 0.145f},  {0.082f, 0.114f, 0.176f}},
    /* frame_hover  */ {{0.145f, 0.188f, 0.278f}, {0.129f, 0.176f, 0.271f}, {0.161f, 0.149f, 0.271f}, {0.133f, 0.165f, 0.192f}, {0.176f, 0.184f, 0.204f}, {0.173f, 0.188f, 0.212f}, {0.141f, 0.176f, 0.098f}, {0.18f, 0.125f, 0.204f},  {0.122f, 0.173f, 0.263f}},
    /* border       */ {{0.169f, 0.208f, 0.314f}, {0.157f, 0.196f, 0.282f}, {0.204f, 0.188f, 0.325f}, {0.204f, 0.235f, 0.267f}, {0.204f, 0.212f, 0.235f}, {0.2f, 0.216f, 0.239f},   {0.18f, 0.22f, 0.125f},   {0.235f, 0.161f, 0.263f}, {0.149f, 0.204f, 0.298f}},
    /* accent       */ {{0.604f, 0.361f, 1},      {0.18f, 0.49f, 1},        {0.463f, 0.427f, 0.945f}, {0.078f, 0.788f, 0.886f}, {0.878f, 0.227f, 0.184f}, {0.898f, 0.196f, 0.153f}, {0.545f, 0.675f, 0.059f}, {0.859f, 0.239f, 0.616f}, {0.09f, 0.635f, 0.902f}},
    /* accent_dark  */ {{0.431f, 0.247f, 0.812f}, {0.102f, 0.353f, 0.839f}, {0.325f, 0.29f, 0.741f},  {0.047f, 0.553f, 0.667f}, {0.686f, 0.145f, 0.114f}, {0.659f, 0.118f, 0.09f},  {0.376f, 0.51f, 0.098f},  {0.643f, 0.157f, 0.451f}, {0.055f, 0.451f, 0.702f}},
    /* on_accent    */ {{1, 1, 1},                same,                     same,                     {0.02f, 0.043f, 0.055f},  same,                     same,                     {0.043f, 0.055f, 0.031f}, same,                     same},
    /* heading      */ {{0.604f, 0.361f, 1},      {0.18f, 0.49f, 1},        {0.463f, 0.427f, 0.945f}, {0.329f, 0.573f, 0.929f}, {0.204f, 0.451f, 0.878f}, {0.898f, 0.196f, 0.153f}, same,                     same,                     {0.09f, 0.635f, 0.902f}},
    /* text         */ {{0.925f, 0.933f, 0.965f}, {0.91f, 0.925f, 0.961f},  {0.922f, 0.918f, 0.957f}, {0.925f, 0.941f, 0.957f}, {0.929f, 0.933f, 0.945f}, {0.925f, 0.925f, 0.933f}, {0.914f, 0.929f, 0.878f}, {0.937f, 0.918f, 0.945f}, {0.914f, 0.929f, 0.961f}},
    /* text_dim     */ {{0.529f, 0.565f, 0.659f}, {0.494f, 0.541f, 0.639f}, {0.525f, 0.51f, 0.647f},  {0.557f, 0.596f, 0.639f}, {0.541f, 0.557f, 0.596f}, {0.541f, 0.557f, 0.588f}, {0.545f, 0.573f, 0.475f}, {0.596f, 0.541f, 0.62f},  {0.498f, 0.545f, 0.643f}},
};
// clang-format on

// ok, warn, focus, scanline: one value for every family.
const float shared_colours[CONSOLE_COLOUR_COUNT - family_colour_count][4] = {
    {0.275f, 0.89f, 0.608f, 1}, {0.961f, 0.698f, 0.235f, 1}, {0.22f, 0.882f, 0.902f, 1}, {0, 0, 0, 0.18f}};

bool has_prefix_nocase(const char *s, const char *prefix) {
    for (; *prefix; s++, prefix++)
        if (!*s || tolower((unsigned char)*s) != *prefix) return false;
    return true;
}

}  // namespace

int console_colours_family(const char *id) {
    if (!id) return DEFAULT;
    // Tested in this order: "gbc" before "gb".
    static const struct {
        const char *prefix;
        family f;
    } order[] = {{"ps", PSX},  {"gba", GBA}, {"nds", NDS}, {"n64", N64},
                 {"nes", NES}, {"gbc", GBC}, {"gb", GB},   {"ge", GENESIS}};
    for (const auto &o : order)
        if (has_prefix_nocase(id, o.prefix)) return o.f;
    return DEFAULT;
}

void console_colours_fill(int f, float out[CONSOLE_COLOUR_COUNT][4]) {
    if (f < 0 || f >= FAMILY_COUNT) f = DEFAULT;
    for (int c = 0; c < family_colour_count; c++) {
        const rgb v = family_colours[c][f].r < 0 ? family_colours[c][DEFAULT] : family_colours[c][f];
        out[c][0] = v.r;
        out[c][1] = v.g;
        out[c][2] = v.b;
        out[c][3] = 1;
    }
    memcpy(out[family_colour_count], shared_colours, sizeof shared_colours);
}

bool console_colours_scanlines(int f) {
    return f == DEFAULT || f == NES || f == GENESIS;
}
