#include "mod_fixture.h"

#include <gtest/gtest.h>

namespace {

// Empty text on success, the parser's message otherwise.
std::string parse(const std::string &text, mod_package *out = nullptr) {
    mod_package pkg;
    std::string error;
    bool ok = mod_manifest_parse_text(text.data(), text.size(), &pkg, &error);
    if (out) *out = pkg;
    return ok ? std::string() : error;
}

const std::string BASE = mod_manifest("pkg", "1.0.0", mod_feature_section("feat"));
const std::string SHA_A = std::string(40, 'a');
const std::string SHA_B = std::string(40, 'b');

std::string rom_section(const std::string &feature, const std::string &id,
                        const std::string &extra = "") {
    return "\n[[external_rom]]\nfeature = \"" + feature + "\"\nid = \"" + id +
           "\"\nlabel = \"Owner ROM\"\nidentity = \"Game (USA)\"\nformat = \"nes\"\nsize = "
           "40960\nnormalized_sha1 = \"" +
           SHA_A + "\"\n" + extra;
}

std::string option_section(const std::string &feature, const std::string &id,
                           const std::string &extra) {
    return "\n[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id +
           "\"\nlabel = \"Speed\"\n" + extra;
}

struct failure_case {
    const char *what;
    std::string text;
    std::string message;
};

}  // namespace

TEST(ManifestParse, minimal_manifest_fills_the_package) {
    mod_package pkg;
    ASSERT_EQ(parse(BASE, &pkg), "");
    EXPECT_EQ(pkg.format_version, 1);
    EXPECT_EQ(pkg.id, "pkg");
    EXPECT_EQ(pkg.version, "1.0.0");
    ASSERT_EQ(pkg.targets.size(), 1u);
    EXPECT_EQ(pkg.targets[0].rom_crc32, MOD_TEST_CRC);
    ASSERT_EQ(pkg.features.size(), 1u);
    EXPECT_EQ(pkg.features[0].group, "General");
    EXPECT_FALSE(pkg.features[0].default_enabled);
}

TEST(ManifestParse, every_failure_message_is_reached) {
    const std::string F = "\n[[feature]]\nid = \"feat\"\nname = \"Feature\"\n";
    const std::vector<failure_case> cases = {
        {"empty file", "", "manifest is missing required package fields: format_version = 1 is not given"},
        {"comments only", "# nothing\n\n   # more\n", "manifest is missing required package fields: format_version = 1 is not given"},
        {"single brackets", "format_version = 1\n[target]\n", "invalid manifest line 2"},
        {"empty section name", "[[]]\n", "unsupported manifest section [[]]"},
        {"unknown section", BASE + "[[widget]]\n", "unsupported manifest section [[widget]]"},
        {"format 2", "\n\nformat_version = 2\n",
         "invalid or unsupported manifest field 'format_version' on line 3"},
        {"unquoted version", "version = 1\n",
         "invalid or unsupported manifest field 'version' on line 1"},
        {"other resolver", "resolver = \"greedy\"\n",
         "invalid or unsupported manifest field 'resolver' on line 1"},
        {"top-level key after a header", mod_manifest("pkg", "1", F + "license = \"MIT\"\n"),
         "invalid or unsupported manifest field 'license' on line 13"},
        {"bad escape", "name = \"a\\q\"\n", "invalid or unsupported manifest field 'name' on line 1"},
        {"backslash before closing quote", "name = \"a\\\"\n",
         "invalid or unsupported manifest field 'name' on line 1"},
        {"empty array", BASE + "requires = []\n",
         "invalid or unsupported manifest field 'requires' on line 13"},
        {"trailing comma", BASE + "requires = [\"a/b\",]\n",
         "invalid or unsupported manifest field 'requires' on line 13"},
        {"size zero", mod_manifest("pkg", "1", F + rom_section("feat", "r", "size = 0\n")),
         "invalid or unsupported manifest field 'size' on line 22"},
        {"size negative", mod_manifest("pkg", "1", F + rom_section("feat", "r", "size = -5\n")),
         "invalid or unsupported manifest field 'size' on line 22"},
        {"option type", mod_manifest("pkg", "1", F + option_section("feat", "o", "type = \"text\"\n")),
         "invalid or unsupported manifest field 'type' on line 18"},
        {"choice before option", BASE + "[[option.choice]]\n", "option.choice appears before option"},
        {"plugin naming a later feature",
         mod_manifest("pkg", "1", "\n[[plugin]]\nfeature = \"feat\"\nid = \"p\"\n" + F),
         "plugin has an invalid feature or id"},
        {"plugin with a bad id",
         BASE + "[[plugin]]\nfeature = \"feat\"\nid = \"Bad\"\n", "plugin has an invalid feature or id"},
        {"plugin with one condition at end of file",
         BASE + "[[plugin]]\nfeature = \"feat\"\nid = \"p\"\nwhen_option = \"o\"\n",
         "plugin condition requires both when_option and when_value"},
        {"plugin with one condition before a header",
         BASE + "[[plugin]]\nfeature = \"feat\"\nid = \"p\"\nwhen_value = \"x\"\n[[target]]\n",
         "plugin condition requires both when_option and when_value"},
        {"no format_version", "id = \"pkg\"\nversion = \"1\"\nname = \"n\"\n[[target]]\n" + F,
         "manifest is missing required package fields: format_version = 1 is not given"},
        {"no target", "format_version = 1\nid = \"pkg\"\nversion = \"1\"\nname = \"n\"\n" + F,
         "manifest is missing required package fields: no [[target]] is given"},
        {"no feature", mod_manifest("pkg", "1", ""), "manifest is missing required package fields: no [[feature]] is given"},
        {"no id", "format_version = 1\nversion = \"1\"\nname = \"n\"\n" + F, "manifest is missing required package fields: id is not given"},
        {"no version", "format_version = 1\nid = \"pkg\"\nname = \"n\"\n" + F, "manifest is missing required package fields: version is not given"},
        {"no name", "format_version = 1\nid = \"pkg\"\nversion = \"1\"\n" + F, "manifest is missing required package fields: name is not given"},
        {"an id with capitals and a space", mod_manifest("Evil Mod", "1", F),
         "manifest is missing required package fields: id \"Evil Mod\" is not an identifier (lower-case letters, digits, '-', '_' and '.', not first or "
         "last, at most 95 characters)"},
        {"an id with a tab", mod_manifest("a\\tb", "1", F),
         "manifest is missing required package fields: id \"a\\x09b\" is not an identifier (lower-case letters, digits, '-', '_' and '.', not first or "
         "last, at most 95 characters)"},
        {"upper-case target crc",
         "format_version = 1\nid = \"p\"\nversion = \"1\"\nname = \"n\"\n[[target]]\ngame_id = "
         "\"g\"\nrom_crc32 = \"0123ABCD\"\n" + F,
         "manifest has an invalid target"},
        {"target without game", mod_manifest("pkg", "1", F + "[[target]]\nrom_crc32 = \"00000000\"\n"),
         "manifest has an invalid target"},
        {"requires with one part", BASE + "requires = [\"pkg\"]\n",
         "manifest has an invalid or duplicate feature"},
        {"migrate with two parts", BASE + "migrate_from_option = \"a/b\"\n",
         "manifest has an invalid or duplicate feature"},
        {"duplicate feature", BASE + F, "manifest has an invalid or duplicate feature"},
        {"feature without name", mod_manifest("pkg", "1", "[[feature]]\nid = \"f\"\n"),
         "manifest has an invalid or duplicate feature"},
        {"bad exclusive group", BASE + "exclusive_groups = [\"ok\", \".bad\"]\n",
         "manifest has an invalid or duplicate feature"},
        {"resource without size",
         mod_manifest("pkg", "1", F + "[[external_rom]]\nfeature = \"feat\"\nid = \"r\"\nlabel = "
                                      "\"L\"\nidentity = \"I\"\nformat = \"raw\"\n"
                                      "normalized_sha1 = \"" + SHA_A + "\"\n"),
         "manifest has an invalid external ROM resource"},
        {"upper-case digest",
         mod_manifest("pkg", "1", F + rom_section("feat", "r", "normalized_sha1 = \"" +
                                                                   std::string(40, 'A') + "\"\n")),
         "manifest has an invalid external ROM resource"},
        {"digest listed twice",
         mod_manifest("pkg", "1", F + rom_section("feat", "r", "normalized_sha1 = [\"" + SHA_A +
                                                                   "\", \"" + SHA_A + "\"]\n")),
         "manifest has an invalid external ROM resource"},
        {"unknown format", mod_manifest("pkg", "1", F + rom_section("feat", "r", "format = \"gb\"\n")),
         "manifest has an invalid external ROM resource"},
        {"resource of a missing feature", mod_manifest("pkg", "1", F + rom_section("nope", "r")),
         "manifest has an invalid external ROM resource"},
        {"resource id declared twice without shared",
         mod_manifest("pkg", "1", F + rom_section("feat", "r", "shared = true\n") +
                                      "\n[[feature]]\nid = \"g\"\nname = \"G\"\n" +
                                      rom_section("g", "r")),
         "manifest has an invalid external ROM resource"},
        {"hd pack with '..'",
         BASE + "[[hd_pack]]\nfeature = \"feat\"\ndirectory = \"hd/../x\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"hd pack with '.'", BASE + "[[hd_pack]]\nfeature = \"feat\"\ndirectory = \"./hd\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"hd pack with ':'", BASE + "[[hd_pack]]\nfeature = \"feat\"\ndirectory = \"c:hd\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"hd pack with backslash", BASE + "[[hd_pack]]\nfeature = \"feat\"\ndirectory = \"a\\\\b\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"hd pack absolute", BASE + "[[hd_pack]]\nfeature = \"feat\"\ndirectory = \"/hd\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"hd patch without crc",
         BASE + "[[hd_pack]]\nfeature = \"feat\"\ndirectory = \"hd\"\npatch = \"p.ips\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"two hd packs for one feature",
         BASE + "[[hd_pack]]\nfeature = \"feat\"\ndirectory = \"a\"\n[[hd_pack]]\nfeature = "
                "\"feat\"\ndirectory = \"b\"\n",
         "manifest has an invalid HD pack descriptor"},
        {"option of a missing feature",
         mod_manifest("pkg", "1", F + option_section("nope", "o", "")), "manifest has an invalid option"},
        {"option default not boolean",
         mod_manifest("pkg", "1", F + option_section("feat", "o", "default = 3\n")),
         "Speed must be true or false"},
        {"choice default not among choices",
         mod_manifest("pkg", "1", F + option_section("feat", "o", "type = \"choice\"\ndefault = \"c\"\n") +
                                      "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n"),
         "Speed has an unknown choice"},
        {"choice without label",
         mod_manifest("pkg", "1", F + option_section("feat", "o", "type = \"choice\"\ndefault = \"a\"\n") +
                                      "[[option.choice]]\nvalue = \"a\"\n"),
         "choice option has no valid choices"},
        {"integer default out of range",
         mod_manifest("pkg", "1", F + option_section("feat", "o", "type = \"integer\"\ndefault = 11\nmax = 10\n")),
         "Speed is outside its allowed range"},
        {"plugin condition on an unknown option",
         BASE + "[[plugin]]\nfeature = \"feat\"\nid = \"p\"\nwhen_option = \"mode\"\nwhen_value = "
                "\"true\"\n",
         "plugin condition references unknown option 'mode'"},
        {"plugin condition value refused",
         mod_manifest("pkg", "1", F + option_section("feat", "o", "") +
                                      "[[plugin]]\nfeature = \"feat\"\nid = \"p\"\nwhen_option = "
                                      "\"o\"\nwhen_value = \"yes\"\n"),
         "Speed must be true or false"},
        {"byte-order mark", "\xef\xbb\xbf" + BASE,
         "invalid or unsupported manifest field '\xef\xbb\xbf" "format_version' on line 1"},
    };
    for (const failure_case &c : cases) EXPECT_EQ(parse(c.text), c.message) << c.what;
}

TEST(ManifestParse, missing_file_names_its_path) {
    mod_package pkg;
    std::string error;
    EXPECT_FALSE(mod_manifest_parse("/nonexistent/manifest.toml", &pkg, &error));
    EXPECT_EQ(error, "cannot open manifest: /nonexistent/manifest.toml");
}

TEST(ManifestParse, identifiers_fit_the_rows_and_versions_fit_their_field) {
    const std::string id95(95, 'a'), id96(96, 'a');
    const std::string F = mod_feature_section("feat");
    EXPECT_EQ(parse(mod_manifest(id95, "1", F)), "");
    EXPECT_EQ(parse(mod_manifest(id96, "1", F)),
              "manifest is missing required package fields: id \"" + id96.substr(0, 64) +
                  "\" is not an identifier (lower-case letters, digits, '-', '_' and '.', not first or last, at "
                  "most 95 characters)");
    EXPECT_EQ(parse(mod_manifest("pkg", "1", mod_feature_section(id95))), "");
    EXPECT_EQ(parse(mod_manifest("pkg", "1", mod_feature_section(id96))),
              "manifest has an invalid or duplicate feature");
    EXPECT_EQ(parse(mod_manifest("pkg", "1", F + option_section("feat", id95, ""))), "");
    EXPECT_EQ(parse(mod_manifest("pkg", "1", F + option_section("feat", id96, ""))),
              "manifest has an invalid option");
    EXPECT_EQ(parse(mod_manifest("pkg", "1", F + rom_section("feat", id95))), "");
    EXPECT_EQ(parse(mod_manifest("pkg", "1", F + rom_section("feat", id96))),
              "manifest has an invalid external ROM resource");
    // Plugin names keep the full 96 characters the registry allows.
    EXPECT_EQ(parse(mod_manifest("pkg", "1", F + "[[plugin]]\nfeature = \"feat\"\nid = \"" + id96 + "\"\n")), "");

    EXPECT_EQ(parse(mod_manifest("pkg", std::string(31, '1'), F)), "");
    const std::string bad_versions[] = {std::string(32, '1'), "1.0\\n", "1.0\\t",
                                        std::string("1.0\0x", 5), "1.0\x7f", "1.0\x01"};
    for (const std::string &v : bad_versions)
        EXPECT_EQ(parse(mod_manifest("pkg", v, F)), "invalid or unsupported manifest field 'version' on line 3")
            << v;
}

TEST(ManifestParse, lexical_edges) {
    mod_package pkg;
    ASSERT_EQ(parse("[[ target ]]\n", &pkg), "manifest is missing required package fields: format_version = 1 is not given");
    EXPECT_EQ(pkg.targets.size(), 1u);

    ASSERT_EQ(parse(mod_manifest("pkg", "1", "[[target]]\ngame_id = \"other\"\nrom_crc32 = \"00000000\"\n" +
                                                 mod_feature_section("f", "name = \"a # b\"\n")),
                    &pkg),
              "");
    EXPECT_EQ(pkg.targets.size(), 2u);
    EXPECT_EQ(pkg.features[0].name, "a # b");

    ASSERT_EQ(parse(BASE + "name = \"x\" # note\ndescription = \"say \\\"hi\\\"\"\n", &pkg), "");
    EXPECT_EQ(pkg.features[0].name, "x");
    EXPECT_EQ(pkg.features[0].description, "say \"hi\"");

    ASSERT_EQ(parse(BASE + "description = \"a\"b\\n\\r\\t\\\\\"\n", &pkg), "");
    EXPECT_EQ(pkg.features[0].description, "a\"b\n\r\t\\");

    ASSERT_EQ(parse(BASE + "requires = [ \"pkg/feat2\" , \"pkg2/f2\" ]\nresolver = \"x\"\n" +
                        "\n[[feature]]\nid = \"feat2\"\nname = \"F2\"\n",
                    &pkg),
              "invalid or unsupported manifest field 'resolver' on line 14");
    EXPECT_EQ(pkg.features[0].requires_refs, (std::vector<std::string>{"pkg/feat2", "pkg2/f2"}));

    std::string crlf;
    for (char c : BASE) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    mod_package lf_pkg, crlf_pkg;
    ASSERT_EQ(parse(BASE, &lf_pkg), "");
    ASSERT_EQ(parse(crlf, &crlf_pkg), "");
    EXPECT_EQ(crlf_pkg.features[0].name, lf_pkg.features[0].name);
    EXPECT_EQ(crlf_pkg.targets[0].rom_crc32, lf_pkg.targets[0].rom_crc32);

    ASSERT_EQ(parse("resolver = \"declarative\"\nsave_compatibility = \"any\"\n" + BASE, &pkg), "");
    ASSERT_EQ(parse(BASE + "migrate_from_option = \"old/feat/flag\"\n", &pkg), "");
    EXPECT_EQ(pkg.features[0].migrate_from_option, "old/feat/flag");
}

TEST(ManifestParse, option_defaults_keep_their_text_form) {
    const struct {
        const char *written;
        const char *stored;
        const char *type;
    } cases[] = {
        {"3", "3", "integer"},  {"+07", "7", "integer"},   {"\"3\"", "3", "integer"},
        {"-12", "-12", "integer"}, {"true", "true", "boolean"},
    };
    for (const auto &c : cases) {
        mod_package pkg;
        std::string text = mod_manifest(
            "pkg", "1",
            mod_feature_section("feat") +
                option_section("feat", "o",
                               std::string("type = \"") + c.type + "\"\nmin = -20\nmax = 20\ndefault = " +
                                   c.written + "\n"));
        ASSERT_EQ(parse(text, &pkg), "") << c.written;
        EXPECT_EQ(pkg.options[0].default_value, c.stored) << c.written;
    }
}

TEST(ManifestParse, sections_fill_their_records) {
    mod_package pkg;
    std::string text = mod_manifest(
        "pkg", "1",
        "\n[[option]]\nfeature = \"feat\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = "
        "\"choice\"\ndefault = \"b\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n"
        "[[option.choice]]\nvalue = \"b\"\nlabel = \"B\"\n" +
            mod_feature_section("feat", "exclusive_group = \"g\"\nexclusive_groups = [\"g\", \"h\"]\n") +
            "[[plugin]]\n[[plugin]]\nfeature = \"feat\"\nid = \"p.one\"\nwhen_option = \"mode\"\nwhen_value = "
            "\"a\"\n" +
            "[[hd_pack]]\nfeature = \"feat\"\ndirectory = \"packs/hd\"\npatch = \"p.ips\"\n"
            "patched_rom_crc32 = \"89abcdef\"\n" +
            mod_feature_section("other") + rom_section("feat", "shared-rom", "shared = true\n") +
            rom_section("other", "shared-rom", "shared = true\n"));
    ASSERT_EQ(parse(text, &pkg), "");
    ASSERT_EQ(pkg.options.size(), 1u);
    EXPECT_EQ(pkg.options[0].choices.size(), 2u);
    EXPECT_EQ(pkg.options[0].choices[1].label, "B");
    const mod_feature &f = pkg.features[0];
    EXPECT_EQ(f.exclusive_groups, (std::vector<std::string>{"g", "h"}));
    ASSERT_EQ(f.plugins.size(), 2u);
    EXPECT_EQ(f.plugins[0].id, "p.one");
    EXPECT_EQ(f.plugins[0].when_value, "a");
    EXPECT_EQ(f.plugins[1].id, "tobrin.hd-pack");
    EXPECT_EQ(f.plugins[1].when_option, "");
    EXPECT_EQ(pkg.hd_packs[0].patched_rom_crc32, "89abcdef");
    EXPECT_EQ(pkg.external_roms.size(), 2u);
    EXPECT_EQ(pkg.external_roms[0].normalized_sha1, std::vector<std::string>{SHA_A});
    EXPECT_TRUE(pkg.external_roms[0].required);
}

TEST(ManifestParse, repeated_key_replaces_the_earlier_value) {
    mod_package pkg;
    ASSERT_EQ(parse(BASE + "requires = [\"a/b\", \"c/d\"]\nrequires = [\"e/f\"]\nname = \"Later\"\n", &pkg), "");
    EXPECT_EQ(pkg.features[0].requires_refs, std::vector<std::string>{"e/f"});
    EXPECT_EQ(pkg.features[0].name, "Later");
}

TEST(OptionCheck, values_by_type) {
    mod_option integer;
    integer.label = "Speed";
    integer.type = MOD_OPTION_INTEGER;
    integer.min = 0;
    integer.max = 10;
    mod_option odd = integer;
    odd.min = 1;
    odd.max = 9;
    odd.step = 2;
    mod_option stepless = integer;
    stepless.step = 0;
    mod_option boolean;
    boolean.label = "Flag";
    mod_option choice;
    choice.label = "Mode";
    choice.type = MOD_OPTION_CHOICE;
    choice.choices = {{"fast", "Fast"}, {"slow", "Slow"}};
    mod_option wide = integer;
    wide.min = INT64_MIN;
    wide.max = INT64_MAX;
    wide.step = 3;

    const struct {
        const mod_option *option;
        const char *value;
        const char *message;  // null: accepted
    } cases[] = {
        {&integer, " 5 ", nullptr},
        {&integer, "+5", nullptr},
        {&integer, "\t10\n", nullptr},
        {&integer, "5.0", "Speed is outside its allowed range"},
        {&integer, "0x5", "Speed is outside its allowed range"},
        {&integer, "", "Speed is outside its allowed range"},
        {&integer, "11", "Speed is outside its allowed range"},
        {&integer, "-1", "Speed is outside its allowed range"},
        {&integer, "99999999999999999999", "Speed is outside its allowed range"},
        {&odd, "3", nullptr},
        {&odd, "4", "Speed is outside its allowed range"},
        {&odd, "11", "Speed is outside its allowed range"},
        {&stepless, "0", "Speed is outside its allowed range"},
        {&wide, "9223372036854775807", nullptr},
        {&boolean, "true", nullptr},
        {&boolean, "false", nullptr},
        {&boolean, "True", "Flag must be true or false"},
        {&boolean, "1", "Flag must be true or false"},
        {&boolean, "true ", "Flag must be true or false"},
        {&choice, "slow", nullptr},
        {&choice, "Slow", "Mode has an unknown choice"},
    };
    for (const auto &c : cases) {
        std::string message = "untouched";
        bool ok = mod_option_check_value(*c.option, c.value, &message);
        EXPECT_EQ(ok, c.message == nullptr) << c.value;
        EXPECT_EQ(message, c.message ? c.message : "untouched") << c.value;
    }
}

TEST(TomlValues, readers_follow_the_subset) {
    int64_t n = 0;
    EXPECT_TRUE(toml_parse_integer(" -9223372036854775808 ", &n));
    EXPECT_EQ(n, INT64_MIN);
    EXPECT_FALSE(toml_parse_integer("9223372036854775808", &n));
    EXPECT_FALSE(toml_parse_integer("1_000", &n));
    EXPECT_FALSE(toml_parse_integer("-", &n));
    bool b = false;
    EXPECT_FALSE(toml_parse_bool("yes", &b));
    std::vector<std::string> list{"keep"};
    EXPECT_FALSE(toml_parse_string_array("[]", &list));
    EXPECT_TRUE(toml_parse_string_array("[\"a,b\", \"c\\\"]\"]", &list));
    EXPECT_EQ(list, (std::vector<std::string>{"a,b", "c\"]"}));
    EXPECT_EQ(toml_escape_string("a\"b\\c\nd\re\tf#"), "\"a\\\"b\\\\c\\nd\\re\\tf#\"");
    EXPECT_EQ(mod_split_feature_ref("a/b", 2), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(mod_split_feature_ref("a//b", 2).empty());
    EXPECT_TRUE(mod_split_feature_ref("/a/b", 3).empty());
    EXPECT_TRUE(mod_split_feature_ref("a/b.", 2).empty());
}
