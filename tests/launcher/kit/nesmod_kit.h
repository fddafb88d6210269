// Mod packages made by the launcher's tests: a manifest with one feature and
// three options (a boolean, a choice and an integer), and a `.nesmod`
// archive holding it (a ZIP of stored entries, written here byte by byte).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/digest.h"

// A ZIP archive of stored (uncompressed) entries, name and content each.
inline std::string kit_stored_zip(const std::vector<std::pair<std::string, std::string>> &files) {
    std::string out, directory;
    auto u16 = [](std::string &s, uint32_t v) {
        s += (char)(v & 0xff);
        s += (char)(v >> 8 & 0xff);
    };
    auto u32 = [&](std::string &s, uint32_t v) {
        u16(s, v & 0xffff);
        u16(s, v >> 16);
    };
    for (const auto &[name, content] : files) {
        uint32_t crc = crc32_buffer((const uint8_t *)content.data(), content.size());
        uint32_t offset = (uint32_t)out.size();
        u32(out, 0x04034b50);
        u16(out, 20), u16(out, 0), u16(out, 0), u16(out, 0), u16(out, 0x21);
        u32(out, crc), u32(out, (uint32_t)content.size()), u32(out, (uint32_t)content.size());
        u16(out, (uint32_t)name.size()), u16(out, 0);
        out += name + content;
        u32(directory, 0x02014b50);
        u16(directory, 20), u16(directory, 20), u16(directory, 0), u16(directory, 0), u16(directory, 0);
        u16(directory, 0x21);
        u32(directory, crc), u32(directory, (uint32_t)content.size()), u32(directory, (uint32_t)content.size());
        u16(directory, (uint32_t)name.size()), u16(directory, 0), u16(directory, 0), u16(directory, 0);
        u16(directory, 0), u32(directory, 0), u32(directory, offset);
        directory += name;
    }
    uint32_t at = (uint32_t)out.size();
    out += directory;
    u32(out, 0x06054b50);
    u16(out, 0), u16(out, 0), u16(out, (uint32_t)files.size()), u16(out, (uint32_t)files.size());
    u32(out, (uint32_t)directory.size()), u32(out, at), u16(out, 0);
    return out;
}

// A package for `game_id` and the image `crc32` with one feature: the
// session log of the diagnostics plug-in, with three options to edit.
inline std::string kit_diagnostics_manifest(const std::string &game_id, const std::string &crc32,
                                            const std::string &version = "1.0.0") {
    return "format_version = 1\n"
           "id = \"tobrin.developer.diagnostics\"\n"
           "version = \"" + version + "\"\n"
           "name = \"Session diagnostics\"\n"
           "author = \"Tobrin testers\"\n"
           "description = \"Writes a session log beside the program while the game runs.\"\n"
           "license = \"MIT\"\n\n"
           "[[target]]\ngame_id = \"" + game_id + "\"\nrom_crc32 = \"" + crc32 + "\"\n\n"
           "[[feature]]\nid = \"diagnostics\"\nname = \"Session log\"\ngroup = \"Tools\"\n"
           "description = \"Keeps a log of the session, its heartbeat and any crash.\"\n"
           "default_enabled = false\n\n"
           "[[option]]\nfeature = \"diagnostics\"\nid = \"verbose\"\nlabel = \"Verbose lines\"\n"
           "description = \"Also log every frame's timing.\"\ntype = \"boolean\"\ndefault = \"false\"\n\n"
           "[[option]]\nfeature = \"diagnostics\"\nid = \"level\"\nlabel = \"Detail\"\ngroup = \"Output\"\n"
           "type = \"choice\"\ndefault = \"normal\"\n"
           "\n[[option.choice]]\nvalue = \"quiet\"\nlabel = \"Quiet\"\n"
           "\n[[option.choice]]\nvalue = \"normal\"\nlabel = \"Normal\"\n\n"
           "[[option]]\nfeature = \"diagnostics\"\nid = \"heartbeat\"\nlabel = \"Heartbeat frames\"\n"
           "group = \"Output\"\ntype = \"integer\"\ndefault = \"300\"\nmin = 60\nmax = 600\nstep = 60\n\n"
           "[[plugin]]\nfeature = \"diagnostics\"\nid = \"tobrin.diagnostics\"\n";
}

inline std::string kit_nesmod(const std::string &manifest) { return kit_stored_zip({{"manifest.toml", manifest}}); }
