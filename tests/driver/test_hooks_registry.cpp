// The hook registry on its own: registration rules and the limit of 128, the
// enable switch and its change callback, and the faults the build reports.
// The registry only grows, so these tests run in the order written.
#include <gtest/gtest.h>

#include <string>

#include "driver/hooks.h"
#include "machine/machine.h"

namespace {

int fn_a(uint32_t) {
    return 0;
}
int fn_b(uint32_t) {
    return 1;
}

int changes;
void count_change() {
    changes++;
}

TEST(HookRegistry, build_reports_wrong_pcs_missing_sites_and_crowded_sites) {
    // "vtr.view.frame" is declared at $D1D4.
    ASSERT_EQ(cyc_hooks_register("vtr.view.frame", 0x1234, fn_a), 1);
    // Nine plug-ins at the site declared without a name at $C100.
    static const char *const crowd[] = {"pc.1", "pc.2", "pc.3", "pc.4", "pc.5",
                                        "pc.6", "pc.7", "pc.8", "pc.9"};
    for (const char *name : crowd) ASSERT_EQ(cyc_hooks_register(name, 0xC100, fn_a), 1);
    ASSERT_EQ(cyc_hooks_enable("pc.1", 1), 1);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(cyc_hooks_build());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[cyc hooks] plugin vtr.view.frame registered at $1234, but game.toml declares that "
              "site at $D1D4\n"
              "[cyc hooks] plugin vtr.view.frame registered at $1234: this program declares no "
              "such [[mod_function_hook]] site (game.toml)\n"
              "[cyc hooks] more than 8 plugins at site  $C100\n"
              "[cyc hooks] plugin pc.9 registered at $C100: this program declares no such "
              "[[mod_function_hook]] site (game.toml)\n");
    // A faulty table keeps hooks off, enabled plug-ins or not.
    EXPECT_EQ(cyc_hooks_enabled, 0);
    EXPECT_EQ(cyc_hook_declined_pc, -1);
}

TEST(HookRegistry, registration_keeps_one_row_per_name_and_refuses_the_129th) {
    const int before = cyc_hooks_plugin_count();
    // The same registration again is accepted and changes nothing.
    EXPECT_EQ(cyc_hooks_register("vtr.view.frame", 0x1234, fn_a), 1);
    EXPECT_EQ(cyc_hooks_plugin_count(), before);
    // The name with another callback or PC is refused.
    EXPECT_EQ(cyc_hooks_register("vtr.view.frame", 0x1234, fn_b), 0);
    EXPECT_EQ(cyc_hooks_register("vtr.view.frame", 0xD1D4, fn_a), 0);
    EXPECT_EQ(cyc_hooks_register(nullptr, 0xD1D4, fn_a), 0);
    EXPECT_EQ(cyc_hooks_register("", 0xD1D4, fn_a), 0);
    EXPECT_EQ(cyc_hooks_register("vtr.null", 0xD1D4, nullptr), 0);
    EXPECT_EQ(cyc_hooks_plugin_count(), before);

    static char names[CYC_HOOKS_MAX_PLUGINS][16];
    int n = before;
    for (int i = 0; n < CYC_HOOKS_MAX_PLUGINS; i++, n++) {
        snprintf(names[i], sizeof names[i], "fill.%d", i);
        ASSERT_EQ(cyc_hooks_register(names[i], uint16_t(0xE000 + i), fn_b), 1) << names[i];
    }
    EXPECT_EQ(cyc_hooks_plugin_count(), 128);
    EXPECT_EQ(cyc_hooks_register("one.too.many", 0xE800, fn_b), 0);
    EXPECT_EQ(cyc_hooks_plugin_count(), 128);

    const char *name = nullptr;
    uint16_t pc = 0;
    uint32_t enabled = 9;
    cyc_hook_fn fn = nullptr;
    EXPECT_EQ(cyc_hooks_plugin_get(0, &name, &pc, &enabled, &fn), 1);
    EXPECT_STREQ(name, "vtr.view.frame");
    EXPECT_EQ(pc, 0x1234);
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(fn, fn_a);
    EXPECT_EQ(cyc_hooks_plugin_get(1, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(cyc_hooks_plugin_get(128, &name, &pc, &enabled, &fn), 0);
    EXPECT_EQ(cyc_hooks_plugin_get(-1, &name, &pc, &enabled, &fn), 0);
}

TEST(HookRegistry, enable_counts_and_calls_back_only_on_a_change) {
    cyc_hooks_set_change_callback(count_change);
    changes = 0;
    const int enabled = cyc_hooks_enabled_count();
    EXPECT_EQ(cyc_hooks_enable("fill.0", 1), 1);
    EXPECT_EQ(cyc_hooks_enabled_count(), enabled + 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(cyc_hooks_enable("fill.0", 7), 1);  // already on
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(cyc_hooks_enable("fill.0", 0), 1);
    EXPECT_EQ(cyc_hooks_enabled_count(), enabled);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(cyc_hooks_enable("no.such.plugin", 1), 0);
    EXPECT_EQ(cyc_hooks_enable(nullptr, 1), 0);
    EXPECT_EQ(changes, 2);
}

}  // namespace
