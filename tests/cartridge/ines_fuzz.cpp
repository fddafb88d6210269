/*
 * Feeds one input to the image parser twice, first with no database rows and then with two rows
 * made from the input's own bytes, and reports whether both passes kept the rules. A refused image
 * counts as a pass; an accepted one must fit inside the input, have a header that also parses
 * alone, keep its battery places inside their stores, and match its own hash. The database is
 * global state, so each pass sets it first and it is emptied again at the end.
 */
#include "ines_fuzz.h"

#include "cartridge/identity.h"
#include "cartridge/ines.h"
#include "platform/digest.h"

namespace {

bool described_image_fits(const cyc_cart_header &h, size_t size) {
    if (h.prg_size < 4096) return false;
    if (h.data_offset != (h.trainer ? 528u : 16u)) return false;
    return h.data_offset + (uint64_t)h.prg_size + h.chr_size <= size;
}

bool layout_fits(const cyc_cart_header &h) {
    for (int region = 0; region < 2; region++) {
        cyc_cart_battery_place p[3];
        cyc_cart_battery_layout(&h, region, p);
        for (const cyc_cart_battery_place &s : p) {
            // Widened to 64 bits so that a huge offset plus size cannot wrap round and look small
            // enough.
            uint64_t end = (uint64_t)s.offset + s.size;
            if (s.store == CYC_STORE_WRAM && end > 128 * 1024) return false;
            if ((s.store == CYC_STORE_EEPROM || s.store == CYC_STORE_EEPROM2) && end > 256) return false;
            if (s.store == CYC_STORE_EXRAM && end > 1024) return false;
        }
    }
    return true;
}

bool check(const uint8_t *data, size_t size) {
    cyc_cart_header h;
    if (!cyc_cart_parse_image(data, size, &h)) return true;
    if (!described_image_fits(h, size)) return false;
    cyc_cart_header raw;
    if (!cyc_cart_parse_ines_header(data, size, &raw)) return false;
    if (cyc_cart_validate_board(&h) && !layout_fits(h)) return false;
    // A header always matches its own hash in a region it allows.
    if (h.timing == 3) return !cyc_cart_identity_matches(&h, cyc_cart_header_hash(&h), false);
    return cyc_cart_identity_matches(&h, cyc_cart_header_hash(&h), h.timing == 1);
}

}  // namespace

bool ines_fuzz_one(const uint8_t *data, size_t size) {
    cyc_cart_db_use(nullptr, 0);
    bool ok = check(data, size);

    cyc_cart_header raw;
    if (size >= 16 && cyc_cart_parse_ines_header(data, size, &raw)) {
        // Two rows keyed by the input's own data: everything after the header
        // (the size repair's key) and the stated PRG + CHR when present (the
        // correction's key); their facts come from the unread header bytes.
        uint64_t stated = raw.data_offset + (uint64_t)raw.prg_size;
        uint64_t rest = size > stated ? size - stated : 0;
        cyc_cart_db_row rows[2] = {};
        for (int i = 0; i < 2; i++) {
            cyc_cart_db_row &r = rows[i];
            // The size test above guarantees sixteen bytes, so indexes 13 to 15 exist.
            uint8_t x = data[13 + i], y = data[15];
            r.mapper = (uint16_t)(i ? raw.mapper : (raw.mapper ^ (y & 3)));
            r.alt_mapper = (uint16_t)(x & 1 ? raw.mapper : x);
            r.submapper = (uint8_t)(x >> 4);
            r.mirroring = (uint8_t)((x >> 1) % 3);
            r.has_ram = (x >> 3) & 1;
            r.prg_ram = (uint16_t)(y << 5);
            r.prg_nvram = (uint16_t)(y << 7);
            r.four_screen = y & 1;
            r.prg_size = raw.prg_size;
            // Half the rows claim whatever follows PRG as CHR.
            r.chr_size = x & 0x40 ? raw.chr_size : (uint32_t)(rest < 0x4000000 ? rest : 0);
        }
        if (size >= raw.data_offset) {
            rows[0].crc = crc32_update(0, data + raw.data_offset, size - raw.data_offset);
            uint64_t body = (uint64_t)raw.prg_size + raw.chr_size;
            // When the stated sizes run past the input, this row keeps crc 0.
            if (raw.data_offset + body <= size) rows[1].crc = crc32_update(0, data + raw.data_offset, (size_t)body);
        }
        cyc_cart_db_use(rows, 2);
        // The check stands before && so that the second pass runs even when the first one failed.
        ok = check(data, size) && ok;
        // The rows are local to this block, so the database must let go of them before it ends.
        cyc_cart_db_use(nullptr, 0);
    }
    return ok;
}
