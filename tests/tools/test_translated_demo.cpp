// The demo cartridge translated by its own plan runs natively exactly as it
// runs on the interpreter: same bus trace, registers, RAM and cycle count
// after a number of frames, with most of the cycles in translated code.
#include <gtest/gtest.h>

#include <string>

#include "driver/build_info.h"
#include "machine/native.h"
#include "machine/native/native_fixture.h"

TEST(TranslatedDemo, runs_natively_as_on_the_interpreter) {
    std::string why;
    ASSERT_TRUE(harness_load(DEMO_ROM, &why)) << why;
    char msg[256];
    ASSERT_TRUE(cyc_native_install_tables(&cyc_build_native_tables, msg, sizeof msg)) << msg;
    const native_run_outcome interpreted = native_run_frames(false, 20);
    const native_run_outcome native = native_run_frames(true, 20);
    EXPECT_EQ(interpreted.native_cycles, 0u);
    EXPECT_GT(native.native_cycles, native.cycles / 2);
    native_expect_same_run(native, interpreted);
    cyc_native_enabled = 1;
    EXPECT_TRUE(cyc_native_install_tables(nullptr, msg, sizeof msg));
}
