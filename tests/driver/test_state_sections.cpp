// Save-state sections and the host section: registration rules, the "MOD "
// chunks they save and load, the validators that can refuse a state, and
// the host chunk. Sections are never unregistered, so these tests have a
// process of their own and build on one another in order.
#include <gtest/gtest.h>

#include <string>

#include "state_chunks.h"
#include "state_fixture.h"

namespace {

const std::vector<uint8_t> idle_loop = {0x4C, 0x00, 0x80};  // JMP $8000

// A section with one byte of state, the last payload it loaded, and
// switches for the failures.
struct fake_section {
    uint8_t value = 0;
    int loads = 0;
    int last_length = -2;
    bool present = false;
    int save_result = 5;  // bytes saved; -1, or the whole capacity
    bool refuse = false;  // the validator says no
    bool load_fails = false;
};
fake_section alpha, beta;

int save_into(fake_section &f, uint8_t *dst, int capacity) {
    if (f.save_result < 0) return -1;
    const int n = f.save_result > capacity ? capacity : f.save_result;
    memset(dst, f.value, (size_t)n);
    return n;
}
bool load_from(fake_section &f, const uint8_t *payload, int length) {
    f.loads++;
    f.last_length = length;
    f.present = payload != nullptr;
    if (payload && length > 0) f.value = payload[0];
    return !f.load_fails;
}

int alpha_save(uint8_t *d, int c) { return save_into(alpha, d, c); }
bool alpha_load(const uint8_t *p, int n) { return load_from(alpha, p, n); }
bool alpha_validate(const uint8_t *, int) { return !alpha.refuse; }
int beta_save(uint8_t *d, int c) { return save_into(beta, d, c); }
bool beta_load(const uint8_t *p, int n) { return load_from(beta, p, n); }
int other_save(uint8_t *, int) { return 0; }
bool other_load(const uint8_t *, int) { return true; }

std::string save_message() {
    uint8_t *data = nullptr;
    size_t length = 0;
    char message[256] = "";
    const bool ok = cyc_state_save_buffer(&data, &length, message, sizeof message);
    free(data);
    return ok ? "" : message;
}

std::string load_message(const std::vector<uint8_t> &state) {
    char message[256] = "";
    return cyc_state_load_buffer(state.data(), state.size(), message, sizeof message) ? "" : message;
}

TEST(StateSections, registration_rules) {
    EXPECT_EQ(cyc_state_register_section(nullptr, alpha_save, alpha_load), 0);
    EXPECT_EQ(cyc_state_register_section("", alpha_save, alpha_load), 0);
    EXPECT_EQ(cyc_state_register_section(std::string(64, 'n').c_str(), alpha_save, alpha_load), 0);
    EXPECT_EQ(cyc_state_register_section("alpha", nullptr, alpha_load), 0);
    EXPECT_EQ(cyc_state_register_section("alpha", alpha_save, nullptr), 0);
    EXPECT_EQ(cyc_state_section_count(), 0);

    EXPECT_EQ(cyc_state_register_section(std::string(63, 'a').c_str(), other_save, other_load), 1);
    EXPECT_EQ(cyc_state_register_section("alpha", other_save, other_load), 1);
    EXPECT_EQ(cyc_state_set_validator("alpha", alpha_validate), 1);
    EXPECT_EQ(cyc_state_set_validator("nobody", alpha_validate), 0);
    EXPECT_EQ(cyc_state_set_validator("alpha", nullptr), 0);
    // A known name takes the new functions and keeps its validator and slot.
    EXPECT_EQ(cyc_state_register_section("alpha", alpha_save, alpha_load), 1);
    EXPECT_EQ(cyc_state_register_section("beta", beta_save, beta_load), 1);
    EXPECT_EQ(cyc_state_section_count(), 3);
    EXPECT_STREQ(cyc_state_section_name(1), "alpha");
    EXPECT_EQ(cyc_state_section_saver(1), alpha_save);
    EXPECT_EQ(cyc_state_section_validator(1), alpha_validate);
    EXPECT_EQ(cyc_state_section_validator(2), nullptr);
    EXPECT_EQ(cyc_state_section_loader("beta"), beta_load);
    EXPECT_EQ(cyc_state_section_loader("nobody"), nullptr);
    EXPECT_EQ(cyc_state_section_loader(nullptr), nullptr);
    EXPECT_EQ(cyc_state_section_name(3), nullptr);
    EXPECT_EQ(cyc_state_section_name(-1), nullptr);
    EXPECT_EQ(cyc_state_section_saver(3), nullptr);
    // A section switched off goes; the ones after it move up in order.
    EXPECT_EQ(cyc_state_register_section("gamma", other_save, other_load), 1);
    EXPECT_EQ(cyc_state_register_section("delta", beta_save, beta_load), 1);
    EXPECT_EQ(cyc_state_unregister_section("gamma"), 1);
    EXPECT_EQ(cyc_state_unregister_section("gamma"), 0);
    EXPECT_EQ(cyc_state_unregister_section(nullptr), 0);
    EXPECT_STREQ(cyc_state_section_name(3), "delta");
    EXPECT_EQ(cyc_state_section_saver(3), beta_save);
    EXPECT_EQ(cyc_state_unregister_section("delta"), 1);
    EXPECT_EQ(cyc_state_section_count(), 3);
    EXPECT_STREQ(cyc_state_section_name(2), "beta");
}

TEST(StateSections, sections_travel_in_mod_chunks_and_validators_can_refuse) {
    ASSERT_TRUE(state_boot(state_nrom_image(idle_loop), 0));
    state_run(1);
    alpha.value = 0x11;
    beta.value = 0x22;
    const std::vector<uint8_t> state = state_save();
    state_parts p = state_parts::split(state);
    int mods = 0;
    for (const state_chunk_copy &c : p.chunks)
        if (c.tag == "MOD ") mods++;
    EXPECT_EQ(mods, 3);
    EXPECT_EQ(state.size(), 392148u + 3 * (8 + 64) + 2 * 5);

    alpha.value = beta.value = 0;
    EXPECT_EQ(load_message(state), "");
    EXPECT_EQ(alpha.value, 0x11);
    EXPECT_EQ(beta.value, 0x22);
    EXPECT_EQ(alpha.last_length, 5);

    // Two chunks of one name: which one counts would be a guess, and the
    // state is refused with nothing loaded.
    state_parts twice = p;
    twice.add("MOD ", state_mod_payload("alpha", {0x33, 0x33}));
    alpha.value = 0x44;
    EXPECT_EQ(load_message(twice.join()), "save state holds a chunk twice");
    EXPECT_EQ(alpha.value, 0x44);
    EXPECT_EQ(alpha.last_length, 5);

    // A section without a chunk is told so with no payload.
    state_parts q = p;
    for (size_t i = 0; i < q.chunks.size(); i++) {
        if (q.chunks[i].tag == "MOD " && memcmp(q.chunks[i].payload.data(), "alpha", 6) == 0)
            q.chunks[i] = {"MOD ", state_mod_payload("alpha", {0x33, 0x33})};
        if (q.chunks[i].tag == "MOD " && memcmp(q.chunks[i].payload.data(), "beta", 5) == 0)
            q.chunks.erase(q.chunks.begin() + (long)i--);
    }
    EXPECT_EQ(load_message(q.join()), "");
    EXPECT_EQ(alpha.value, 0x33);
    EXPECT_EQ(alpha.last_length, 2);
    EXPECT_FALSE(beta.present);
    EXPECT_EQ(beta.last_length, 0);

    // A validator's refusal: nothing loaded, nothing counted.
    const uint32_t loads = cyc_state_load_count;
    const int alpha_loads = alpha.loads, beta_loads = beta.loads;
    alpha.refuse = true;
    EXPECT_EQ(load_message(state), "mod state 'alpha' is incompatible; nothing loaded");
    EXPECT_EQ(cyc_state_load_count, loads);
    EXPECT_EQ(alpha.loads, alpha_loads);
    EXPECT_EQ(beta.loads, beta_loads);
    alpha.refuse = false;

    // A load that returns false is reported and the state still loads.
    beta.load_fails = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_message(state), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[cyc state] mod 'beta' did not take its state\n");
    EXPECT_EQ(cyc_state_load_count, loads + 1);
    beta.load_fails = false;
}

TEST(StateSections, a_section_that_does_not_fit_fails_the_save_and_a_full_one_fits) {
    ASSERT_TRUE(state_boot(state_nrom_image(idle_loop), 0));
    beta.save_result = -1;
    EXPECT_EQ(save_message(), "mod state 'beta' does not fit; nothing saved");
    beta.save_result = 1024 * 1024;
    const std::vector<uint8_t> state = state_save();
    EXPECT_EQ(state.size(), 392148u + 3 * (8 + 64) + 5 + 1024 * 1024);
    EXPECT_EQ(load_message(state), "");
    EXPECT_EQ(beta.last_length, 1024 * 1024);
    beta.save_result = 5;
}

// The host chunk: present exactly when a host section is set.
size_t host_save(uint8_t *dst, size_t capacity) {
    static const uint8_t bytes[40] = {'D', 'C', 'T', 'L', 7};
    if (dst && capacity >= sizeof bytes) memcpy(dst, bytes, sizeof bytes);
    return sizeof bytes;
}
int host_applied = 0;
bool host_load(const uint8_t *payload, size_t length, bool apply) {
    if (length != 40 || memcmp(payload, "DCTL", 4) != 0) return false;
    if (apply) host_applied++;
    return true;
}
size_t host_save_unsteady(uint8_t *dst, size_t capacity) {
    return dst ? host_save(dst, capacity) - 1 : 40;
}

TEST(StateSections, the_host_section_is_saved_checked_and_loaded) {
    ASSERT_TRUE(state_boot(state_nrom_image(idle_loop), 0));
    const std::vector<uint8_t> without = state_save();
    const cyc_state_host_section pair = {host_save, host_load};
    cyc_state_set_host_section(&pair);
    const std::vector<uint8_t> with = state_save();
    EXPECT_EQ(with.size(), without.size() + 48);
    EXPECT_EQ(load_message(without), "save state's host section does not match this host");
    EXPECT_EQ(load_message(with), "");
    EXPECT_EQ(host_applied, 1);
    state_parts p = state_parts::split(with);
    p.find("HOST")->payload[0] = 'X';
    EXPECT_EQ(load_message(p.join()), "save state's host section does not match this host");
    EXPECT_EQ(host_applied, 1);

    const cyc_state_host_section unsteady = {host_save_unsteady, host_load};
    cyc_state_set_host_section(&unsteady);
    EXPECT_EQ(save_message(), "host section failed");
    cyc_state_set_host_section(nullptr);
    EXPECT_EQ(load_message(with), "save state's host section does not match this host");
    EXPECT_EQ(load_message(without), "");
}

// A buffer kept between saves (as a match keeps one) holds stale bytes of
// the last, larger save: every chunk, the padding of the audio block, the
// name fields and a shortened section must still come out exactly as a
// fresh save writes them.
TEST(StateSections, a_kept_buffer_saves_the_same_bytes_as_a_fresh_one) {
    ASSERT_TRUE(state_boot(state_nrom_image(idle_loop), 0));
    state_run(2);
    const cyc_state_host_section pair = {host_save, host_load};
    cyc_state_set_host_section(&pair);
    cyc_state_buffer kept = {nullptr, 0, 0, false};
    char message[256] = "";
    for (int beta_size : {300, 5, 0}) {
        beta.save_result = beta_size;
        const std::vector<uint8_t> fresh = state_save();
        if (kept.data) memset(kept.data, 0xAA, kept.capacity);
        ASSERT_TRUE(cyc_state_save_into(&kept, message, sizeof message)) << message;
        ASSERT_EQ(kept.length, fresh.size()) << beta_size;
        EXPECT_EQ(memcmp(kept.data, fresh.data(), fresh.size()), 0) << beta_size;
    }
    const uint8_t *room = kept.data;
    ASSERT_TRUE(cyc_state_save_into(&kept, message, sizeof message));
    EXPECT_EQ(kept.data, room);  // nothing new was allocated
    free(kept.data);
    beta.save_result = 5;
    cyc_state_set_host_section(nullptr);
}

TEST(StateSections, a_thirty_third_section_is_refused) {
    for (int i = cyc_state_section_count(); i < 32; i++)
        EXPECT_EQ(cyc_state_register_section(("filler" + std::to_string(i)).c_str(), other_save, other_load), 1);
    EXPECT_EQ(cyc_state_register_section("one too many", other_save, other_load), 0);
    EXPECT_EQ(cyc_state_register_section("alpha", alpha_save, alpha_load), 1);  // known names still change
    EXPECT_EQ(cyc_state_section_count(), 32);
}

}  // namespace
