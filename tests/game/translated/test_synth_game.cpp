// The game-shaped test ROM (synth_game.s), translated by its plan
// (synth_game.plan): the whole program runs translated exactly as on the
// interpreter, with and without hook plug-ins and a RAM-read hook, and the
// hook exits behave as the run loop needs them to: a declined site runs on
// re-entry, a handled one returns through the simulated RTS, a loop-head site
// exits on every turn, a JSR into a site exits with the JSR complete, an NMI
// pending at a site is taken first and the site exits after its RTI, and a
// page that translates a site's PC with other bytes has no exit there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "driver/build_info.h"
#include "driver/hooks.h"
#include "whole_rom.h"

namespace {

const int frames = 24;

// ---- Plug-ins at every declared site ---------------------------------------

// What a plug-in saw when the run loop called it.
struct site_call {
    uint16_t pc;
    uint8_t s;
    uint16_t stacked;  // the word on top of the stack (a return address - 1)
    uint16_t deep;     // the word 4 bytes down: an interrupted PC under 3 pushed registers
    uint64_t cycles;
    int page;  // PRG page mapped at the site
    bool operator==(const site_call &) const = default;
};

std::vector<site_call> calls;
std::set<uint16_t> handled_pcs;  // plug-ins at these PCs handle their site

int plugin(uint32_t pc) {
    const uint8_t *ram = cyc_machine_ram();
    const uint8_t s = cyc_cpu.s;
    auto word = [ram, s](int k) {
        return uint16_t(ram[0x100 | uint8_t(s + k)] | ram[0x100 | uint8_t(s + k + 1)] << 8);
    };
    calls.push_back(
        {uint16_t(pc), s, word(1), word(5), cyc_machine_cycles(), cyc_bus_prg_page(uint16_t(pc))});
    return handled_pcs.count(uint16_t(pc)) ? 1 : 0;
}

// Registers a plug-in for every site of the build record, once.
void register_plugins() {
    static bool done = false;
    if (done) return;
    done = true;
    for (uint32_t i = 0; i < cyc_build_info.hook_site_count; i++) {
        const cyc_hook_site &s = cyc_build_info.hook_sites[i];
        ASSERT_EQ(cyc_hooks_register(s.name, s.pc, plugin), 1) << s.name;
    }
    ASSERT_TRUE(cyc_hooks_build());
}

void enable_plugins(bool on) {
    for (uint32_t i = 0; i < cyc_build_info.hook_site_count; i++)
        cyc_hooks_enable(cyc_build_info.hook_sites[i].name, on);
}

int site_index(const char *name) {
    for (uint32_t i = 0; i < cyc_build_info.hook_site_count; i++)
        if (strcmp(cyc_build_info.hook_sites[i].name, name) == 0) return int(i);
    return -1;
}

uint64_t mismatches(const char *name) {
    cyc_hook_stats st;
    cyc_hooks_stats(site_index(name), &st);
    return st.mismatches;
}

// ---- Runs ------------------------------------------------------------------

struct synth_run {
    whole_rom_run run;
    std::vector<site_call> calls;
    uint64_t created_mismatches;  // of vtr.shadn.created ($81F0)
};

// hooks: every plug-in enabled; `only`, when not empty: those alone.
synth_run run_synth(whole_rom_mode mode, bool hooks, int n = frames,
                    const std::vector<const char *> &only = {}) {
    register_plugins();
    enable_plugins(hooks && only.empty());
    for (const char *name : only) cyc_hooks_enable(name, 1);
    calls.clear();
    const uint64_t before = mismatches("vtr.shadn.created");
    whole_rom_options o;
    o.frames = n;
    // Every fourth frame the player is hurt, back on its feet and arrives
    // (the sites of the controls hooks).
    o.after_frame = [](int frame) {
        if (frame % 4 == 1) cyc_machine_ram()[0x50] = 7;
    };
    synth_run r;
    std::string why;
    EXPECT_TRUE(whole_rom_run_image(SYNTH_GAME_ROM, mode, o, &r.run, &why)) << why;
    EXPECT_EQ(cyc_hooks_enabled, hooks || !only.empty() ? 1 : 0);
    r.calls = calls;
    r.created_mismatches = mismatches("vtr.shadn.created") - before;
    enable_plugins(false);
    handled_pcs.clear();
    return r;
}

size_t count_pc(const std::vector<site_call> &v, uint16_t pc) {
    return size_t(
        std::count_if(v.begin(), v.end(), [pc](const site_call &c) { return c.pc == pc; }));
}

class SynthGame : public ::testing::Test {
protected:
    void TearDown() override {
        enable_plugins(false);
        handled_pcs.clear();
        cyc_cpu_read_hook = nullptr;
    }
};

// ---- The tests ---------------------------------------------------------------

TEST_F(SynthGame, the_program_runs_translated_as_on_the_interpreter) {
    const synth_run interpreted = run_synth(WHOLE_ROM_INTERPRETED, false);
    const synth_run translated = run_synth(WHOLE_ROM_TRANSLATED, false);
    const synth_run batched = run_synth(WHOLE_ROM_BATCHED, false);
    const synth_run interpreted_batched = run_synth(WHOLE_ROM_INTERPRETED_BATCHED, false);
    whole_rom_expect_same(interpreted.run, translated.run, "synth_game");
    whole_rom_expect_same(interpreted.run, batched.run, "synth_game");
    whole_rom_expect_same(interpreted.run, interpreted_batched.run, "synth_game");
    const uint64_t cycles = interpreted.run.frames.back().cycles;
    EXPECT_GT(translated.run.native_cycles * 10, cycles * 9) << "mostly translated code";
    // The main loop ran once a frame from the third on: one NMI, two MMC3
    // scanline IRQs and one BRK a frame; the straddling AND did its work.
    const uint8_t *ram = cyc_machine_ram();
    EXPECT_EQ(ram[0x10], frames - 3);
    EXPECT_EQ(ram[0x16], 2 * (frames - 3));
    EXPECT_EQ(ram[0x17], frames - 3);
    EXPECT_EQ(ram[0x22], 0x03);  // LDA #$F7 / AND #$03 across $CFFF/$D000
}

TEST_F(SynthGame, declining_plugins_at_every_site_change_nothing_but_the_visits) {
    const synth_run plain = run_synth(WHOLE_ROM_TRANSLATED, false);
    const synth_run interpreted = run_synth(WHOLE_ROM_INTERPRETED, true);
    const synth_run translated = run_synth(WHOLE_ROM_TRANSLATED, true);
    const synth_run batched = run_synth(WHOLE_ROM_BATCHED, true);
    const synth_run interpreted_batched = run_synth(WHOLE_ROM_INTERPRETED_BATCHED, true);
    // Each exit is one visit of the run loop and costs no cycle: the machine
    // is the one that ran without hooks, and every declined site ran its own
    // instruction on re-entry.
    whole_rom_expect_same(plain.run, interpreted.run, "hooks on, interpreted");
    whole_rom_expect_same(plain.run, translated.run, "hooks on, translated");
    whole_rom_expect_same(plain.run, batched.run, "hooks on, batched");
    whole_rom_expect_same(plain.run, interpreted_batched.run, "hooks on, interpreted and batched");
    // The plug-ins saw the same calls at the same cycles either way.
    ASSERT_FALSE(translated.calls.empty());
    EXPECT_TRUE(translated.calls == interpreted.calls);
    EXPECT_TRUE(batched.calls == interpreted.calls);
    EXPECT_TRUE(interpreted_batched.calls == interpreted.calls);
    EXPECT_GT(count_pc(translated.calls, 0xE482), 0u);  // two sites at one PC
    // The game's 78 sites are declared, each reached in both forms, and the
    // translated code meets none with other bytes than it declares.
    ASSERT_EQ(cyc_build_info.hook_site_count, 78u);
    for (uint32_t i = 0; i < cyc_build_info.hook_site_count; i++) {
        const cyc_hook_site &site = cyc_build_info.hook_sites[i];
        EXPECT_GT(count_pc(translated.calls, site.pc), 0u) << site.name;
        EXPECT_GT(count_pc(interpreted.calls, site.pc), 0u) << site.name;
    }
    const synth_run again = run_synth(WHOLE_ROM_TRANSLATED, true);
    cyc_hook_stats before, after;
    cyc_hooks_stats(-1, &before);
    run_synth(WHOLE_ROM_TRANSLATED, true);
    cyc_hooks_stats(-1, &after);
    EXPECT_EQ(after.mismatches, before.mismatches);
    EXPECT_GT(after.calls, before.calls);
    EXPECT_TRUE(again.calls == translated.calls);
}

TEST_F(SynthGame, a_loop_head_site_exits_on_every_turn) {
    // Two plug-ins enabled: every other site still exits and is declined by
    // the run loop, its instruction running on re-entry.
    const std::vector<const char *> only = {"vtr.menu.form-loop", "vtr.player.inventory"};
    const synth_run r = run_synth(WHOLE_ROM_TRANSLATED, false, frames, only);
    const synth_run interpreted = run_synth(WHOLE_ROM_INTERPRETED, false, frames, only);
    // form_loop: four turns around $9391 every frame.
    const size_t turns = count_pc(r.calls, 0x9391);
    const size_t entries = count_pc(r.calls, 0x924D);  // called once a frame, just before
    ASSERT_GT(entries, 10u);
    EXPECT_EQ(turns, 4 * entries);
    EXPECT_EQ(r.calls.size(), turns + entries);
    EXPECT_TRUE(r.calls == interpreted.calls);
    whole_rom_expect_same(interpreted.run, r.run, "two plug-ins");
}

TEST_F(SynthGame, a_jsr_into_a_site_exits_with_the_jsr_complete) {
    const synth_run translated = run_synth(WHOLE_ROM_TRANSLATED, true);
    const synth_run interpreted = run_synth(WHOLE_ROM_INTERPRETED, true);
    // vtr.wide.authored at $81A7, by the JSRs at $8151 and $8185 of the same
    // function: the return address is pushed, S is two lower, and the cycle
    // count is the interpreter's after the JSR.
    std::vector<site_call> at_site;
    for (const site_call &c : translated.calls)
        if (c.pc == 0x81A7) at_site.push_back(c);
    ASSERT_EQ(at_site.size() % 2, 0u);
    ASSERT_FALSE(at_site.empty());
    for (size_t i = 0; i < at_site.size(); i++)
        EXPECT_EQ(at_site[i].stacked, i % 2 ? 0x8187 : 0x8153) << i;
    EXPECT_TRUE(translated.calls == interpreted.calls);
}

TEST_F(SynthGame, a_handled_site_returns_through_the_simulated_rts) {
    handled_pcs = {0x81A7};
    const synth_run interpreted = run_synth(WHOLE_ROM_INTERPRETED, true);
    const uint8_t counted_interpreted = cyc_machine_ram()[0x24];
    handled_pcs = {0x81A7};
    const synth_run translated = run_synth(WHOLE_ROM_TRANSLATED, true);
    whole_rom_expect_same(interpreted.run, translated.run, "vtr.wide.authored handled");
    EXPECT_TRUE(translated.calls == interpreted.calls);
    // The subroutine at the site never ran: it counts in $24.
    EXPECT_EQ(cyc_machine_ram()[0x24], counted_interpreted);
    const synth_run declined = run_synth(WHOLE_ROM_TRANSLATED, true);
    EXPECT_NE(cyc_machine_ram()[0x24], counted_interpreted);
    EXPECT_NE(declined.run.frames.back().memory, translated.run.frames.back().memory);
}

TEST_F(SynthGame, an_nmi_at_a_site_is_taken_first_and_the_site_exits_after_its_rti) {
    const synth_run translated = run_synth(WHOLE_ROM_TRANSLATED, true, 40);
    const synth_run interpreted = run_synth(WHOLE_ROM_INTERPRETED, true, 40);
    EXPECT_TRUE(translated.calls == interpreted.calls);
    // At vtr.view.dma ($C02E) the NMI handler has pushed A, X and Y over the
    // interrupt's P and PC. Where that PC is the wait loop's site ($C5F6),
    // the NMI was pending on arrival there: it was taken before any exit
    // (the visit before is the loop's previous turn, with the stack as it
    // is now less the six bytes), and the site exits once the RTI is back.
    int at_site = 0;
    const std::vector<site_call> &v = translated.calls;
    for (size_t i = 1; i + 1 < v.size(); i++) {
        if (v[i].pc != 0xC02E || v[i].deep != 0xC5F6) continue;
        at_site++;
        EXPECT_EQ(v[i - 1].pc, 0xC5F6);
        EXPECT_EQ(uint8_t(v[i - 1].s - 6), v[i].s);
        EXPECT_EQ(v[i + 1].pc, 0xC5F6);
        EXPECT_EQ(v[i + 1].s, v[i - 1].s);
        EXPECT_GT(v[i + 1].cycles, v[i].cycles);
    }
    EXPECT_GT(at_site, 0) << "no NMI arrived at the site in 40 frames";
}

TEST_F(SynthGame, pages_without_the_sites_bytes_have_no_exit) {
    const synth_run translated = run_synth(WHOLE_ROM_TRANSLATED, true);
    const synth_run interpreted = run_synth(WHOLE_ROM_INTERPRETED, true);
    // $81F0 runs in page 120 (another instruction) as well as in page 116
    // (vtr.shadn.created); $BE39 in page 123 as well as 119; $9A18 in page
    // 113 as well as 99. The plug-ins only ever see the owner page, and the
    // translated code of the other pages never stops at those PCs, where the
    // interpreter's run loop meets them and finds the bytes wrong.
    const std::pair<uint16_t, int> owners[] = {{0x81F0, 116}, {0xBE39, 119}, {0x9A18, 99}};
    for (const auto &[pc, page] : owners) {
        ASSERT_GT(count_pc(translated.calls, pc), 0u) << std::hex << pc;
        for (const site_call &c : translated.calls) {
            if (c.pc != pc) continue;
            EXPECT_EQ(c.page, page) << std::hex << pc;
        }
    }
    EXPECT_GT(interpreted.created_mismatches, 0u);
    EXPECT_EQ(translated.created_mismatches, 0u);
}

// ---- The RAM-read hook ---------------------------------------------------------

struct ram_read {
    uint16_t pc;
    uint32_t offset;
    uint8_t value;
    uint64_t cycles;
    bool operator==(const ram_read &) const = default;
};
std::vector<ram_read> ram_reads;

// Sees every load of CPU RAM with the machine up to date, and changes some.
uint8_t read_hook(uint16_t pc, uint32_t offset, uint8_t value) {
    ram_reads.push_back({pc, offset, value, cyc_bus.cycles});
    if (offset == 0x51) return uint8_t(value + 7);  // page 119's refill counter
    if (offset == 0x2E) return uint8_t(value ^ 1);  // page 112's dying counter
    return value;
}

TEST_F(SynthGame, the_ram_read_hook_sees_the_same_loads_in_every_form) {
    std::vector<ram_read> seen[3];
    whole_rom_run runs[3];
    const whole_rom_mode modes[3] = {WHOLE_ROM_INTERPRETED, WHOLE_ROM_TRANSLATED,
                                     WHOLE_ROM_BATCHED};
    for (int k = 0; k < 3; k++) {
        ram_reads.clear();
        whole_rom_options o;
        o.frames = frames;
        o.at_start = [] { cyc_cpu_read_hook = read_hook; };
        std::string why;
        ASSERT_TRUE(whole_rom_run_image(SYNTH_GAME_ROM, modes[k], o, &runs[k], &why)) << why;
        cyc_cpu_read_hook = nullptr;
        seen[k] = ram_reads;
    }
    whole_rom_expect_same(runs[0], runs[1], "RAM-read hook");
    whole_rom_expect_same(runs[0], runs[2], "RAM-read hook, batched");
    // The in-place steps at $BA4B, $BA53 (no address test) and the called
    // ones at $BA3F, $BA63: the same loads, the same values, and no cycle
    // left unapplied when the hook runs.
    EXPECT_TRUE(seen[1] == seen[0]);
    EXPECT_TRUE(seen[2] == seen[0]);
    for (uint16_t pc : {0xBA3F, 0xBA4B, 0xBA53, 0xBA63, 0xBA66, 0x8E62})
        EXPECT_TRUE(std::any_of(seen[1].begin(), seen[1].end(),
                                [pc](const ram_read &r) { return r.pc == pc; }))
            << std::hex << pc;
    // Loads of ROM ($BA6F) and of PRG RAM never reach it; every offset is
    // folded into $0000-$07FF.
    for (const ram_read &r : seen[1]) {
        EXPECT_NE(r.pc, 0xBA6F);
        EXPECT_LT(r.offset, 0x800u);
    }
}

}  // namespace
