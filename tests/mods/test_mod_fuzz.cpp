// Seeded mutation run over the manifest and state readers: a fixed number of
// deterministic mutations of valid inputs, each checked by mod_fuzz_text.
#include "mod_fixture.h"
#include "mod_fuzz.h"

#include <gtest/gtest.h>

namespace {

// The state must start non-zero, because shifts and xors turn zero into zero again. next() drops
// the low 11 bits of the state and keeps the 32 above them.
struct xorshift {
    uint64_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (uint32_t)(s >> 11);
    }
    // Answers 0 for an empty range instead of dividing by zero; otherwise the result lies in 0 to
    // n - 1.
    size_t below(size_t n) { return n ? next() % n : 0; }
};

// The last entry reads as an empty C string, which mutate turns into a single NUL byte.
const char *const TOKENS[] = {"[[", "]]", "\"", "\\", "=", "#", "\n", "\r\n", ",", "[", "]",
                              "feature", "option", "option.choice", "plugin", "external_rom",
                              "hd_pack", "target", "package", "resource", "[feature.values]",
                              "true", "false", "-", "9223372036854775808", "/", "..", "\\n",
                              "id", "version", "when_option", "requires", "default", "\t", "\0"};

// Applies one to four edits, each to the result of the one before, so a mutant can be damaged in
// several places.
std::string mutate(const std::string &seed, xorshift &rng) {
    std::string s = seed;
    int steps = 1 + (int)rng.below(4);
    for (int i = 0; i < steps; i++) {
        // The position may equal the size, which insert and erase both accept as the end of the
        // text.
        size_t at = rng.below(s.size() + 1);
        switch (rng.below(5)) {
        case 0:
            if (!s.empty()) s[rng.below(s.size())] ^= (char)(1u << rng.below(8));
            break;
        case 1: {
            const char *t = TOKENS[rng.below(sizeof TOKENS / sizeof *TOKENS)];
            s.insert(at, *t ? std::string(t) : std::string(1, '\0'));
            break;
        }
        case 2: s.erase(at, rng.below(16)); break;
        case 3: {  // repeat a line somewhere else
            // The copy starts at the newline before the position, so it brings its own line break.
            // In "a\nbc\nd" with position 3, b is 1 and e is 4, and the copied text is "\nbc".
            size_t b = s.rfind('\n', at == 0 ? 0 : at - 1);
            b = b == std::string::npos ? 0 : b;
            size_t e = s.find('\n', at);
            std::string line = s.substr(b, (e == std::string::npos ? s.size() : e) - b);
            s.insert(rng.below(s.size() + 1), line);
            break;
        }
        default: s.insert(at, 1, (char)rng.below(256)); break;
        }
    }
    return s;
}

std::vector<std::string> seeds() {
    std::string rich = mod_manifest(
        "pkg", "1.0",
        mod_feature_section("feat", "exclusive_groups = [\"g\"]\nrequires = [\"pkg/other\"]\n") +
            "[[option]]\nfeature = \"feat\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\n"
            "default = \"a\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n"
            "[[option]]\nfeature = \"feat\"\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmax = 9\n"
            "default = 3\nstep = 3\n"
            "[[plugin]]\nfeature = \"feat\"\nid = \"p.one\"\nwhen_option = \"mode\"\nwhen_value = \"a\"\n"
            "[[external_rom]]\nfeature = \"feat\"\nid = \"r\"\nlabel = \"R\"\nidentity = \"I\"\n"
            "format = \"nes\"\nsize = 16\nnormalized_sha1 = [\"" + std::string(40, 'a') + "\"]\n"
            "[[hd_pack]]\nfeature = \"feat\"\ndirectory = \"hd\"\npatch = \"p.ips\"\n"
            "patched_rom_crc32 = \"00000000\"\n" +
            mod_feature_section("other"));
    mod_state_map states;
    states["pkg"].version = "1.0";
    states["pkg"].features["feat"].enabled = true;
    // The quotes and the hash here, and the tab in the path below, put characters into the state
    // seed that plain ids never hold.
    states["pkg"].features["feat"].values["mode"] = "a \"quoted\" # not a comment";
    states["pkg"].resources["r"] = "/roms/owner\tfile.nes";
    return {rich, mod_manifest("p", "1", mod_feature_section("f")), mod_state_text(states)};
}

}  // namespace

TEST(ModTextFuzz, seeded_mutations_keep_the_readers_sound) {
    // The fixed start value gives the same inputs on each run. One generator serves the seeds in
    // turn, so changing per_seed or an early seed also changes the mutants of later ones.
    xorshift rng{0x9e3779b97f4a7c15ull};
    const int per_seed = 12000;
    for (const std::string &seed : seeds()) {
        mod_fuzz_text((const uint8_t *)seed.data(), seed.size());
        for (int i = 0; i < per_seed; i++) {
            std::string input = mutate(seed, rng);
            mod_fuzz_text((const uint8_t *)input.data(), input.size());
        }
    }
    SUCCEED();
}

// The explicit lengths 24 and 12 keep the zero bytes that would otherwise end the strings. The
// first patch writes two bytes at 0x10, then a run of three 0xcc bytes at 0x12; a size of zero
// marks the run.
TEST(ModIpsFuzz, seeded_mutations_never_write_outside_the_image) {
    xorshift rng{0x2545f4914f6cdd1dull};
    // Selector byte, then a patch: a data record, a run record, EOF and a length.
    const std::string seeds[] = {
        std::string("\x0b" "PATCH\x00\x00\x10\x00\x02\xaa\xbb\x00\x00\x12\x00\x00\x00\x03\xcc" "EOF", 24),
        std::string("\x0a" "PATCH" "EOF\x00\x00\x2e", 12),
    };
    for (const std::string &seed : seeds) {
        for (int i = 0; i < 20000; i++) {
            std::string input = mutate(seed, rng);
            mod_fuzz_ips((const uint8_t *)input.data(), input.size());
        }
    }
    SUCCEED();
}
