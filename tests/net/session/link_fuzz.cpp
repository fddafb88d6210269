#include "link_fuzz.h"

#include <cstring>

#include "fuzz_reader.h"
#include "net/session/link_kit.h"

namespace {

constexpr uint32_t SESSION = 0x5E5510A5;

// What any decoded datagram must satisfy.
bool decoded_ok(const knet_msg &m) {
    if (m.row_count > KNET_MAX_INPUT_ROWS) return false;
    for (int i = 0; i < KNET_MAX_INPUT_ROWS; i++)
        if (m.rows[i].length > KNET_INPUT_BYTES) return false;
    if (m.ack_count != 0 && (m.ack_count < KNET_MIN_ACK_VECTOR || m.ack_count > KNET_MAX_SEATS))
        return false;
    if (m.chunk_length > KNET_MAX_CHUNK || m.seal_count > KNET_MAX_SEAL_ROWS) return false;
    if (memchr(m.text, 0, sizeof m.text) == nullptr || memchr(m.reply, 0, sizeof m.reply) == nullptr)
        return false;
    if (m.type == KNET_MSG_INPUT && m.row_count == 0) return false;
    return true;
}

bool check_decode(const uint8_t *bytes, size_t n) {
    static knet_msg m;
    if (knet_wire_decode(bytes, n, KNET_MAGIC, &m) != 0) return true;
    return decoded_ok(m);
}

// Takes what the rollback queues hold, as the driver would between pumps.
bool queues_ok(knet_link_session *s) {
    static knet_rb_row rows[KNET_MAX_SEAL_ROWS];
    uint8_t seat;
    uint16_t count;
    uint32_t offset;
    while (knet_link_poll_rb_seal_rows(s, nullptr, nullptr, nullptr, &seat, &offset, rows, &count)) {
        if (seat >= s->config.seats || count > KNET_MAX_SEAL_ROWS) return false;
        for (int i = 0; i < count; i++)
            if (rows[i].tick != offset + (uint32_t)i || rows[i].extra > 1) return false;
    }
    while (knet_link_poll_rb_sync(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {}
    while (knet_link_poll_rb_baseline(s, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) {}
    while (knet_link_poll_rb_post(s, nullptr, nullptr, nullptr, nullptr, nullptr)) {}
    while (knet_link_poll_tick_digest(s, nullptr, nullptr)) {}
    while (knet_link_poll_watermark(s, nullptr)) {}
    static char text[KNET_MODSET_TEXT_SIZE];
    if (knet_link_take_modset_text(s, text, sizeof text) && strlen(text) >= sizeof text) return false;
    uint8_t verdict;
    while (knet_link_take_modset_reply(s, &verdict, text, 40))
        if (strlen(text) >= 40) return false;
    int32_t source = knet_link_last_source(s);
    return source >= -1 && source < 256;
}

bool link_ok(const knet_link_session *s) {
    if (s->delay > KNET_MAX_DELAY || s->state > KNET_LINK_RUNNING) return false;
    knet_link_status st;
    knet_link_status_get(s, &st);
    for (int seat = 0; seat <= KNET_MAX_SEATS; seat++) {
        knet_input_sample x;
        for (uint32_t t : {s->tick, s->tick + s->delay, s->tick - 1})
            if (knet_link_get_sample(s, seat, t, &x) && (x.length > KNET_INPUT_BYTES || x.tick != t))
                return false;
        knet_link_get_remote_sample(s, seat, s->tick, &x);
        knet_link_sample_age_ms(s, seat, s->tick);
        uint32_t high;
        knet_link_remote_high_tick(s, seat, &high);
    }
    return true;
}

}  // namespace

bool link_fuzz_one(const uint8_t *data, size_t size) {
    bool ok = check_decode(data, size);

    fake_clock clock;
    fuzz_reader in{data, size};
    static const uint8_t seat_counts[4] = {2, 3, 4, 8};
    uint8_t cfg = in.byte();
    knet_link_config c = kit_config(seat_counts[cfg & 3], 0, (uint8_t)(in.byte() % 21));
    c.seat = (cfg & 4) ? c.seats : (uint8_t)(((cfg >> 3) & 3) % c.seats);
    if (cfg & 4) c.relay_slot = (cfg & 0x80) ? (uint8_t)(c.seats + 1) : 0;
    if (cfg & 0x40) c.seat_mask = 0b101;
    knet_link_session *s = kit_create(c);
    if (!s) return false;
    mem_net net;
    int port = net.attach(s);
    net.ports.push_back(new mem_net::port{&net, 1, {}});
    uint8_t buf[KNET_MAX_DATAGRAM];
    if (cfg & 0x20) {
        net.inject(port, buf, knet_wire_encode_start(buf, sizeof buf, KNET_MAGIC, SESSION, 0));
        knet_link_pump(s);
    }
    while (in.left && ok) {
        switch (in.byte() % 6) {
            case 0:
            case 1: {
                // A datagram: type, payload length, payload; sealed here.
                uint16_t type = in.byte() % 30;
                size_t n = in.u16() % (KNET_MAX_DATAGRAM - KNET_HEADER_SIZE - KNET_TRAILER_SIZE + 1);
                if (n > in.left) n = in.left;
                const uint8_t header[10] = {0x54, 0x45, 0x4E, 0x4B, (uint8_t)type, 0,
                                            (uint8_t)SESSION, (uint8_t)(SESSION >> 8),
                                            (uint8_t)(SESSION >> 16), (uint8_t)(SESSION >> 24)};
                memcpy(buf, header, sizeof header);
                memcpy(buf + KNET_HEADER_SIZE, in.p, n);
                in.p += n;
                in.left -= n;
                int32_t len = knet_wire_seal(buf, KNET_HEADER_SIZE + n, sizeof buf);
                ok = check_decode(buf, (size_t)len);
                net.inject(port, buf, len);
                knet_link_pump(s);
                break;
            }
            case 2: {
                uint32_t t = s->tick + (uint32_t)(int8_t)in.byte();
                knet_link_set_tick(s, t);
                knet_link_submit_local(s, t);
                break;
            }
            case 3: knet_link_request_delay(s, in.byte()); break;
            case 4:
                clock.now += in.byte() * 4u;
                knet_link_pump(s);
                break;
            case 5: ok = queues_ok(s); break;
        }
        ok = ok && link_ok(s);
    }
    knet_link_peer_lost(s, 1500);
    knet_link_bye(s);
    knet_link_free(s);
    return ok;
}
