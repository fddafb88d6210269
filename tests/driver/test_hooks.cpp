// Hook sites on the running machine (hooks_rom.s): plug-ins at the target of
// a JSR, handled through the simulated RTS or declined; the content check; a
// pending NMI; the per-frame events; and the handshake with translated code,
// which leaves its function at the site and runs the site's instruction once
// after the plug-ins declined.
#include <gtest/gtest.h>

#include <string>

#include "cartridge/cart_fixture.h"
#include "platform/digest.h"
#include "driver/hooks.h"
#include "machine/native/native_fixture.h"
#include "machine/ppu_rom_harness.h"
#include "machine/ring.h"

extern cyc_hook_site hooks_test_sites[];

namespace {

enum : uint16_t { LOOP = 0xC004, AFTER = 0xC007, SUB = 0xC00C, OTHER = 0xC00F };
enum { SITE_SUB = 0, SITE_AFTER = 1, SITE_SUB_SECOND = 2, SITE_OTHER = 3, SITE_TOO_LONG = 4 };

// What each plug-in answers, and how often it was called.
struct plugin_script {
    int result;
    int calls;
    uint16_t move_to;  // nonzero: the callback sets the PC itself
};
plugin_script on_sub_script, on_second_script, on_after_script, on_other_script, on_long_script;

int run_script(plugin_script &s) {
    s.calls++;
    if (s.move_to) cyc_cpu.pc = s.move_to;
    return s.result;
}
int on_sub(uint32_t) {
    return run_script(on_sub_script);
}
int on_second(uint32_t) {
    return run_script(on_second_script);
}
int on_after(uint32_t) {
    return run_script(on_after_script);
}
int on_other(uint32_t) {
    return run_script(on_other_script);
}
int on_long(uint32_t) {
    return run_script(on_long_script);
}

// As the game module does: registered before main, enabled later.
const bool registered = cyc_hooks_register("vtr.test.sub", SUB, on_sub) &&
                        cyc_hooks_register("vtr.test.sub-second", SUB, on_second) &&
                        cyc_hooks_register("vtr.test.after", AFTER, on_after) &&
                        cyc_hooks_register("vtr.test.other", OTHER, on_other) &&
                        cyc_hooks_register("vtr.test.too-long", 0xC012, on_long);

const char *const all_plugins[] = {"vtr.test.sub", "vtr.test.sub-second", "vtr.test.after",
                                   "vtr.test.other", "vtr.test.too-long"};

// The page-0 function of a translation of the fixture at $C000: $C004 JSR
// $C00C, $C00C INC $41 (the site), $C00E RTS.
void gen_page000_c000() {
    native_calls.push_back({0, cyc_cpu.pc});
    const uint16_t base = 0xC000;
    uint16_t pc = cyc_cpu.pc;
    switch (pc) {
        case LOOP:
            goto at_c004;
        case SUB:
            goto at_c00c;
        case 0xC00E:
            goto at_c00e;
        default:
            return;
    }
at_c004:
    if (!native_begin(0, base, LOOP)) return;
    native_fetch(0, base, LOOP + 1, 0);
    cyc_cpu_read(uint16_t(0x100 | cyc_cpu.s), 0);
    cyc_cpu_write(uint16_t(0x100 | cyc_cpu.s), uint8_t((LOOP + 2) >> 8), 0);
    cyc_cpu_write(uint16_t(0x100 | uint8_t(cyc_cpu.s - 1)), uint8_t(LOOP + 2), 0);
    native_fetch(0, base, LOOP + 2, CYC_CYCLE_POLL | CYC_CYCLE_LAST);
    cyc_cpu.s = uint8_t(cyc_cpu.s - 2);
at_c00c:
    if (!native_begin(0, base, SUB, true)) return;
    native_inc_zp(0, base, SUB);
at_c00e:
    if (!native_begin(0, base, 0xC00E)) return;
    cyc_cpu.pc = native_rts(0, base, 0xC00E);
}

class HooksTest : public ::testing::Test {
protected:
    cyc_native_block block;
    cyc_native_page_table pages;
    cyc_native_straddle straddle;

    void SetUp() override {
        ASSERT_TRUE(registered);
        std::string why;
        ASSERT_TRUE(harness_load(HOOKS_ROM, &why)) << why;
        native_prg = cyc_cart_medium.prg;
        harness_power_on(0);
        cyc_cpu.reset_pending = cyc_cpu.reset_requested = 0;
        cyc_cpu.i = 1;
        cyc_cpu.s = 0xFF;
        memset(cyc_bus.ram, 0, sizeof cyc_bus.ram);
        // The check values the build would have taken from this image.
        for (int i : {SITE_SUB, SITE_SUB_SECOND}) {
            hooks_test_sites[i].check_value = crc32_buffer(native_prg + (SUB - 0xC000), 8);
        }
        for (const char *name : all_plugins) cyc_hooks_enable(name, 1);
        ASSERT_TRUE(cyc_hooks_build());
        ASSERT_EQ(cyc_hooks_enabled, 1);
        for (plugin_script *s : {&on_sub_script, &on_second_script, &on_after_script,
                                 &on_other_script, &on_long_script})
            *s = plugin_script{0, 0, 0};
        cyc_native_enabled = 0;
        native_calls.clear();
    }

    void TearDown() override {
        for (const char *name : all_plugins) cyc_hooks_enable(name, 0);
        char msg[256];
        cyc_native_install_tables(nullptr, msg, sizeof msg);
        cyc_native_enabled = 1;
        test_cart_unload();
    }

    // Runs from the JSR at LOOP until control is back after it.
    int call_sub() {
        cyc_cpu.pc = LOOP;
        return cyc_machine_run_until_return(AFTER, 0xFF);
    }

    void install_translation() {
        memset(&block, 0, sizeof block);
        memset(&pages, 0, sizeof pages);
        memset(&straddle, 0, sizeof straddle);
        for (uint32_t o : {0x004u, 0x00Cu, 0x00Eu}) native_set_bit(block, o);
        block.slots[0] = gen_page000_c000;
        pages[0][4] = {block.entry_bits, block.slots};
        cyc_native_tables set = {pages, straddle};
        char msg[256];
        ASSERT_TRUE(cyc_native_install_tables(&set, msg, sizeof msg)) << msg;
        cyc_native_enabled = 1;
    }

    cyc_hook_stats stats(int site) {
        cyc_hook_stats s;
        cyc_hooks_stats(site, &s);
        return s;
    }
};

TEST_F(HooksTest, handled_plugin_at_a_jsr_target_returns_after_the_jsr_in_no_cycles) {
    on_sub_script.result = 1;
    uint64_t t0 = cyc_machine_cycles();
    EXPECT_EQ(call_sub(), CYC_RUN_RETURNED);
    // Only the JSR's six cycles: the plug-in and its RTS took none.
    EXPECT_EQ(cyc_machine_cycles() - t0, 6u);
    EXPECT_EQ(cyc_cpu.pc, AFTER);
    EXPECT_EQ(cyc_cpu.s, 0xFF);
    EXPECT_EQ(cyc_bus.ram[0x41], 0);  // the subroutine's own code did not run
    EXPECT_EQ(on_sub_script.calls, 1);
    EXPECT_EQ(on_second_script.calls, 0);  // dispatch ends with the first handler
    EXPECT_EQ(stats(SITE_SUB).handled, 1u);
    EXPECT_EQ(stats(-1).calls, 1u);
}

TEST_F(HooksTest, all_sites_of_a_pc_run_in_table_order_until_one_handles) {
    on_second_script.result = 1;
    EXPECT_EQ(call_sub(), CYC_RUN_RETURNED);
    EXPECT_EQ(on_sub_script.calls, 1);
    EXPECT_EQ(on_second_script.calls, 1);
    EXPECT_EQ(cyc_bus.ram[0x41], 0);
    cyc_hook_stats total = stats(-1);
    EXPECT_EQ(total.calls, 2u);
    EXPECT_EQ(total.handled, 1u);
    EXPECT_EQ(stats(SITE_SUB).handled, 0u);
    EXPECT_EQ(stats(SITE_SUB_SECOND).handled, 1u);
    EXPECT_EQ(stats(99).calls, 0u);
}

TEST_F(HooksTest, declined_site_runs_its_instruction_once_then_is_live_again) {
    EXPECT_EQ(call_sub(), CYC_RUN_RETURNED);
    EXPECT_EQ(cyc_bus.ram[0x41], 1);
    EXPECT_EQ(on_sub_script.calls, 1);
    EXPECT_EQ(on_second_script.calls, 1);
    EXPECT_EQ(cyc_hook_declined_pc, -1);
    EXPECT_EQ(call_sub(), CYC_RUN_RETURNED);
    EXPECT_EQ(cyc_bus.ram[0x41], 2);
    EXPECT_EQ(on_sub_script.calls, 2);
}

TEST_F(HooksTest, a_callback_that_moves_the_pc_ends_the_dispatch) {
    on_sub_script.move_to = 0xC00E;  // straight to the RTS
    EXPECT_EQ(call_sub(), CYC_RUN_RETURNED);
    EXPECT_EQ(on_sub_script.calls, 1);
    EXPECT_EQ(on_second_script.calls, 0);
    EXPECT_EQ(cyc_bus.ram[0x41], 0);
    EXPECT_EQ(stats(-1).handled, 0u);
}

TEST_F(HooksTest, pending_nmi_skips_the_site_until_its_handler_returns) {
    on_sub_script.result = 1;
    cyc_cpu.pc = SUB;
    cyc_cpu.s = 0xFD;  // as after the JSR at LOOP
    cyc_bus.ram[0x1FF] = uint8_t((LOOP + 2) >> 8);
    cyc_bus.ram[0x1FE] = uint8_t(LOOP + 2);
    cyc_cpu.nmi_pending = 1;
    EXPECT_FALSE(cyc_hooks_site_active(SUB));
    EXPECT_EQ(cyc_machine_run_until_return(AFTER, 0xFF), CYC_RUN_RETURNED);
    EXPECT_EQ(cyc_bus.ram[0x43], 1);  // the handler ran first
    EXPECT_EQ(on_sub_script.calls, 1);
    EXPECT_EQ(cyc_bus.ram[0x41], 0);
}

TEST_F(HooksTest, content_mismatch_is_counted_and_the_games_code_runs) {
    cyc_cpu.pc = AFTER;
    cyc_machine_run_until_return(LOOP, 0xFF);
    EXPECT_EQ(on_after_script.calls, 0);
    EXPECT_EQ(cyc_bus.ram[0x40], 1);
    EXPECT_EQ(stats(SITE_AFTER).mismatches, 1u);
    cyc_cpu.pc = AFTER;
    cyc_machine_run_until_return(LOOP, 0xFF);
    EXPECT_EQ(stats(SITE_AFTER).mismatches, 2u);
    EXPECT_EQ(stats(-1).mismatches, 2u);

    EXPECT_FALSE(cyc_hooks_site_content_ok(&hooks_test_sites[SITE_AFTER]));
    EXPECT_TRUE(cyc_hooks_site_content_ok(&hooks_test_sites[SITE_SUB]));
    EXPECT_TRUE(cyc_hooks_site_content_ok(&hooks_test_sites[SITE_OTHER]));  // no check
    EXPECT_FALSE(cyc_hooks_site_content_ok(&hooks_test_sites[SITE_TOO_LONG]));
    // Bytes that cannot be read without side effects fail the check.
    cyc_hook_site io = {"vtr.test.io", 0x2000, 1, 0, 0};
    EXPECT_FALSE(cyc_hooks_site_content_ok(&io));
}

TEST_F(HooksTest, site_without_a_name_serves_the_plugin_at_its_pc) {
    on_other_script.result = 1;
    cyc_cpu.pc = OTHER;
    cyc_cpu.s = 0xFD;
    cyc_bus.ram[0x1FF] = 0x12;
    cyc_bus.ram[0x1FE] = 0x33;
    cyc_hooks_dispatch(OTHER);
    EXPECT_EQ(on_other_script.calls, 1);
    EXPECT_EQ(cyc_cpu.pc, 0x1234);
    EXPECT_EQ(cyc_cpu.s, 0xFF);
}

TEST_F(HooksTest, frame_events_carry_calls_and_saturated_handled_counts) {
    on_sub_script.result = 1;
    for (int i = 0; i < 70000; i++) {
        cyc_cpu.pc = SUB;
        cyc_cpu.s = 0xFD;
        cyc_hooks_dispatch(SUB);
    }
    on_sub_script.result = 0;
    cyc_cpu.pc = SUB;
    cyc_hooks_dispatch(SUB);  // declined by both: one more call for each
    uint64_t before = cyc_ring_count();
    cyc_hooks_flush_stats();
    ASSERT_EQ(cyc_ring_count(), before + 2);
    const cyc_ring_entry &sub = cyc_event_ring.entries[before];
    EXPECT_EQ(sub.kind, CYC_EV_MOD_HOOK);
    EXPECT_EQ(sub.a, SUB);
    EXPECT_EQ(sub.b, uint32_t(SITE_SUB) + 65535u * 65536u);
    EXPECT_EQ(sub.last, 70001u);
    const cyc_ring_entry &second = cyc_event_ring.entries[before + 1];
    EXPECT_EQ(second.a, SUB);
    EXPECT_EQ(second.b, uint32_t(SITE_SUB_SECOND));
    EXPECT_EQ(second.last, 1u);
    // The frame counters start again; the totals stay.
    cyc_hooks_flush_stats();
    EXPECT_EQ(cyc_ring_count(), before + 2);
    EXPECT_EQ(stats(SITE_SUB).calls, 70001u);
    EXPECT_EQ(stats(SITE_SUB).handled, 70000u);
}

TEST_F(HooksTest, hooks_are_active_only_with_an_enabled_plugin_and_outside_isolated_calls) {
    cyc_hook_declined_pc = SUB;
    cyc_hooks_set_isolated(true);
    EXPECT_EQ(cyc_hooks_enabled, 0);
    EXPECT_EQ(cyc_hook_declined_pc, -1);
    cyc_hooks_set_isolated(false);
    EXPECT_EQ(cyc_hooks_enabled, 1);
    for (const char *name : all_plugins) cyc_hooks_enable(name, 0);
    EXPECT_EQ(cyc_hooks_enabled, 0);
    // With hooks off the run loop does no site test: the subroutine just runs.
    EXPECT_EQ(call_sub(), CYC_RUN_RETURNED);
    EXPECT_EQ(cyc_bus.ram[0x41], 1);
    EXPECT_EQ(on_sub_script.calls, 0);
    cyc_hooks_enable("vtr.test.after", 1);
    EXPECT_EQ(cyc_hooks_enabled, 1);
    // Every declared PC is a site, with plug-ins enabled or not.
    EXPECT_TRUE(cyc_hooks_site_active(SUB));
    EXPECT_FALSE(cyc_hooks_site_active(LOOP));
}

TEST_F(HooksTest, translated_code_leaves_at_the_site_and_runs_it_once_after_a_decline) {
    install_translation();
    cyc_cpu.pc = LOOP;
    // The JSR completes inside the function, which then exits at the site.
    cyc_machine_step();
    EXPECT_EQ(cyc_cpu.pc, SUB);
    EXPECT_EQ(cyc_cpu.s, 0xFD);
    EXPECT_EQ(cyc_hook_exit_flag, 1);
    EXPECT_EQ(cyc_bus.ram[0x41], 0);
    EXPECT_EQ(on_sub_script.calls, 0);
    cyc_hook_declined_pc = -1;  // as the run loop does after every step

    // The run loop: plug-ins decline, the site is marked, the function runs
    // the INC once and returns at the RTS.
    EXPECT_EQ(cyc_machine_run_until_return(AFTER, 0xFF), CYC_RUN_RETURNED);
    EXPECT_EQ(cyc_hook_exit_flag, 0);
    EXPECT_EQ(on_sub_script.calls, 1);
    EXPECT_EQ(cyc_bus.ram[0x41], 1);
    EXPECT_EQ(cyc_hook_declined_pc, -1);
    EXPECT_EQ(native_calls.size(), 2u);
    EXPECT_EQ(native_calls[1].pc, SUB);

    // Handled: the plug-in's RTS takes the place of the subroutine.
    on_sub_script.result = 1;
    native_calls.clear();
    EXPECT_EQ(call_sub(), CYC_RUN_RETURNED);
    EXPECT_EQ(on_sub_script.calls, 2);
    EXPECT_EQ(cyc_bus.ram[0x41], 1);
    EXPECT_EQ(native_calls.size(), 1u);
}

}  // namespace
