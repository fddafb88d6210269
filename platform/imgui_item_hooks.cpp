// Dear ImGui's item hooks, forwarded to the sink a context carries.
#include "platform/imgui_item_hooks.h"

#include <imgui.h>
#include <imgui_internal.h>

void ImGuiTestEngineHook_ItemAdd(ImGuiContext *ctx, ImGuiID id, const ImRect &bb, const ImGuiLastItemData *) {
    auto *sink = static_cast<imgui_item_sink *>(ctx->TestEngine);
    if (sink && sink->item) sink->item(sink->user, id, bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext *ctx, ImGuiID id, const char *label, ImGuiItemStatusFlags flags) {
    auto *sink = static_cast<imgui_item_sink *>(ctx->TestEngine);
    if (sink && sink->label && label) sink->label(sink->user, id, label, (int)flags);
}

void ImGuiTestEngineHook_Log(ImGuiContext *, const char *, ...) {}

const char *ImGuiTestEngine_FindItemDebugLabel(ImGuiContext *, ImGuiID) { return nullptr; }
