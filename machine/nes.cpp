// The machine record's sections and the swap between the live machine and a
// parked one.
#include "machine/nes.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "machine/blocks.h"
#include "machine/ramview.h"
#include "machine/ring.h"

static_assert(std::is_standard_layout_v<cyc_nes>, "sections are found by their offsets");

namespace {

constexpr uint8_t MACHINE = CYC_NES_MACHINE, KEPT = CYC_NES_KEPT;

// A member of the cartridge's state that owns memory through containers,
// swapped with the live one whole.
template <auto member>
void exchange_cartridge(void *parked) {
    auto &live = cyc_cartridge.*member;
    std::swap(*static_cast<std::remove_reference_t<decltype(live)> *>(parked), live);
}

}  // namespace

// The machine's sections, in its record within cyc_nes and in cyc_machine.
#define SECTION(name, member, kind)                                                                         \
    {name, offsetof(cyc_nes, machine) + offsetof(cyc_machine_state, member), (void *)&cyc_machine.member, \
     sizeof(cyc_machine_state::member), kind, nullptr}
// The cartridge's pieces, in its record within cyc_nes and in cyc_cartridge.
#define CARTRIDGE(name, member, kind)                                                                          \
    {name, offsetof(cyc_nes, cartridge) + offsetof(cyc_cartridge_state, member), (void *)&cyc_cartridge.member, \
     sizeof(cyc_cartridge_state::member), kind, nullptr}
#define CARTRIDGE_OWNED(name, member, kind)                                                              \
    {name, offsetof(cyc_nes, cartridge) + offsetof(cyc_cartridge_state, member), nullptr,               \
     sizeof(cyc_cartridge_state::member), kind, exchange_cartridge<&cyc_cartridge_state::member>}

// One row a section, from the records' own lists.
#define MACHINE_ROW(type, member, init, name, section, reset, state) SECTION(section, member, reset),
#define MACHINE_PLAIN_ROW(type, member, init, section, reset, state) SECTION(section, member, reset),
#define CARTRIDGE_ROW(type, member, init, name, section, reset, state) CARTRIDGE(section, member, reset),
#define CARTRIDGE_PLAIN_ROW(type, member, init, section, reset, state) CARTRIDGE(section, member, reset),
#define CARTRIDGE_WHOLE_ROW(type, member, init, section, reset, state) CARTRIDGE_OWNED(section, member, reset),
const cyc_nes_section cyc_nes_sections[] = {
    CYC_MACHINE_SECTIONS(MACHINE_ROW, MACHINE_PLAIN_ROW)
    CYC_CARTRIDGE_SECTIONS(CARTRIDGE_ROW, CARTRIDGE_PLAIN_ROW, CARTRIDGE_WHOLE_ROW)
};
#undef CARTRIDGE_WHOLE_ROW
#undef CARTRIDGE_PLAIN_ROW
#undef CARTRIDGE_ROW
#undef MACHINE_PLAIN_ROW
#undef MACHINE_ROW
const uint32_t cyc_nes_section_count = sizeof(cyc_nes_sections) / sizeof(cyc_nes_sections[0]);

#undef CARTRIDGE_OWNED
#undef CARTRIDGE
#undef SECTION

namespace {

void swap_sections(cyc_nes *parked, bool kept_too) {
    uint8_t *record = reinterpret_cast<uint8_t *>(parked);
    for (const cyc_nes_section &s : cyc_nes_sections) {
        if (s.kind == CYC_NES_KEPT && !kept_too) continue;
        uint8_t *at = record + s.offset;
        if (s.exchange) {
            s.exchange(at);
            continue;
        }
        std::swap_ranges(at, at + s.size, static_cast<uint8_t *>(s.live));
    }
}

}  // namespace

void cyc_nes_swap(cyc_nes *parked) { swap_sections(parked, true); }

void cyc_nes_release(cyc_nes *parked) {
    cyc_nes_swap(parked);
    cyc_machine_reset_state();
    cyc_ring_free();
    cyc_ramview_free();
    cyc_nes_swap(parked);
}
void cyc_nes_swap_machine(cyc_nes *parked) { swap_sections(parked, false); }
