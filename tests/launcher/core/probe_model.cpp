// kui_probe model <console> [--block FILE]: the model and settings block that
// the launcher's start-up builds for a console preset ("-": no description)
// and an optional raw settings block, one `name = value` line per field.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kui_probe.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_preset.h"
#include "platform/plat.h"

namespace {

// Turns one settings field into text by finding element k at base + offset + k * width. Numbers
// and texts are joined with single spaces, so an I32 field with count 3 holding 1, 2 and 3 gives
// "1 2 3".
std::string field_value(const kui_field &f, const unsigned char *base) {
    std::string out;
    // A BYTES field passes through this loop once because its own case walks the count bytes.
    // Looping here as well would print the dump count times over.
    for (uint32_t k = 0; k < (f.kind == KUI_FIELD_BYTES ? 1u : f.count); ++k) {
        if (k) out += ' ';
        const unsigned char *p = base + f.offset + k * f.width;
        char num[32];
        switch (f.kind) {
        case KUI_FIELD_I32: {
            int32_t v;
            // Copied out with memcpy because base + offset is a plain byte address; reading it
            // through an int32_t pointer would bring in alignment and aliasing rules.
            memcpy(&v, p, 4);
            snprintf(num, sizeof num, "%d", v);
            out += num;
            break;
        }
        case KUI_FIELD_F32: {
            float v;
            memcpy(&v, p, 4);
            // Nine significant digits are enough to tell any two different floats apart, so two
            // blocks that differ in one bit of a finite value do not print alike.
            snprintf(num, sizeof num, "%.9g", v);
            out += num;
            break;
        }
        case KUI_FIELD_TEXT: {
            // Printed up to its first zero byte, never past the field.
            std::string text(reinterpret_cast<const char *>(p), strnlen(reinterpret_cast<const char *>(p), f.width));
            out += kui_probe_quote(text.c_str());
            break;
        }
        case KUI_FIELD_BYTES:
            // Two hex digits per byte with no separator: bytes 0, 1, 255 and 16 give "0001ff10".
            // The bytes are unsigned, so 255 does not widen to ffffffff.
            for (uint32_t i = 0; i < f.count; ++i) {
                snprintf(num, sizeof num, "%02x", p[i]);
                out += num;
            }
            break;
        }
    }
    return out;
}

// Writes the "name = value" lines. The two call operators print strings raw and integers as long
// long; text() quotes first, so blanks inside a value stay distinguishable from the blanks between
// list items.
struct printer {
    void operator()(const char *name, const std::string &value) const { printf("%s = %s\n", name, value.c_str()); }
    void operator()(const char *name, long long value) const { printf("%s = %lld\n", name, value); }
    void text(const char *name, const char *value) const { (*this)(name, kui_probe_quote(value)); }
    void ints(const char *name, const int32_t *v, int n) const {
        std::string out;
        for (int i = 0; i < n; ++i) {
            if (i) out += ' ';
            out += std::to_string(v[i]);
        }
        (*this)(name, out);
    }
    void texts(const char *name, const char *const *list, int n) const {
        // A null list prints "(null)", while a list that exists but has n of 0 prints nothing
        // after the equals sign, so the two cases can be told apart.
        std::string out = list ? "" : "(null)";
        for (int i = 0; list && i < n; ++i) {
            if (i) out += ' ';
            out += kui_probe_quote(list[i]);
        }
        (*this)(name, out);
    }
};

// Needs a model that kui_launcher_init has already filled, since m.profile is dereferenced without
// a null check.
void print_model(const kui_model &m) {
    printer put;
    put.text("model.title", m.desc.title);
    put.text("model.region", m.desc.region);
    put.text("model.platform_name", m.desc.platform_name);
    put.text("model.profile", m.profile->id);
    put.text("model.media_word", m.desc.media_word);
    put("model.max_players", m.desc.max_players);
    put("model.host_max_players", m.host_max_players);
    // The next two values are computed by functions from the whole model; they stand beside the
    // stored fields so that a difference between the two shows in the output.
    put("model.kui_max_players", kui_max_players(&m));
    put("model.kui_pak_slot_count", kui_pak_slot_count(&m));
    put("model.pak_slot_count", m.desc.pak_slot_count);
    put("model.fixed_pad_type", m.desc.fixed_pad_type);
    put("model.aspect_mask", m.desc.aspect_mask);
    // Each entry pairs a printed name with its value. Brace initialisation refuses narrowing, so a
    // field whose type does not fit int32_t stops the build instead of printing a cut value.
    const struct {
        const char *name;
        int32_t value;
    } flags[] = {
        {"offers_pad_types", m.desc.offers_pad_types},
        {"pad_types_selectable", m.desc.pad_types_selectable},
        {"offers_window_size", m.desc.offers_window_size},
        {"offers_renderer", m.desc.offers_renderer},
        {"offers_supersampling", m.desc.offers_supersampling},
        {"offers_antialiasing", m.desc.offers_antialiasing},
        {"offers_texture_filter", m.desc.offers_texture_filter},
        {"offers_screen_model", m.desc.offers_screen_model},
        {"offers_frame_interpolation", m.desc.offers_frame_interpolation},
        {"offers_hq_spu", m.desc.offers_hq_spu},
        {"offers_skip_fmv", m.desc.offers_skip_fmv},
        {"offers_fmv_filter", m.desc.offers_fmv_filter},
        {"offers_scanlines", m.desc.offers_scanlines},
        {"offers_integer_scaling", m.desc.offers_integer_scaling},
        {"offers_hd_pack", m.desc.offers_hd_pack},
        {"offers_rewind", m.desc.offers_rewind},
        {"offers_vsync", m.desc.offers_vsync},
        {"offers_virtual_stylus", m.desc.offers_virtual_stylus},
        {"requires_bios", m.desc.requires_bios},
        {"deadzone_steps", m.desc.deadzone_steps},
        {"host_keeps_bindings", m.desc.host_keeps_bindings},
        {"netplay_enabled", m.desc.netplay_enabled},
        {"generate_mode", m.desc.generate_mode},
        {"has_defaults", m.has_defaults},
    };
    // The joined name is a temporary that lives until the end of the full expression, so its
    // c_str() stays valid for the duration of the call.
    for (const auto &f : flags) put(("model." + std::string(f.name)).c_str(), f.value);
    put("model.host_action_count", m.desc.host_action_count);
    put.texts("model.host_action_labels", m.desc.host_action_labels, m.desc.host_action_count);
    // Both default arrays print 16 entries whatever host_action_count says, so entries beyond the
    // described actions show up too.
    put.ints("model.host_action_default_keys", m.host_action_default_keys, 16);
    put.ints("model.host_action_default_pads", m.host_action_default_pads, 16);
    put("model.fast_forward_min", m.desc.fast_forward_min);
    put("model.fast_forward_max", m.desc.fast_forward_max);
    put("model.disc_count", m.desc.disc_count);
    put("model.disc_index", m.disc_index);
    put.text("model.game_name", m.game_name);
    put.text("model.game_size_text", m.game_size_text);
    put("model.view", m.view);
    put("model.setup_open", m.setup_open);
    put("model.setup_step", m.setup_step);
    put("model.auto_download", m.auto_download);
    put("model.toolchain_ok", m.toolchain_ok);
    // The cast drops a fraction if there is one: a progress of 0.75 would print as 0.
    put("model.job_progress", static_cast<long long>(m.job_progress));
    put.text("model.name_edit", m.name_edit);
    put.text("model.host_lobby_name", m.host_lobby_name);
    put.text("model.host_port_text", m.host_port_text);
    put.text("model.advertised_ip", m.advertised_ip);
    put.text("model.direct_host_ip", m.direct_host_ip);
    put.text("model.direct_port", m.direct_port);
    put("model.input_delay", m.input_delay);
    put("model.input_prediction", m.input_prediction);
    put("model.rollback_enabled", m.rollback_enabled);
    put("model.room_seats", m.room_seats);
    std::string labels;
    // Stops at the first empty label or after 24. The bound is tested before the index is used,
    // and labels that follow an empty one are not printed.
    for (int b = 0; b < 24 && m.button_labels[b][0]; ++b) {
        if (b) labels += ' ';
        labels += kui_probe_quote(m.button_labels[b]);
    }
    put("model.button_labels", labels);
}

// Driven by the field table: lines come out in table order, and a field added to
// kui_settings_fields prints without a change here, provided field_value knows its kind.
void print_settings(const kui_settings &s) {
    const auto *base = reinterpret_cast<const unsigned char *>(&s);
    for (size_t i = 0; i < kui_settings_field_count; ++i) {
        const kui_field &f = kui_settings_fields[i];
        printf("settings.%s = %s\n", f.name, field_value(f, base).c_str());
    }
}

// argv[0] is the console name here, not the program. Returns 2 for wrong arguments or an unusable
// block file, and 0 once model and settings are printed.
int run_model(int argc, char **argv) {
    if (argc != 1 && !(argc == 3 && strcmp(argv[1], "--block") == 0)) {
        fprintf(stderr, "kui_probe model: expected <console> [--block FILE]\n");
        return 2;
    }
    kui_settings block{};
    if (argc == 3) {
        std::vector<uint8_t> data;
        char message[256];
        if (!plat_read_file(argv[2], data, message, sizeof message)) {
            fprintf(stderr, "kui_probe model: %s\n", message);
            return 2;
        }
        // The file is a raw memory image of kui_settings, so its size must match exactly; with a
        // shorter file the memcpy below would read past the end of data.
        if (data.size() != sizeof block) {
            fprintf(stderr, "kui_probe model: %s holds %zu bytes, a settings block %zu\n", argv[2], data.size(),
                    sizeof block);
            return 2;
        }
        memcpy(&block, data.data(), sizeof block);
    }
    kui_host_desc desc{};
    bool described = strcmp(argv[0], "-") != 0;
    // The preset's result is printed and not acted on, so start-up still runs with the description
    // as the preset left it.
    if (described) printf("preset = %d\n", kui_console_preset(argv[0], &desc));
    static kui_model model;
    // Absent inputs go in as null pointers, not as zeroed structures, so start-up can tell "no
    // block" from a block full of zeros.
    kui_launcher_init(&model, argc == 3 ? &block : nullptr, described ? &desc : nullptr, nullptr);
    print_model(model);
    // Prints the model's own copy of the settings instead of block, which shows what start-up made
    // of the input.
    print_settings(model.settings);
    return 0;
}

}  // namespace

KUI_PROBE_COMMAND("model", "<console|-> [--block FILE]", run_model);
