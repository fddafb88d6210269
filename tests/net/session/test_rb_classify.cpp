// The misprediction classifier: NES rows, analog rows apart by small, middle
// and large steps, rest and snap positions, and the hooks.
#include <gtest/gtest.h>

#include "net/session/rollback/knet_rb_classify.h"

namespace {

// Checks the code the classifier gives to pairs of input rows, first from a table without hooks,
// then with hooks set and cleared between calls on the same rows, which shows which hook outranks
// which. Tick and presence are equal in every row built here, so only buttons, axes and the
// predicted flag can change a code.
knet_rb_row row(uint16_t buttons, int8_t x = 0, int8_t y = 0, uint8_t predicted = 0) {
    knet_rb_row r = {};
    r.tick = 7;
    r.buttons = buttons;
    r.axis_x = x;
    r.axis_y = y;
    r.predicted = predicted;
    r.present = 1;
    return r;
}

}  // namespace

TEST(RbClassify, codes_for_rows) {
    struct {
        const char *what;
        knet_rb_row p, a;
        // Chooses the rules: x 3 and y 1 apart gives 9 when this is 0, while 2 apart on both axes
        // gives 5 when it is 1.
        uint8_t analog;
        int code;
    } cases[] = {
        {"NES rows, equal", row(0x41), row(0x41), 0, 2},
        {"NES rows, one button", row(0x41), row(0x40), 0, 0},
        {"NES rows, predicted and equal", row(0x41, 0, 0, 1), row(0x41), 0, 2},
        {"stick back to rest while predicted deflected", row(0, 60, 0, 1), row(0, 0, 0), 0, 0},
        {"digital, small axis difference", row(1, 30, 30), row(1, 33, 31), 0, 9},
        {"digital, axis difference above the rest radius", row(1, 30, 30), row(1, 50, 30), 0, 0},
        {"analog, 2 apart", row(0, 40, 30), row(0, 42, 32), 1, 5},
        {"analog, 10 apart", row(0, 40, 30), row(0, 50, 40), 1, 6},
        {"analog, 20 apart", row(0, 30, 20), row(0, 50, 40), 1, 0},
        {"analog, other buttons", row(1, 40, 30), row(2, 40, 31), 1, 0},
        {"analog, at rest", row(0, 5, 5), row(0, 7, 7), 1, 0},
        {"analog, on the snap value", row(0, 85, 30), row(0, 83, 30), 1, 0},
        {"analog, opposite directions", row(0, 40, 30), row(0, 40, -30), 1, 0},
        {"analog, one at full deflection", row(0, 57, 30), row(0, 55, 30), 1, 0},
        {"analog, predicted and flagged without a hook", row(0, 40, 30, 1), row(0, 42, 31), 1, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(knet_input_classify(&c.p, &c.a, c.analog, nullptr, nullptr), c.code) << c.what;
}

TEST(RbClassify, hooks_decide_where_they_are_asked) {
    knet_classify_hooks h = {};
    h.exact = [](void *, const knet_rb_row *, const knet_rb_row *) { return true; };
    h.same_buttons = [](void *, const knet_rb_row *, const knet_rb_row *) { return true; };
    h.flagged = [](void *, const knet_rb_row *, const knet_rb_row *) { return true; };
    knet_rb_row p = row(3, 40, 30, 1), same = row(3, 40, 30), near = row(3, 42, 31);
    EXPECT_EQ(knet_input_classify(&p, &same, 1, nullptr, &h), 1);
    // The exact hook returns true for any pair, yet this one gets 3 and not 1: that hook settles
    // only rows that are equal.
    EXPECT_EQ(knet_input_classify(&p, &near, 1, nullptr, &h), 3);
    h.same_buttons = nullptr;
    // With same_buttons gone the flagged hook decides; a similar predicted pair gets 0 in the
    // table, where no hook is given.
    EXPECT_EQ(knet_input_classify(&p, &near, 1, nullptr, &h), 7);
    h.veto = [](void *, const knet_rb_row *, const knet_rb_row *) { return true; };
    EXPECT_EQ(knet_input_classify(&p, &near, 1, nullptr, &h), 0);
    h.analog = [](void *, int32_t, int32_t, int32_t, uint8_t) { return true; };
    // The veto is still set, so this also checks that a true answer from the analog hook wins over
    // it.
    EXPECT_EQ(knet_input_classify(&p, &near, 1, nullptr, &h), 4);
    int32_t t[KNET_CLASSIFY_TOLERANCES];
    knet_input_tolerances(t);
    EXPECT_EQ(t[10], 85);
    t[2] = 0;  // no fine tolerance: 2 apart is coarse
    knet_rb_row q = row(0, 40, 30), r2 = row(0, 42, 32);
    // The same pair gets 5 in the table, where no tolerances are passed; only the zeroed entry
    // makes the difference.
    EXPECT_EQ(knet_input_classify(&q, &r2, 1, t, nullptr), 6);
}
