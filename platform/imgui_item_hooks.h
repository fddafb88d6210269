// Dear ImGui's item hooks (its test-engine hooks) as this program builds
// ImGui: a context whose TestEngine word points at a sink and whose
// TestEngineHookItems flag is set reports every item it lays out (id and
// rectangle) and the label of every widget that has one. Contexts without a
// sink report nothing; the program itself never sets one.
#pragma once

#include <cstdint>

struct imgui_item_sink {
    void *user;
    void (*item)(void *user, uint32_t id, float x0, float y0, float x1, float y1);
    void (*label)(void *user, uint32_t id, const char *label, int status_flags);
};
