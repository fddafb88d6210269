// The mods page: its rules called directly (listing, search, order, the
// integer grid, choices, files, author links, all-or-nothing switching, the
// install request and PLAY's check), the page drawn headless by the screen
// kit against a fake provider that records every call (package mode, the
// selection and its repair, removal, versions, load failures, refused toggles
// springing back, search opening the groups, the option editors, files), the
// page reached by keys and by a controller, and the page on the real catalog
// over a mods folder the test makes (install from a .nesmod, a toggle, the
// options, a refused removal, a version choice).
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kit/nesmod_kit.h"
#include "kit/screen_kit.h"
#include "launcher/core/kui_emoji.h"
#include "launcher/core/kui_host.h"
#include "launcher/core/kui_model.h"
#include "launcher/core/kui_options.h"
#include "launcher/core/kui_preset.h"
#include "program/launcher.h"
#include "launcher/screens/kui_mods_page.h"
#include "launcher/screens/kui_screen_rules.h"
#include "launcher/screens/kui_screens.h"
#include "mods/catalog.h"
#include "mods/mod_api.h"
#include "platform/plat.h"
#include "support/scratch.h"

namespace {

// The game and image the test's mods folder is made for.
const char *const MOD_TEST_GAME_ID = "voltan-rising-usa";
const char *const MOD_TEST_IMAGE_CRC = "0123abcd";

template <size_t N> void put(char (&dst)[N], const std::string &s) { kui_copy_text(dst, N, s.c_str()); }

mod_feature_row feature(const std::string &pkg, const std::string &id, const std::string &name,
                        const std::string &group = "", uint32_t enabled = 0) {
    mod_feature_row r{};
    put(r.package_id, pkg);
    put(r.id, id);
    put(r.name, name);
    put(r.group, group);
    put(r.package_name, "Package " + pkg);
    put(r.package_version, "1.0");
    r.enabled = enabled;
    return r;
}

mod_package_row package(const std::string &id, const std::string &name, const std::string &version = "1.0") {
    mod_package_row r{};
    put(r.id, id);
    put(r.name, name);
    put(r.version, version);
    r.installed = 1;
    return r;
}

mod_option_row option(const std::string &id, uint32_t type, const std::string &value, int64_t min = 0,
                      int64_t max = 1, int64_t step = 1, const std::string &group = "") {
    mod_option_row o{};
    put(o.id, id);
    put(o.label, "Label " + id);
    put(o.value, value);
    put(o.group, group);
    o.type = type;
    o.min = min;
    o.max = max;
    o.step = step;
    return o;
}

// ---- A fake catalog behind the fake provider ----------------------------------------------------
// Rows the test sets; each slot answers from them and records its call with
// its arguments ("set_feature pkg/id=1").
struct fake_catalog {
    fake_mods mods;
    std::vector<mod_package_row> packages;
    std::vector<mod_feature_row> features;
    std::map<std::string, std::vector<mod_version_row>> versions;
    std::map<std::string, std::vector<mod_option_row>> options;  // "pkg/feature" or package id
    std::map<std::string, std::vector<mod_choice_row>> choices;  // "pkg/feature/option"
    std::map<std::string, std::vector<mod_resource_row>> resources;
    std::map<std::string, std::vector<mod_issue_row>> issues;
    std::vector<mod_issue_row> failures;
    std::vector<std::string> calls;  // with arguments
    std::string error = "refused by the fake";
    std::function<bool(const std::string &)> refuse = [](const std::string &) { return false; };

    int done(const std::string &call) {
        calls.push_back(call);
        return refuse(call) ? 0 : 1;
    }
    std::string last_call() const { return calls.empty() ? "" : calls.back(); }

    void wire_packages() {
        mods.answer<&kui_mods_provider::package_count>("package_count", [this](void *) { return (int)packages.size(); });
        mods.answer<&kui_mods_provider::package_row>("package_row", [this](void *, int i, mod_package_row *r) {
            if (i < 0 || i >= (int)packages.size()) return 0;
            *r = packages[(size_t)i];
            return 1;
        });
        mods.answer<&kui_mods_provider::version_count>(
            "version_count", [this](void *, const char *id) { return (int)versions[id].size(); });
        mods.answer<&kui_mods_provider::version_row>("version_row",
                                                     [this](void *, const char *id, int i, mod_version_row *r) {
                                                         auto &v = versions[id];
                                                         if (i < 0 || i >= (int)v.size()) return 0;
                                                         *r = v[(size_t)i];
                                                         return 1;
                                                     });
        mods.answer<&kui_mods_provider::select_version>("select_version", [this](void *, const char *id, const char *v) {
            return done("select_version " + std::string(id) + "=" + v);
        });
        mods.answer<&kui_mods_provider::remove_version>("remove_version", [this](void *, const char *id, const char *v) {
            return done("remove_version " + std::string(id) + "=" + v);
        });
        mods.answer<&kui_mods_provider::install_package>(
            "install_package", [this](void *, const char *path) { return done("install " + std::string(path)); });
        mods.answer<&kui_mods_provider::last_error>("last_error", [this](void *) { return error.c_str(); });
    }
    void wire_package_mode() {
        wire_packages();
        mods.answer<&kui_mods_provider::set_package_enabled>("set_package_enabled",
                                                             [this](void *, const char *id, int on) {
                                                                 return done("package " + std::string(id) + "=" +
                                                                             std::to_string(on));
                                                             });
        mods.answer<&kui_mods_provider::package_option_row>(
            "package_option_row", [this](void *, const char *id, int i, mod_option_row *r) {
                auto &v = options[id];
                if (i < 0 || i >= (int)v.size()) return 0;
                *r = v[(size_t)i];
                return 1;
            });
        mods.answer<&kui_mods_provider::set_package_option>(
            "set_package_option", [this](void *, const char *id, const char *option, const char *value) {
                return done("package_option " + std::string(id) + "/" + option + "=" + value);
            });
    }
    void wire_features() {
        wire_packages();
        mods.answer<&kui_mods_provider::feature_count>("feature_count", [this](void *) { return (int)features.size(); });
        mods.answer<&kui_mods_provider::feature_row>("feature_row", [this](void *, int i, mod_feature_row *r) {
            if (i < 0 || i >= (int)features.size()) return 0;
            *r = features[(size_t)i];
            return 1;
        });
        mods.answer<&kui_mods_provider::option_row>("option_row",
                                                    [this](void *, const char *p, const char *f, int i, mod_option_row *r) {
                                                        auto &v = options[std::string(p) + "/" + f];
                                                        if (i < 0 || i >= (int)v.size()) return 0;
                                                        *r = v[(size_t)i];
                                                        return 1;
                                                    });
        mods.answer<&kui_mods_provider::choice_row>(
            "choice_row", [this](void *, const char *p, const char *f, const char *o, int i, mod_choice_row *r) {
                auto &v = choices[std::string(p) + "/" + f + "/" + o];
                if (i < 0 || i >= (int)v.size()) return 0;
                *r = v[(size_t)i];
                return 1;
            });
        mods.answer<&kui_mods_provider::set_feature_enabled>("set_feature_enabled",
                                                             [this](void *, const char *p, const char *f, int on) {
                                                                 return done("feature " + std::string(p) + "/" + f +
                                                                             "=" + std::to_string(on));
                                                             });
        mods.answer<&kui_mods_provider::set_option_value>(
            "set_option_value", [this](void *, const char *p, const char *f, const char *o, const char *v) {
                return done("option " + std::string(p) + "/" + f + "/" + o + "=" + v);
            });
        mods.answer<&kui_mods_provider::issue_count>("issue_count", [this](void *, const char *p, const char *f) {
            return (int)issues[std::string(p) + "/" + f].size();
        });
        mods.answer<&kui_mods_provider::issue_row>("issue_row",
                                                   [this](void *, const char *p, const char *f, int i, mod_issue_row *r) {
                                                       auto &v = issues[std::string(p) + "/" + f];
                                                       if (i < 0 || i >= (int)v.size()) return 0;
                                                       *r = v[(size_t)i];
                                                       return 1;
                                                   });
        mods.answer<&kui_mods_provider::resource_count>("resource_count", [this](void *, const char *p, const char *f) {
            return (int)resources[std::string(p) + "/" + f].size();
        });
        mods.answer<&kui_mods_provider::resource_row>(
            "resource_row", [this](void *, const char *p, const char *f, int i, mod_resource_row *r) {
                auto &v = resources[std::string(p) + "/" + f];
                if (i < 0 || i >= (int)v.size()) return 0;
                *r = v[(size_t)i];
                return 1;
            });
        mods.answer<&kui_mods_provider::set_resource_path>(
            "set_resource_path", [this](void *, const char *p, const char *f, const char *res, const char *path) {
                return done("resource " + std::string(p) + "/" + f + "/" + res + "=" + path);
            });
    }
    void wire_failures() {
        mods.answer<&kui_mods_provider::load_failure_count>("load_failure_count",
                                                            [this](void *) { return (int)failures.size(); });
        mods.answer<&kui_mods_provider::load_failure_row>("load_failure_row", [this](void *, int i, mod_issue_row *r) {
            if (i < 0 || i >= (int)failures.size()) return 0;
            *r = failures[(size_t)i];
            return 1;
        });
    }
};

// A model of this game's kind on the mods page, drawn by the screen kit.
struct mods_page : ::testing::Test {
    kui_host_desc desc{};
    std::unique_ptr<kui_model> model = std::make_unique<kui_model>();
    kui_model *m = model.get();
    screen_kit kit;
    fake_catalog cat;
    void SetUp() override {
        kui_console_preset("nes", &desc);
        desc.title = "Mods Page";
        desc.no_pointer_files = 1;
        desc.mods = &cat.mods.ops;
        cat.mods.ops.package_extension = ".nesmod";
        cat.mods.ops.dialog_description = "Tobrin mod package (.nesmod)";
        kui_launcher_init(m, nullptr, &desc, nullptr);
    }
    void TearDown() override {
        kui_emoji_reset_for_tests();
        kui_mods_set_link_opener(nullptr);
    }
    std::function<void()> draw() {
        return [this] { kui_draw_launcher(m, &kit.theme, kit.width, kit.height); };
    }
    void frames(int n = 3) {
        if (m->view != KUI_VIEW_MODS) kui_set_view(m, KUI_VIEW_MODS);
        kit.draw_launcher_frames(m, n);
    }
    bool click(const std::string &label) {
        frames();
        bool found = kit.click(label, draw());
        EXPECT_TRUE(found) << "no item " << label << "\n" << kit.labels();
        return found;
    }
    bool shown(const std::string &label) { return kit.find(label) != nullptr; }
    bool checked(const std::string &label) {
        const kit_item *i = kit.find(label);
        EXPECT_NE(i, nullptr) << "no item " << label << "\n" << kit.labels();
        return i && (i->status & ImGuiItemStatusFlags_Checked);
    }
    // Text typed into the field `label`: a click on it, Ctrl+A, the text,
    // then Return.
    void type_into(const std::string &label, const std::string &text) {
        ASSERT_TRUE(click(label));
        ImGuiIO &io = ImGui::GetIO();
        io.AddKeyEvent(ImGuiMod_Ctrl, true);
        kit.press(ImGuiKey_A, draw());
        io.AddKeyEvent(ImGuiMod_Ctrl, false);
        kit.type(text, draw());
        kit.press(ImGuiKey_Enter, draw());
        kit.frame(draw());
    }
};

// ---- Listing and search ---------------------------------------------------------------------------

TEST(mods_rules, DeveloperOnlyFeaturesAreListedOnlyWhileShownAndEnabled) {
    kui_mods_provider hiding{}, showing{};
    hiding.hide_developer_features = 1;
    struct row {
        const kui_mods_provider *p;
        uint32_t developer, enabled;
        bool hidden, listed;
    } rows[] = {{&hiding, 0, 0, false, true},   {&hiding, 1, 1, true, false},   {&hiding, 1, 0, true, false},
                {&showing, 1, 1, false, true},  {&showing, 1, 0, false, false}, {nullptr, 1, 1, false, true},
                {nullptr, 1, 0, false, false},  {&showing, 0, 0, false, true}};
    for (const row &r : rows) {
        mod_feature_row f = feature("p", "f", "F");
        f.developer_only = r.developer;
        f.enabled = r.enabled;
        SCOPED_TRACE(std::to_string(r.p == &hiding) + std::to_string(r.developer) + std::to_string(r.enabled));
        EXPECT_EQ(kui_mod_feature_hidden(r.p, &f), r.hidden);
        EXPECT_EQ(kui_mod_feature_listed(r.p, &f), r.listed);
    }
    EXPECT_FALSE(kui_mod_feature_listed(&showing, nullptr));
    EXPECT_FALSE(kui_mod_feature_hidden(&hiding, nullptr));
}

TEST_F(mods_page, APackageOfDeveloperFeaturesOnlyDisappearsWhileOneWithoutFeaturesStays) {
    cat.wire_features();
    cat.features = {feature("dev", "a", "A"), feature("dev", "b", "B"), feature("mixed", "a", "A"),
                    feature("mixed", "b", "B")};
    cat.features[0].developer_only = cat.features[1].developer_only = cat.features[2].developer_only = 1;
    mod_package_row dev = package("dev", "Dev"), mixed = package("mixed", "Mixed"), bare = package("bare", "Bare"),
                    prefix = package("de", "De");
    const kui_mods_provider *p = &cat.mods.ops;
    EXPECT_TRUE(kui_mod_package_listed(p, &dev));  // nothing hidden yet
    cat.mods.ops.hide_developer_features = 1;
    EXPECT_FALSE(kui_mod_package_listed(p, &dev));
    EXPECT_TRUE(kui_mod_package_listed(p, &mixed));
    EXPECT_TRUE(kui_mod_package_listed(p, &bare));
    EXPECT_TRUE(kui_mod_package_listed(p, &prefix));  // ids compare whole
    EXPECT_TRUE(kui_mod_package_listed(p, nullptr));
    EXPECT_TRUE(kui_mod_package_listed(nullptr, &dev));
    EXPECT_EQ(kui_mod_feature_listed_count(p), 1);
    cat.mods.ops.feature_row = nullptr;
    EXPECT_TRUE(kui_mod_package_listed(p, &dev));
    EXPECT_EQ(kui_mod_feature_listed_count(p), 0);
}

TEST(mods_rules, SearchFoldsAsciiLettersOnly) {
    mod_package_row r = package("voltan.weapons", "Weapon Cycle");
    put(r.author, "Zoë Ärger");
    put(r.description, "Cycles the weapons");
    struct row {
        const char *needle;
        bool match;
    } rows[] = {{"", true},         {"WEAPON", true}, {"voltan.W", true}, {"zoë", true},      {"ZOË", false},
                {"ärger", false},   {"Ärger", true},  {"cycle zoë", false}, {"weapons zoë", true}, {"cycles", true},
                {"nothing", false}};
    for (const row &c : rows) EXPECT_EQ(kui_mod_package_matches(c.needle, &r), c.match) << c.needle;
    EXPECT_TRUE(kui_mod_package_matches(nullptr, &r));

    mod_feature_row f = feature("pkg.id", "feat-id", "Wide Views", "Display");
    put(f.status, "Needs attention");
    put(f.package_author, "Someone");
    f.maturity = 1;
    for (const char *needle : {"wide", "FEAT-ID", "display", "someone", "package pkg", "attention", "experimental"})
        EXPECT_TRUE(kui_mod_feature_matches(needle, &f)) << needle;
    EXPECT_FALSE(kui_mod_feature_matches("developer", &f));
    f.maturity = 2;
    EXPECT_TRUE(kui_mod_feature_matches("developer", &f));
    f.maturity = 0;
    EXPECT_FALSE(kui_mod_feature_matches("experimental", &f));
}

TEST(mods_rules, FeaturesSortByGroupNameThenPackageAndFeatureIdsStably) {
    std::vector<kui_mod_feature_entry> entries;
    auto add = [&](const char *pkg, const char *id, const char *name, const char *group) {
        entries.push_back({(int32_t)entries.size(), feature(pkg, id, name, group)});
    };
    add("b.pkg", "x", "Same", "Tools");
    add("a.pkg", "y", "Same", "Tools");
    add("a.pkg", "b", "Same", "Tools");
    add("z", "z", "Zed", "");
    add("c", "c", "Alpha", "Tools");
    add("c", "c", "Alpha", "Tools");  // equal: keeps its place
    add("d", "d", "Bee", "Audio");
    std::stable_sort(entries.begin(), entries.end(), kui_mod_feature_less);
    std::vector<int> order;
    for (const auto &e : entries) order.push_back(e.index);
    EXPECT_EQ(order, (std::vector<int>{3, 6, 4, 5, 2, 1, 0}));
}

// ---- Integers, booleans, choices ---------------------------------------------------------------

TEST(mods_rules, IntegersLieOnTheGridFromTheMinimum) {
    struct row {
        const char *text;
        int64_t parsed;
    } parses[] = {{"9", 9}, {"  -3", -3}, {"+4", 4}, {"", 0}, {"5abc", 1}, {"abc", 1}, {"7 ", 1},
                  {"99999999999999999999", 1}, {"-9223372036854775808", INT64_MIN}};
    for (const row &r : parses) EXPECT_EQ(kui_mod_integer_parse(r.text, 1), r.parsed) << r.text;
    struct snap {
        int64_t value, min, max, step, result;
    } snaps[] = {{9, 1, 10, 3, 7},  {12, 1, 10, 3, 10}, {-5, 1, 10, 3, 1},   {8, 1, 10, 0, 8},
                 {8, 1, 10, -2, 8}, {5, 1, 0, 1, 1},    {INT64_MAX, INT64_MIN, INT64_MAX, 2, INT64_MAX - 1},
                 {0, INT64_MIN, INT64_MAX, 3, -2}};
    for (const snap &s : snaps)
        EXPECT_EQ(kui_mod_integer_snap(s.value, s.min, s.max, s.step), s.result)
            << s.value << " in " << s.min << ".." << s.max << " step " << s.step;
}

TEST(mods_rules, OnlyLowercaseTrueChecksAndChoicesPreviewTheirLabel) {
    EXPECT_TRUE(kui_mod_boolean_checked("true"));
    for (const char *v : {"TRUE", "True", "1", "", "true "}) EXPECT_FALSE(kui_mod_boolean_checked(v)) << v;
    std::vector<mod_choice_row> choices(3);
    put(choices[0].value, "a"), put(choices[0].label, "Alpha");
    put(choices[1].value, "b");  // no label
    put(choices[2].value, "a"), put(choices[2].label, "Second alpha");
    EXPECT_EQ(kui_mod_choice_preview(choices, "a"), "Alpha");
    EXPECT_EQ(kui_mod_choice_preview(choices, "b"), "b");
    EXPECT_EQ(kui_mod_choice_preview(choices, "zz"), "zz");
}

// ---- Files, links, texts ---------------------------------------------------------------------------

TEST(mods_rules, ResourcesSayWhatTheyNeedAndOfferClearingOnlyWhenOptional) {
    struct row {
        uint32_t required, verified;
        const char *path, *kind, *status;
        const char *title, *shown, *button, *file;
        int tone;
        bool clear;
    } rows[] = {
        {1, 0, "", "", "", "Owner ROM", "Not selected", "Select file", "", 1, false},
        {0, 0, "", "", "", "Owner ROM (optional)", "Not selected", "Select file", "", 2, false},
        {0, 0, "/roms/a/Owner.nes", "", "Does not match", "Owner ROM (optional)", "Does not match", "Change file",
         "Owner.nes", 1, true},
        {1, 1, "C:\\roms\\Owner.nes", "", "Verified", "Owner ROM", "Verified", "Change file", "Owner.nes", 0, false},
        {0, 1, "/packs/hd", "directory", "Verified", "Owner ROM (optional)", "Verified", "Change folder", "hd", 0, true},
        {1, 0, "", "folder", "", "Owner ROM", "Not selected", "Select folder", "", 1, false},
    };
    for (const row &r : rows) {
        mod_resource_row res{};
        put(res.label, "Owner ROM");
        put(res.path, r.path);
        put(res.kind, r.kind);
        put(res.status, r.status);
        put(res.filter, ",*.z64,,*.v64,*.n64,");
        res.required = r.required;
        res.verified = r.verified;
        kui_mod_resource_view v = kui_mod_resource_plan(&res);
        SCOPED_TRACE(std::string(r.path) + " " + r.kind);
        EXPECT_EQ(v.title, r.title);
        EXPECT_EQ(v.status, r.shown);
        EXPECT_EQ(v.button, r.button);
        EXPECT_EQ(v.file_name, r.file);
        EXPECT_EQ(v.tone, r.tone);
        EXPECT_EQ(v.offers_clear, r.clear);
        EXPECT_EQ(v.patterns, (std::vector<std::string>{"*.z64", "*.v64", "*.n64"}));
    }
}

TEST(mods_rules, AuthorTextsAreCutAtTheirLinksNames) {
    mod_author_link links[8] = {};
    put(links[0].label, "Bob"), put(links[0].url, "https://bob.example");
    put(links[1].label, "Ann"), put(links[1].url, "https://ann.example");
    put(links[2].label, "and"), put(links[2].url, "");  // no URL: not a link
    put(links[3].label, "Ann Lee"), put(links[3].url, "https://lee.example");  // same start, later in the rows
    auto text = [](const std::vector<kui_author_piece> &pieces) {
        std::string out;
        for (const auto &p : pieces) out += p.url.empty() ? "[" + p.text + "]" : "<" + p.text + "|" + p.url + ">";
        return out;
    };
    EXPECT_EQ(text(kui_author_link_pieces("Ann and Bob", links, 4)),
              "<Ann|https://ann.example>[ and ]<Bob|https://bob.example>");
    EXPECT_EQ(text(kui_author_link_pieces("Bob, Bob and friends", links, 1)),
              "<Bob|https://bob.example>[, ]<Bob|https://bob.example>[ and friends]");
    EXPECT_EQ(text(kui_author_link_pieces("Nobody", links, 4)), "[Nobody]");
    EXPECT_EQ(text(kui_author_link_pieces("Ann", links, 0)), "[Ann]");
    EXPECT_TRUE(kui_author_link_pieces("", links, 4).empty());
    EXPECT_TRUE(kui_author_link_pieces(nullptr, links, 4).empty());
    EXPECT_EQ(text(kui_author_link_pieces("Ann", links, 99)), "<Ann|https://ann.example>");  // count capped at 8
}

TEST(mods_rules, OnlyWebPagesAreOpened) {
    struct row {
        const char *url;
        bool ok;
    } rows[] = {{"https://example.org/mod", true}, {"HTTP://example.org", true}, {"http://", false},
                {"file:///etc/passwd", false},     {"javascript:alert(1)", false}, {"--help", false},
                {"-a https://x", false},           {"https://a b", false},       {"https://a\nb", false},
                {"", false},                       {"mailto:a@b", false},        {"ftp://x", false}};
    for (const row &r : rows) EXPECT_EQ(kui_mod_link_openable(r.url), r.ok) << r.url;
    EXPECT_FALSE(kui_mod_link_openable(nullptr));
    static std::vector<std::string> opened;
    opened.clear();
    kui_mods_set_link_opener([](const char *url) { opened.push_back(url); });
    EXPECT_TRUE(kui_mods_open_link("https://example.org"));
    EXPECT_FALSE(kui_mods_open_link("file:///etc/passwd"));
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org"});
    kui_mods_set_link_opener(nullptr);
}

TEST(mods_rules, LoadFailureHeadersCountInTheSingularAndThePlural) {
    char text[128];
    kui_mods_load_failure_title(1, text, sizeof text);
    EXPECT_STREQ(text, "1 mod package could not be loaded");
    kui_mods_load_failure_title(2, text, sizeof text);
    EXPECT_STREQ(text, "2 mod packages could not be loaded");
}

// ---- Requests, completions, PLAY --------------------------------------------------------------

TEST_F(mods_page, TheInstallRequestNamesTheExtensionAndItsCompletionSaysWhatHappened) {
    cat.wire_features();
    for (bool features_tab : {false, true}) {
        kui_file_request r = kui_mods_install_request(m, features_tab);
        EXPECT_EQ(r.kind, KUI_FILE_OPEN);
        EXPECT_EQ(r.title, "Install Mod Package");
        EXPECT_EQ(r.filters, std::vector<std::string>{"*.nesmod"});
        EXPECT_EQ(r.filter_description, "Tobrin mod package (.nesmod)");
        ASSERT_TRUE(r.on_done);
        m->mods_status[0] = 0;
        r.on_done(nullptr);  // cancelled
        EXPECT_STREQ(m->mods_status, "");
        r.on_done("/tmp/a.nesmod");
        EXPECT_EQ(cat.last_call(), "install /tmp/a.nesmod");
        EXPECT_STREQ(m->mods_status, "Package installed. Changes apply when you press PLAY.");
        cat.refuse = [](const std::string &) { return true; };
        r.on_done("/tmp/b.nesmod");
        EXPECT_STREQ(m->mods_status, "refused by the fake");
        cat.error = "";
        r.on_done("/tmp/b.nesmod");
        EXPECT_STREQ(m->mods_status, "The mod operation failed.");
        cat.error = "refused by the fake";
        cat.refuse = [](const std::string &) { return false; };
    }
    // The completion keeps the provider of its request.
    kui_file_request r = kui_mods_install_request(m, true);
    m->desc.mods = nullptr;
    r.on_done("/tmp/c.nesmod");
    EXPECT_EQ(cat.last_call(), "install /tmp/c.nesmod");
    m->desc.mods = &cat.mods.ops;
    // Without an extension or description, the family's own.
    cat.mods.ops.package_extension = "";
    cat.mods.ops.dialog_description = nullptr;
    r = kui_mods_install_request(m, false);
    EXPECT_EQ(r.filters, std::vector<std::string>{"*.psxmod"});
    EXPECT_EQ(r.filter_description, "Wendle mod package (.psxmod)");
    frames();
    m->mods_show_packages = 1;
    frames();
    EXPECT_TRUE(shown("Install .psxmod")) << kit.labels();
}

TEST_F(mods_page, PlaysCheckReloadsForTheBootPath) {
    EXPECT_TRUE(kui_mods_apply_check(m));  // no reload slot
    std::string path;
    cat.mods.answer<&kui_mods_provider::commit>("commit", [&](void *, const char *p) {
        path = p ? p : "(null)";
        return 0;
    });
    cat.mods.answer<&kui_mods_provider::last_error>("last_error", [](void *) { return "feature x needs y"; });
    m->game_selected = 1;
    kui_copy_text(m->game_path, "/games/demo.nes");
    EXPECT_FALSE(kui_mods_apply_check(m));
    EXPECT_EQ(path, "/games/demo.nes");
    EXPECT_STREQ(m->mods_status, "feature x needs y");
    cat.mods.answer<&kui_mods_provider::commit>("commit", [](void *, const char *) { return 1; });
    EXPECT_TRUE(kui_mods_apply_check(m));
    m->desc.mods = nullptr;
    EXPECT_TRUE(kui_mods_apply_check(m));
}

// ---- Enable all / Disable all -----------------------------------------------------------------------

TEST_F(mods_page, DisableAllRollsBackInReverseOrderWhenOneIsRefused) {
    cat.wire_features();
    cat.features = {feature("a", "1", "One", "", 1), feature("a", "2", "Two", "", 1), feature("b", "3", "Three", "", 0),
                    feature("b", "4", "Four", "", 1), feature("c", "5", "Five", "", 1)};
    cat.features[1].developer_only = 1;
    cat.mods.ops.hide_developer_features = 1;
    cat.refuse = [](const std::string &c) { return c == "feature c/5=0"; };
    cat.error = "c/5 is required";
    EXPECT_FALSE(kui_mods_set_all_enabled(m, false));
    EXPECT_EQ(cat.calls, (std::vector<std::string>{"feature a/1=0", "feature b/4=0", "feature c/5=0", "feature b/4=1",
                                                   "feature a/1=1"}));
    EXPECT_STREQ(m->mods_status, "c/5 is required");
    // The kept text wins over what the rollback left as the last error.
    cat.calls.clear();
    cat.refuse = [](const std::string &c) { return c == "feature b/3=1"; };
    cat.error = "";
    EXPECT_FALSE(kui_mods_set_all_enabled(m, true));
    EXPECT_EQ(cat.calls, (std::vector<std::string>{"feature b/3=1"}));
    EXPECT_STREQ(m->mods_status, "The mod operation failed.");
    // Nothing to change is a success.
    cat.calls.clear();
    cat.refuse = [](const std::string &) { return false; };
    cat.features = {feature("a", "1", "One", "", 0)};
    EXPECT_TRUE(kui_mods_set_all_enabled(m, false));
    EXPECT_TRUE(cat.calls.empty());
    EXPECT_STREQ(m->mods_status, "All mod features disabled. Changes apply on PLAY.");
    EXPECT_TRUE(kui_mods_set_all_enabled(m, true));
    EXPECT_STREQ(m->mods_status, "All mod features enabled. Changes apply on PLAY.");
    // A row that cannot be fetched changes nothing.
    cat.calls.clear();
    cat.mods.answer<&kui_mods_provider::feature_count>("feature_count", [](void *) { return 3; });
    cat.error = "row 1 is gone";
    EXPECT_FALSE(kui_mods_set_all_enabled(m, false));
    EXPECT_TRUE(cat.calls.empty());
    EXPECT_STREQ(m->mods_status, "row 1 is gone");
    m->desc.mods = nullptr;
    EXPECT_FALSE(kui_mods_set_all_enabled(m, true));
}

// ---- The page drawn ------------------------------------------------------------------------------

TEST_F(mods_page, APackageModeProviderShowsOnlyThePackagesWithTheirSwitchAndOptions) {
    cat.wire_package_mode();
    cat.packages = {package("a", "Alpha"), package("b", "Beta")};
    cat.packages[0].enabled = 1;
    cat.packages[0].option_count = 2;
    cat.options["a"] = {option("speed", 2, "4", 1, 10, 3, "Tuning"), option("loud", 0, "TRUE")};
    frames();
    EXPECT_FALSE(shown("Features")) << kit.labels();
    EXPECT_FALSE(shown("Installed packages"));
    EXPECT_EQ(m->mods_show_packages, 1);
    EXPECT_TRUE(shown("Alpha\n1.0  [enabled]")) << kit.labels();
    EXPECT_TRUE(shown("Beta\n1.0  [disabled]"));
    EXPECT_TRUE(checked("Enabled"));
    ASSERT_TRUE(click("Enabled"));
    EXPECT_EQ(cat.last_call(), "package a=0");
    // "TRUE" shows unchecked; the first click writes "true".
    EXPECT_FALSE(checked("Label loud"));
    ASSERT_TRUE(click("Label loud"));
    EXPECT_EQ(cat.last_call(), "package_option a/loud=true");
    // The search filters the options by label, description and group.
    kui_copy_text(m->mods_search, "tuning");
    frames();
    EXPECT_TRUE(shown("##integer")) << kit.labels();
    EXPECT_FALSE(shown("Label loud"));
    cat.refuse = [](const std::string &) { return true; };
    kui_copy_text(m->mods_search, "");
    ASSERT_TRUE(click("Label loud"));
    EXPECT_STREQ(m->mods_status, "refused by the fake");
}

TEST_F(mods_page, TheSelectionIsRepairedAndMovesUpAfterARemoval) {
    cat.wire_features();
    cat.packages = {package("a", "Alpha"), package("b", "Beta"), package("c", "Gamma"), package("d", "Delta")};
    m->mods_show_packages = 1;
    m->mods_selected_package = 7;
    frames();
    EXPECT_EQ(m->mods_selected_package, 0);
    ASSERT_TRUE(click("Delta\n1.0"));
    EXPECT_EQ(m->mods_selected_package, 3);
    ASSERT_TRUE(click("Remove"));
    frames();
    EXPECT_TRUE(shown("Cancel")) << kit.labels();
    ASSERT_TRUE(click("Remove##confirm"));
    EXPECT_EQ(cat.last_call(), "remove_version d=1.0");
    EXPECT_EQ(m->mods_selected_package, 2);
    frames();
    EXPECT_FALSE(shown("Cancel"));
    // At index 0 it stays; Cancel removes nothing.
    m->mods_selected_package = 0;
    ASSERT_TRUE(click("Remove"));
    ASSERT_TRUE(click("Cancel"));
    EXPECT_EQ(cat.last_call(), "remove_version d=1.0");
    ASSERT_TRUE(click("Remove"));
    ASSERT_TRUE(click("Remove##confirm"));
    EXPECT_EQ(cat.last_call(), "remove_version a=1.0");
    EXPECT_EQ(m->mods_selected_package, 0);
    // A refused removal says why and keeps the selection.
    m->mods_selected_package = 2;
    cat.refuse = [](const std::string &) { return true; };
    cat.error = "Disable this package's features before removing it.";
    ASSERT_TRUE(click("Remove"));
    ASSERT_TRUE(click("Remove##confirm"));
    EXPECT_EQ(m->mods_selected_package, 2);
    EXPECT_STREQ(m->mods_status, "Disable this package's features before removing it.");
    // With nothing listed the detail pane asks for a package.
    cat.packages.clear();
    frames();
    EXPECT_FALSE(shown("Remove"));
    EXPECT_EQ(m->mods_selected_package, 2);  // nothing listed: nothing to repair to
}

TEST_F(mods_page, ASearchThatHidesTheSelectionKeepsItsDetailAndSaysNothingMatches) {
    cat.wire_features();
    cat.packages = {package("a", "Alpha"), package("b", "Beta")};
    m->mods_show_packages = 1;
    m->mods_selected_package = 1;
    kui_copy_text(m->mods_search, "alp");
    frames();
    EXPECT_TRUE(shown("Alpha\n1.0"));
    EXPECT_FALSE(shown("Beta\n1.0"));
    EXPECT_EQ(m->mods_selected_package, 1);
    EXPECT_TRUE(shown("Remove"));  // Beta's detail
    kui_copy_text(m->mods_search, "zzz");
    frames();
    EXPECT_FALSE(shown("Alpha\n1.0"));
    EXPECT_EQ(m->mods_selected_package, 1);
    // The search is shared: the Features tab filters by it too.
    m->mods_show_packages = 0;
    cat.features = {feature("a", "f", "Feature F")};
    frames();
    EXPECT_FALSE(shown("##enabled Feature F"));
}

TEST_F(mods_page, TheVersionComboNeedsTwoVersionsAndSelectsOne) {
    cat.wire_features();
    cat.packages = {package("a", "Alpha", "2.0")};
    cat.versions["a"] = {{"1.0", 0, 1}};
    m->mods_show_packages = 1;
    frames();
    EXPECT_FALSE(shown("##mod_version")) << kit.labels();
    cat.versions["a"] = {{"1.0", 0, 1}, {"2.0", 1, 0}};
    ASSERT_TRUE(click("##mod_version"));
    kit.frame(draw());
    ASSERT_TRUE(kit.click("1.0", draw())) << kit.labels();
    EXPECT_EQ(cat.last_call(), "select_version a=1.0");
    cat.refuse = [](const std::string &) { return true; };
    cat.error = "Unknown package version.";
    ASSERT_TRUE(click("##mod_version"));
    kit.frame(draw());
    ASSERT_TRUE(kit.click("1.0", draw()));
    EXPECT_STREQ(m->mods_status, "Unknown package version.");
}

TEST_F(mods_page, LoadFailuresHeadThePageWithTheirMessages) {
    cat.wire_features();
    cat.wire_failures();
    mod_issue_row f{};
    put(f.message, "broken.pkg: manifest has an invalid option");
    put(f.kind, "packages/broken.pkg/1.0/manifest.toml");
    cat.failures = {f};
    frames();
    EXPECT_TRUE(shown("1 mod package could not be loaded")) << kit.labels();
    cat.failures.push_back(f);
    frames();
    EXPECT_TRUE(shown("2 mod packages could not be loaded")) << kit.labels();
    EXPECT_TRUE(shown("Features"));
    EXPECT_TRUE(shown("Installed packages"));
}

TEST_F(mods_page, ARefusedToggleSpringsBackOnTheNextFrame) {
    cat.wire_features();
    cat.features = {feature("a", "f", "Feature F", "Tools", 0)};
    frames();
    EXPECT_FALSE(checked("##enabled Feature F"));
    cat.refuse = [](const std::string &) { return true; };
    cat.error = "Select and verify this feature's required owner ROM.";
    ASSERT_TRUE(click("##enabled Feature F"));
    EXPECT_EQ(cat.last_call(), "feature a/f=1");
    kit.frame(draw());
    EXPECT_FALSE(checked("##enabled Feature F"));
    EXPECT_STREQ(m->mods_status, "Select and verify this feature's required owner ROM.");
    // Accepted: the provider's row says so, and so does the box.
    cat.refuse = [](const std::string &) { return false; };
    ASSERT_TRUE(click("##enabled Feature F"));
    cat.features[0].enabled = 1;
    kit.frame(draw());
    EXPECT_TRUE(checked("##enabled Feature F"));
}

TEST_F(mods_page, TypingASearchOpensEveryGroupAndClearingItLeavesThemAsTheUserHadThem) {
    cat.wire_features();
    cat.features = {feature("a", "f", "Feature F", "Tools"), feature("b", "g", "Feature G", ""),
                    feature("c", "h", "Feature H", "Tools")};
    frames();
    EXPECT_TRUE(shown("##enabled Feature F")) << kit.labels();
    EXPECT_TRUE(shown("General##general"));
    ASSERT_TRUE(click("Tools"));  // the user closes the group
    EXPECT_FALSE(shown("##enabled Feature F"));
    EXPECT_TRUE(shown("##enabled Feature G"));
    kui_copy_text(m->mods_search, "feature");
    frames();
    EXPECT_TRUE(shown("##enabled Feature F"));
    EXPECT_TRUE(shown("##enabled Feature H"));
    kui_copy_text(m->mods_search, "");
    frames();
    EXPECT_FALSE(shown("##enabled Feature F"));
    kui_copy_text(m->mods_search, "nothing like it");
    frames();
    EXPECT_FALSE(shown("Tools"));
}

TEST_F(mods_page, TheSelectedFeatureIsClampedAndRepairedToTheFirstSortedEntry) {
    cat.wire_features();
    cat.features = {feature("z", "z", "Zed", "Tools"), feature("a", "a", "Alpha", "Audio"),
                    feature("d", "d", "Dev", "Audio")};
    cat.features[2].developer_only = 1;  // not enabled: not listed
    m->mods_selected_feature = 9;
    kui_plan_mod_features(m);
    EXPECT_EQ(m->mods_selected_feature, 1);  // clamped to 2, not listed, then "Alpha" sorts first
    m->mods_selected_feature = 0;
    kui_mod_feature_plan plan = kui_plan_mod_features(m);
    EXPECT_EQ(m->mods_selected_feature, 0);
    EXPECT_EQ(plan.listed, 2);
    kui_copy_text(m->mods_search, "nothing");
    m->mods_selected_feature = 2;
    plan = kui_plan_mod_features(m);
    EXPECT_EQ(m->mods_selected_feature, 0);  // no entry passed the search: the first listed index
    EXPECT_TRUE(plan.entries.empty());
    frames();
    EXPECT_NE(kit.labels().find("##mod_feature_list"), std::string::npos);
    cat.features.clear();
    m->mods_selected_feature = 5;
    kui_plan_mod_features(m);
    EXPECT_EQ(m->mods_selected_feature, 0);
}

TEST_F(mods_page, TheOptionEditorsCommitTheirTypesValues) {
    cat.wire_features();
    mod_feature_row f = feature("a", "f", "Feature F", "Tools", 1);
    f.option_count = 4;
    cat.features = {f};
    cat.options["a/f"] = {option("grid", 2, "4", 1, 10, 3), option("flag", 0, "TRUE", 0, 1, 1, "Switches"),
                          option("mode", 1, "b", 0, 0, 0, "Switches"), option("name", 3, "old")};
    cat.options["a/f"][2].choice_count = 2;
    mod_choice_row ca{}, cb{};
    put(ca.value, "a"), put(ca.label, "Mode A");
    put(cb.value, "b"), put(cb.label, "Mode B");
    cat.choices["a/f/mode"] = {ca, cb};
    frames();
    // The integer grid: 9 gives 7, 12 gives 10.
    type_into("##integer", "9");
    EXPECT_EQ(cat.last_call(), "option a/f/grid=7");
    cat.options["a/f"][0].value[0] = '7', cat.options["a/f"][0].value[1] = 0;
    type_into("##integer", "12");
    EXPECT_EQ(cat.last_call(), "option a/f/grid=10");
    // A value with letters after its digits shows the minimum: a step from
    // there commits the minimum plus a step.
    put(cat.options["a/f"][0].value, "5abc");
    ASSERT_TRUE(click("+"));
    EXPECT_EQ(cat.last_call(), "option a/f/grid=4");
    // "TRUE" reads unchecked; the first click writes "true".
    EXPECT_FALSE(checked("Label flag"));
    ASSERT_TRUE(click("Label flag"));
    EXPECT_EQ(cat.last_call(), "option a/f/flag=true");
    // A choice.
    ASSERT_TRUE(click("##choice"));
    kit.frame(draw());
    ASSERT_TRUE(kit.click("Mode A", draw())) << kit.labels();
    EXPECT_EQ(cat.last_call(), "option a/f/mode=a");
    // Text, committed when the field is left.
    type_into("##text", "new name");
    EXPECT_EQ(cat.last_call(), "option a/f/name=new name");
    // A locked option is drawn disabled and never committed.
    cat.options["a/f"][1].locked = 1;
    size_t calls = cat.calls.size();
    ASSERT_TRUE(click("Label flag"));
    EXPECT_EQ(cat.calls.size(), calls);
    EXPECT_TRUE(kit.find("Label flag")->disabled);
    // A refusal says why; the next frame draws the provider's value again.
    cat.refuse = [](const std::string &) { return true; };
    cat.error = "Change this mod in the launcher, then restart the game.";
    type_into("##integer", "10");
    EXPECT_STREQ(m->mods_status, "Change this mod in the launcher, then restart the game.");
}

TEST_F(mods_page, AnOptionalFileWithoutAPathHasNoClearButton) {
    cat.wire_features();
    cat.features = {feature("a", "f", "Feature F", "Tools", 1)};
    mod_resource_row required{}, optional{};
    put(required.id, "owner"), put(required.label, "Owner ROM"), put(required.filter, "*.nes");
    required.required = 1;
    put(optional.id, "extra"), put(optional.label, "Extra ROM");
    cat.resources["a/f"] = {required, optional};
    frames();
    EXPECT_EQ(kit.labels().find("Clear selection"), std::string::npos) << kit.labels();
    put(cat.resources["a/f"][1].path, "/roms/Extra.nes");
    frames();
    ASSERT_TRUE(click("Clear selection"));
    EXPECT_EQ(cat.last_call(), "resource a/f/extra=");
    EXPECT_STREQ(m->mods_status, "Extra ROM selection cleared. Changes apply on PLAY.");
    // The file request and its completion.
    mod_feature_row f = cat.features[0];
    kui_file_request r = kui_mod_resource_request(m, &f, &cat.resources["a/f"][0]);
    EXPECT_EQ(r.kind, KUI_FILE_OPEN);
    EXPECT_EQ(r.title, "Owner ROM");
    EXPECT_EQ(r.filters, std::vector<std::string>{"*.nes"});
    r.on_done("/roms/Owner.nes");
    EXPECT_EQ(cat.last_call(), "resource a/f/owner=/roms/Owner.nes");
    EXPECT_STREQ(m->mods_status, "Owner ROM verified. Changes apply on PLAY.");
    cat.refuse = [](const std::string &) { return true; };
    cat.error = "Owner ROM: does not match";
    r.on_done("/roms/Other.nes");
    EXPECT_STREQ(m->mods_status, "Owner ROM: does not match");
    put(cat.resources["a/f"][0].kind, "directory");
    EXPECT_EQ(kui_mod_resource_request(m, &f, &cat.resources["a/f"][0]).kind, KUI_FILE_FOLDER);
}

TEST_F(mods_page, AuthorLinksOpenTheirPageAndIssuesAreListed) {
    cat.wire_features();
    mod_feature_row f = feature("a", "f", "Feature F", "Tools", 1);
    put(f.package_author, "Ann and Bob");
    put(f.author_links[0].label, "Ann"), put(f.author_links[0].url, "https://ann.example");
    put(f.author_links[1].label, "Bob"), put(f.author_links[1].url, "javascript:alert(1)");
    f.author_link_count = 2;
    put(f.source_url, "https://source.example");
    put(f.status, "Needs attention");
    f.needs_attention = 1;
    f.maturity = 1;
    f.camera_controls = 1;
    cat.features = {f};
    mod_issue_row issue{};
    issue.severity = 2;
    put(issue.message, "Requires b/g");
    put(issue.related_package_id, "b"), put(issue.related_feature_id, "g");
    cat.issues["a/f"] = {issue};
    static std::vector<std::string> opened;
    opened.clear();
    kui_mods_set_link_opener([](const char *url) { opened.push_back(url); });
    ASSERT_TRUE(click("Ann"));
    ASSERT_TRUE(click("Project page"));
    ASSERT_TRUE(click("Bob"));  // not a web page: never opened
    EXPECT_EQ(opened, (std::vector<std::string>{"https://ann.example", "https://source.example"}));
    ASSERT_TRUE(click("Review Camera Bindings"));
    EXPECT_EQ(m->view, KUI_VIEW_CONTROLLER);
    EXPECT_EQ(m->controller_player, 0);
}

// ---- Keys and a controller ---------------------------------------------------------------------------

// Presses `directions` in turn (each until the focus rests on `label`, at
// most 16 times), then `activate`; false when it never got there.
bool navigate_to(screen_kit &kit, const std::function<void()> &draw, const std::string &label,
                 std::initializer_list<int> directions, int activate) {
    auto on_it = [&] {
        const kit_item *item = kit.find(label);
        return item && GImGui->NavId == item->id;
    };
    for (int direction : directions)
        for (int i = 0; i < 16 && !on_it(); i++) {
            kit.press(direction, draw);
            kit.frame(draw);
            kit.frame(draw);
        }
    if (!on_it()) return false;
    kit.press(activate, draw);
    return true;
}

TEST_F(mods_page, EveryControlOfThePageIsReachedByKeysAndByAController) {
    cat.wire_features();
    mod_feature_row f = feature("a", "f", "Feature F", "Tools", 0);
    f.option_count = 1;
    cat.features = {f};
    cat.options["a/f"] = {option("flag", 0, "false")};
    cat.packages = {package("a", "Alpha")};
    struct row {
        const char *how;
        int up, down, left, right, activate;
    } rows[] = {{"keyboard", ImGuiKey_UpArrow, ImGuiKey_DownArrow, ImGuiKey_LeftArrow, ImGuiKey_RightArrow,
                 ImGuiKey_Space},
                {"controller", ImGuiKey_GamepadDpadUp, ImGuiKey_GamepadDpadDown, ImGuiKey_GamepadDpadLeft,
                 ImGuiKey_GamepadDpadRight, ImGuiKey_GamepadFaceDown}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.how);
        screen_kit k;
        if (r.up == ImGuiKey_GamepadDpadUp) {
            ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
            ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
        }
        kui_launcher_init(m, nullptr, &desc, nullptr);
        auto d = [&] { kui_draw_launcher(m, &k.theme, k.width, k.height); };
        // The header's Mods button leads to the page.
        k.draw_launcher_frames(m, 4);
        ASSERT_TRUE(navigate_to(k, d, "Mods", {r.up, r.left, r.right}, r.activate)) << k.labels();
        EXPECT_EQ(m->view, KUI_VIEW_MODS);
        k.draw_launcher_frames(m, 4);
        // A feature's switch and its option.
        cat.calls.clear();
        ASSERT_TRUE(navigate_to(k, d, "##enabled Feature F", {r.up, r.left}, r.activate)) << k.labels();
        EXPECT_EQ(cat.last_call(), "feature a/f=1");
        ASSERT_TRUE(navigate_to(k, d, "Label flag", {r.right, r.down}, r.activate)) << k.labels();
        EXPECT_EQ(cat.last_call(), "option a/f/flag=true");
        // The other tab, and a package's Remove there.
        ASSERT_TRUE(navigate_to(k, d, "Installed packages", {r.up, r.right}, r.activate)) << k.labels();
        EXPECT_EQ(m->mods_show_packages, 1);
        k.draw_launcher_frames(m, 4);
        ASSERT_TRUE(navigate_to(k, d, "Remove", {r.down, r.right}, r.activate)) << k.labels();
        k.draw_launcher_frames(m, 3);
        EXPECT_NE(k.find("Remove##confirm"), nullptr) << k.labels();
        k.press(r.up == ImGuiKey_UpArrow ? ImGuiKey_Escape : ImGuiKey_GamepadFaceRight, d);
        m->mods_show_packages = 0;
    }
}

// ---- The real catalog ----------------------------------------------------------------------------

// The page on the process's catalog over a mods folder of the test: a
// package installed through the install completion from a .nesmod the test
// wrote, its feature switched by a click, its options edited, its removal
// refused while the feature is on and done once it is off, and a second
// version chosen in the combo.
TEST_F(mods_page, TheRealCatalogInstallsSwitchesEditsAndRemoves) {
    temp_dir dir;
    std::string root = dir / "mods";
    make_dirs(root);
    ASSERT_TRUE(mod_catalog_open(root.c_str(), MOD_TEST_GAME_ID, MOD_TEST_IMAGE_CRC)) << mod_catalog_last_error();
    // The process's catalog is closed again however the test ends.
    struct closing {
        ~closing() { *mod_catalog_get() = mod_catalog{}; }
    } close_catalog;
    m->desc.mods = mod_catalog_get_ops();
    put_file(dir / "diag.nesmod", kit_nesmod(kit_diagnostics_manifest(MOD_TEST_GAME_ID, MOD_TEST_IMAGE_CRC)));
    frames();
    EXPECT_TRUE(shown("Install .nesmod")) << kit.labels();
    kui_mods_install_request(m, true).on_done((dir / "diag.nesmod").c_str());
    EXPECT_STREQ(m->mods_status, "Package installed. Changes apply when you press PLAY.");
    frames();
    ASSERT_TRUE(shown("##enabled Session log")) << kit.labels();
    EXPECT_FALSE(checked("##enabled Session log"));
    ASSERT_TRUE(click("##enabled Session log"));
    kit.frame(draw());
    EXPECT_TRUE(checked("##enabled Session log"));
    EXPECT_EQ(mod_catalog_feature_enabled("tobrin.developer.diagnostics", "diagnostics"), 1);
    // Options: the catalog checks them.
    char value[64];
    ASSERT_TRUE(click("Verbose lines"));
    ASSERT_EQ(mod_catalog_option_value("tobrin.developer.diagnostics", "diagnostics", "verbose", value, sizeof value),
              1);
    EXPECT_STREQ(value, "true");
    type_into("##integer", "250");  // onto the grid of 60 from 60
    mod_catalog_option_value("tobrin.developer.diagnostics", "diagnostics", "heartbeat", value, sizeof value);
    EXPECT_STREQ(value, "240");
    ASSERT_TRUE(click("##choice"));
    kit.frame(draw());
    ASSERT_TRUE(kit.click("Quiet", draw())) << kit.labels();
    mod_catalog_option_value("tobrin.developer.diagnostics", "diagnostics", "level", value, sizeof value);
    EXPECT_STREQ(value, "quiet");
    // Removal is refused while the feature is on.
    ASSERT_TRUE(click("Installed packages"));
    ASSERT_TRUE(shown("Session diagnostics\n1.0.0")) << kit.labels();
    ASSERT_TRUE(click("Remove"));
    ASSERT_TRUE(click("Remove##confirm"));
    EXPECT_STREQ(m->mods_status, "Disable this package's features before removing it.");
    // A second version: the combo offers both; choosing 1.0.0 rolls back.
    put_file(dir / "diag2.nesmod", kit_nesmod(kit_diagnostics_manifest(MOD_TEST_GAME_ID, MOD_TEST_IMAGE_CRC, "1.1.0")));
    kui_mods_install_request(m, false).on_done((dir / "diag2.nesmod").c_str());
    frames();
    ASSERT_TRUE(shown("Session diagnostics\n1.1.0")) << kit.labels();
    ASSERT_TRUE(click("##mod_version"));
    kit.frame(draw());
    ASSERT_TRUE(kit.click("1.0.0", draw())) << kit.labels();
    frames();
    EXPECT_TRUE(shown("Session diagnostics\n1.0.0")) << kit.labels();
    // Off, then removed: the folder goes and the list is empty.
    ASSERT_TRUE(click("Features"));
    ASSERT_TRUE(click("Disable all"));
    EXPECT_STREQ(m->mods_status, "All mod features disabled. Changes apply on PLAY.");
    ASSERT_TRUE(click("Installed packages"));
    ASSERT_TRUE(click("Remove"));
    ASSERT_TRUE(click("Remove##confirm"));
    EXPECT_FALSE(plat_file_exists((root + "/packages/tobrin.developer.diagnostics/1.0.0/manifest.toml").c_str()));
    frames();
    EXPECT_TRUE(shown("Session diagnostics\n1.1.0")) << kit.labels();
}

}  // namespace
