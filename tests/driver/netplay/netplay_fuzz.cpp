// The fuzz body behind test_netplay_fuzz and fuzz_netplay: a host session on
// 127.0.0.1 (made once) whose checks take the inputs.
#include "netplay_fuzz.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/netplay/netplay_internal.h"
#include "net/session/netplay.h"
#include "platform/digest.h"

namespace {

// The state shared by the inputs of a run: a scratch directory, this build's own 96-byte
// capability record and a boot packet that holds it.
struct fixture {
    bool ready = false;
    std::string dir;
    std::vector<uint8_t> caps, packet;
};

uint32_t get32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Stores the low byte first, as get32 reads it: 513 becomes 01 02 00 00. The four bytes must
// already exist in `p`.
void put32(std::vector<uint8_t> &p, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) p[at + i] = (uint8_t)(v >> (8 * i));
}

// Declared ahead because setup registers it with atexit, while its body calls setup to reach the
// fixture.
void clean_up();

fixture &setup() {
    static fixture f;
    if (f.ready) return f;
    // Registered after `f` was constructed, so at exit it runs before the destructor of `f` and
    // can still read the directory name.
    atexit(clean_up);
    char tmpl[] = "/tmp/tobrin-netfuzz-XXXXXX";
    // mkdtemp writes the chosen name into its argument, which is why the template is a local array
    // and not a literal.
    if (!mkdtemp(tmpl)) abort();
    f.dir = tmpl;
    std::string rom = f.dir + "/rom.nes";
    FILE *out = fopen(rom.c_str(), "wb");
    if (!out) abort();
    // The space ends the hex escape; without it the "f" of "fuzz" would be read as another hex
    // digit.
    fputs("NES\x1a fuzz", out);
    fclose(out);
    nes_netplay_settings s;
    nes_netplay_settings_default(&s);
    s.enabled = 1;
    // Port 0 lets the system choose a free port, so several runs can go side by side.
    strcpy(s.bind, "127.0.0.1:0");
    if (nes_netplay_start(&s, rom.c_str()) != 0) abort();
    f.caps.resize(96);
    nes_netplay_fill_capabilities(f.caps.data());
    // The text exists once the start has succeeded; the packet has to carry this very text.
    std::string text = nes_netplay_s.session_text;
    // A 448-byte header, the text and its terminating zero. The zero fill also leaves the save
    // memory length at offset 28 as 0.
    f.packet.assign(448 + text.size() + 1, 0);
    memcpy(f.packet.data(), "NESBOOT2", 8);
    put32(f.packet, 8, 2);
    put32(f.packet, 12, 2);
    put32(f.packet, 16, 3);
    put32(f.packet, 20, 1);
    // The length counts the terminating zero, while the digest below covers the text without it.
    put32(f.packet, 24, (uint32_t)text.size() + 1);
    sha256_digest((const uint8_t *)text.data(), text.size(), f.packet.data() + 32);
    memcpy(f.packet.data() + 64, f.caps.data(), 96);
    // The same record stands in for both seats, the host's at 64 and the guest's at 160.
    memcpy(f.packet.data() + 160, f.caps.data(), 96);
    memcpy(f.packet.data() + 448, text.data(), text.size());
    f.ready = true;
    return f;
}

void clean_up() {
    fixture &f = setup();
    nes_netplay_teardown();
    // The directory must be empty before rmdir. The input file may not exist, and its failed
    // unlink does not matter.
    for (const char *name : {"/rom.nes", "/input.txt"}) unlink((f.dir + name).c_str());
    rmdir(f.dir.c_str());
}

// Bytes of `data` laid over `base` from `at`; a length byte of the input may
// also cut or grow it.
std::vector<uint8_t> overlay(const std::vector<uint8_t> &base, const uint8_t *data, size_t size) {
    std::vector<uint8_t> out = base;
    // Too short for an offset and a length change, so the valid base goes through unchanged.
    if (size < 3) return out;
    // The offset may equal the base size, where nothing is laid over. With a 96-byte record, 96
    // stays 96 and 97 wraps to 0.
    size_t at = ((size_t)data[0] | (size_t)data[1] << 8) % (base.size() + 1);
    // Read as signed: 0xFF cuts one byte, 0x05 adds five zero bytes.
    int grow = (int8_t)data[2];
    data += 3, size -= 3;
    for (size_t i = 0; i < size && at + i < out.size(); i++) out[at + i] = data[i];
    // A cut that would leave no byte is skipped. The negative value wraps as size_t, and the
    // addition then shortens the vector.
    if (grow < 0 && (size_t)-grow < out.size()) out.resize(out.size() + (size_t)grow);
    if (grow > 0) out.resize(out.size() + (size_t)grow, 0);
    return out;
}

}  // namespace

bool netplay_fuzz_one(const uint8_t *data, size_t size) {
    fixture &f = setup();
    if (size == 0) return true;
    uint8_t pick = data[0] % 5;
    data++, size--;
    switch (pick) {
        case 0: {
            std::vector<uint8_t> p = overlay(f.packet, data, size);
            bool ok = nes_netplay_check_boot_packet(p.data(), p.size());
            // An accepted packet is exactly as long as its fields say.
            if (ok && p.size() != 448 + (size_t)get32(p.data() + 24) + (size_t)get32(p.data() + 28)) return false;
            return !ok || memcmp(p.data(), "NESBOOT2", 8) == 0;
        }
        // The magic is compared just for an accepted input, so a refused short one is not read for
        // it.
        case 1: return !nes_netplay_check_boot_packet(data, size) || memcmp(data, "NESBOOT2", 8) == 0;
        case 2: {
            std::vector<uint8_t> c = overlay(f.caps, data, size);
            bool ok = nes_netplay_check_capabilities(c.data(), c.size());
            // Bytes 32 to 95 hold the build and ROM digests; an accepted record must have them
            // equal to this program's own.
            return !ok || (c.size() == 96 && memcmp(c.data() + 32, f.caps.data() + 32, 64) == 0);
        }
        case 3: return !nes_netplay_check_capabilities(data, size) || size == 96;
        default: {
            std::string path = f.dir + "/input.txt";
            FILE *out = fopen(path.c_str(), "wb");
            if (!out) return true;
            fwrite(data, 1, size, out);
            fclose(out);
            // After a refused file no schedule may remain, which a row of -1 shows.
            if (!nes_netplay_read_test_input(path.c_str())) return nes_netplay_test_input_row(0) == -1;
            // Rows stay within a pad byte and two extra bits.
            for (uint32_t t : {0u, 1u, 1000u, 0xFFFFFFFFu}) {
                // The largest row is 0xFF in the pad byte with both extra bits set, 0x3FF; -1
                // means no script is loaded.
                int32_t row = nes_netplay_test_input_row(t);
                if (row < -1 || row > 0x3FF) return false;
            }
            return true;
        }
    }
}
