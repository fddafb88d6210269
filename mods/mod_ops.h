// The mod catalog's function table for user interfaces (the launcher's mods
// pages, the runtime menu, diagnostics). The launcher knows the table's type
// as kui_mods_provider. Everything a slot returns is copied into a fixed-size
// row supplied by the caller: the row is zeroed, then each text is cut to its
// width less one byte and zero-terminated. Every slot takes the user word
// first; a null slot is a service that is not offered.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Rows ------------------------------------------------------------------
struct mod_author_link {
    char label[64];
    char url[256];
};

struct mod_package_row {
    // The manifest caps an id at MOD_ROW_ID_MAX, 95 characters, which with the zero fills this
    // field exactly. An id read from a row is therefore whole and can be passed back to the other
    // slots, while longer free texts such as the description may arrive cut.
    char id[96];
    // Sized from MOD_VERSION_MAX: 31 characters and the zero. Raising that limit without widening
    // this field would cut versions, and a cut text no longer names the same install folder.
    char version[32];
    char name[128];
    char author[96];
    mod_author_link author_links[8];  // left empty
    int32_t author_link_count;        // left 0
    char description[512];
    char license[64];
    char source_label[128];  // left empty
    char source_url[256];    // left empty
    char status[256];
    uint32_t enabled;
    uint32_t option_count;
    uint32_t installed;
    uint32_t needs_attention;
};

struct mod_version_row {
    char version[32];
    uint32_t selected;
    uint32_t removable;
};

struct mod_feature_row {
    // A feature is looked up inside one package, so two packages may use the same feature id.
    // Identify a row by package_id and id together, never by id alone.
    char id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char name[128];
    char package_author[96];
    mod_author_link author_links[8];  // left empty
    int32_t author_link_count;        // left 0
    char description[512];
    char source_label[128];  // left empty
    char source_url[256];    // left empty
    char group[96];
    char status[256];
    uint32_t enabled;
    uint32_t option_count;
    uint32_t needs_attention;
    uint32_t camera_controls;
    uint32_t developer_only;  // left 0
    int32_t maturity;         // 0 stable, 1 experimental, 2 developer
};

struct mod_option_row {
    char id[96];
    char label[128];
    char description[512];
    char group[96];
    // Values are text for every type, as in the manifest, where a boolean defaults to "false" and
    // an integer also has its default stored as a string. The texts go back in the same form
    // through set_option_value.
    char value[128];
    char default_value[128];
    // These numbers are those of mod_option_type in the manifest header. Nothing ties the two
    // together at compile time, so a new type has to be added in both places.
    uint32_t type;  // 0 boolean, 1 choice, 2 integer
    // Fills bytes 1092 to 1095 so that min starts on a multiple of 8. Being a named member, it
    // keeps the layout the same where int64_t needs only 4-byte alignment, and it is zeroed with
    // the rest of the row.
    uint32_t pad0;  // zero
    int64_t min;
    int64_t max;
    int64_t step;
    uint32_t choice_count;
    uint32_t locked;  // left 0: the catalog locks no option
};

struct mod_choice_row {
    char value[128];
    char label[128];
};

struct mod_issue_row {
    uint32_t severity;  // always 2
    char kind[192];
    char message[512];
    char related_package_id[96];
    char related_feature_id[96];
};

struct mod_resource_row {
    char id[96];
    char label[128];
    char description[512];
    // Holds 1023 bytes of path and the zero. A longer path is cut here, so the text is for display
    // and does not prove which file was chosen.
    char path[1024];
    char status[256];
    char filter[128];
    char filter_description[128];
    uint32_t required;
    uint32_t verified;
    char kind[64];  // left empty: a file is chosen
};

// Callers supply the rows, so both sides must agree on every byte. These checks stop the build
// when a field is added, resized or moved in a way that shifts a pinned offset or size.
static_assert(sizeof(mod_author_link) == 320);
static_assert(sizeof(mod_package_row) == 4148);
// 96 + 32 + 128 + 96 = 352 for the four texts before the links. Eight links of 320 bytes then end
// at 2912, where the count sits, and the description follows 4 bytes later at 2916.
static_assert(offsetof(mod_package_row, author_links) == 352);
static_assert(offsetof(mod_package_row, author_link_count) == 2912);
static_assert(offsetof(mod_package_row, description) == 2916);
static_assert(offsetof(mod_package_row, status) == 3876);
static_assert(offsetof(mod_package_row, enabled) == 4132);
static_assert(offsetof(mod_package_row, needs_attention) == 4144);
static_assert(sizeof(mod_version_row) == 40);
// The last text ends at 4388 and six 4-byte members follow, giving 4412. Nothing in this row needs
// more than 4-byte alignment, so there is no padding.
static_assert(sizeof(mod_feature_row) == 4412);
static_assert(offsetof(mod_feature_row, package_version) == 192);
static_assert(offsetof(mod_feature_row, author_link_count) == 3136);
static_assert(offsetof(mod_feature_row, group) == 4036);
static_assert(offsetof(mod_feature_row, status) == 4132);
static_assert(offsetof(mod_feature_row, enabled) == 4388);
static_assert(offsetof(mod_feature_row, maturity) == 4408);
// Six texts come first: 96 + 128 + 512 + 96 + 128 + 128 = 1088. The type and pad0 take 8 bytes,
// min, max and step take 24, and choice_count lands at 1120.
static_assert(offsetof(mod_option_row, type) == 1088);
static_assert(offsetof(mod_option_row, min) == 1096);
static_assert(offsetof(mod_option_row, choice_count) == 1120);
static_assert(sizeof(mod_option_row) == 1128);
static_assert(sizeof(mod_choice_row) == 256);
static_assert(offsetof(mod_issue_row, kind) == 4);
static_assert(offsetof(mod_issue_row, related_feature_id) == 804);
static_assert(sizeof(mod_issue_row) == 900);
// 96 + 128 + 512 + 1024 + 256 + 128 + 128 = 2272. The two flags come before kind, so kind starts
// at 2280 and the row ends at 2344.
static_assert(offsetof(mod_resource_row, required) == 2272);
static_assert(offsetof(mod_resource_row, kind) == 2280);
static_assert(sizeof(mod_resource_row) == 2344);

// ---- The table -----------------------------------------------------------------
struct kui_mods_provider {
    // Callers pass this word on unchanged instead of assuming that it is null.
    void *user_data;  // null; passed back first to every slot
    int (*package_count)(void *user);
    int (*package_row)(void *user, int index, mod_package_row *row);
    // The slot functions declared below include none for this slot or package_choice_row, so test
    // both for null before calling. Options are otherwise reached through option_row, which also
    // takes the feature id.
    int (*package_option_row)(void *user, const char *package_id, int index, mod_option_row *row);
    int (*package_choice_row)(void *user, const char *package_id, const char *option_id, int index,
                              mod_choice_row *row);
    int (*version_count)(void *user, const char *package_id);
    int (*version_row)(void *user, const char *package_id, int index, mod_version_row *row);
    int (*install_package)(void *user, const char *archive_path);
    int (*remove_version)(void *user, const char *package_id, const char *version);
    int (*set_package_enabled)(void *user, const char *package_id, int on);
    int (*select_version)(void *user, const char *package_id, const char *version);
    int (*set_package_option)(void *user, const char *package_id, const char *option_id,
                              const char *value);
    // Load, verify and commit the selection for play (the launcher's PLAY).
    int (*commit)(void *user, const char *rom_path);
    // Unlike the row slots, this one hands out a pointer to text the caller does not own. Copy the
    // text if it is needed after another call into the table.
    const char *(*last_error)(void *user);
    int (*feature_count)(void *user);
    int (*feature_row)(void *user, int index, mod_feature_row *row);
    int (*option_row)(void *user, const char *package_id, const char *feature_id, int index,
                      mod_option_row *row);
    int (*choice_row)(void *user, const char *package_id, const char *feature_id,
                      const char *option_id, int index, mod_choice_row *row);
    int (*set_feature_enabled)(void *user, const char *package_id, const char *feature_id, int on);
    int (*set_option_value)(void *user, const char *package_id, const char *feature_id,
                            const char *option_id, const char *value);
    // The index of issue_row counts within the list of one package and feature pair, so take the
    // count with the same two ids.
    int (*issue_count)(void *user, const char *package_id, const char *feature_id);
    int (*issue_row)(void *user, const char *package_id, const char *feature_id, int index,
                     mod_issue_row *row);
    // This and the next member are plain texts among the function slots: read them directly,
    // without a call.
    const char *package_extension;   // ".nesmod"
    const char *dialog_description;  // file-type text of the install dialog
    int (*prepare_online)(void *user, const char *rom_path);
    int (*resource_count)(void *user, const char *package_id, const char *feature_id);
    int (*resource_row)(void *user, const char *package_id, const char *feature_id, int index,
                        mod_resource_row *row);
    int (*set_resource_path)(void *user, const char *package_id, const char *feature_id,
                             const char *resource_id, const char *path);
    // Not offered by the catalog (null / zero).
    int (*load_failure_count)(void *user);
    int (*load_failure_row)(void *user, int index, mod_issue_row *row);
    // Pointer-sized, so that it takes one full word like every other member.
    uintptr_t hide_developer_features;  // nonzero: developer-only features are not listed
};
// The table is counted in 8-byte words, so on targets with other pointer sizes the first condition
// holds and the check passes unevaluated in effect.
static_assert(sizeof(void *) != 8 || sizeof(kui_mods_provider) == 31 * 8, "31 words");
// Pins slot positions: user_data is word 0, so commit is word 12. The checks see the total and
// these three positions only; the order of slots between them has to be kept by hand.
static_assert(sizeof(void *) != 8 || offsetof(kui_mods_provider, commit) == 12 * 8);
static_assert(sizeof(void *) != 8 || offsetof(kui_mods_provider, package_extension) == 22 * 8);
static_assert(sizeof(void *) != 8 || offsetof(kui_mods_provider, set_resource_path) == 27 * 8);

// The extern matters because a const object at namespace scope is otherwise private to its source
// file. The address of this table says nothing about whether a catalog is loaded;
// mod_catalog_get_ops answers that with null.
extern const kui_mods_provider mod_catalog_ops;

// ---- Slots -----------------------------------------------------------------------
int mod_catalog_ops_package_count(void *user);
// An index is only a position in the current list, while the slots that change something take ids.
// After installing or removing, read the count and rows again rather than reusing an old index.
int mod_catalog_ops_package_row(void *user, int index, mod_package_row *row);
int mod_catalog_ops_version_count(void *user, const char *package_id);
int mod_catalog_ops_version_row(void *user, const char *package_id, int index, mod_version_row *row);
int mod_catalog_ops_install_package(void *user, const char *archive_path);
int mod_catalog_ops_remove_version(void *user, const char *package_id, const char *version);
int mod_catalog_ops_set_package_enabled(void *user, const char *package_id, int on);
int mod_catalog_ops_select_version(void *user, const char *package_id, const char *version);
int mod_catalog_ops_set_package_option(void *user, const char *package_id, const char *option_id,
                                       const char *value);
int mod_catalog_ops_commit(void *user, const char *rom_path);
const char *mod_catalog_ops_last_error(void *user);
int mod_catalog_ops_feature_count(void *user);
int mod_catalog_ops_feature_row(void *user, int index, mod_feature_row *row);
int mod_catalog_ops_option_row(void *user, const char *package_id, const char *feature_id, int index,
                               mod_option_row *row);
int mod_catalog_ops_choice_row(void *user, const char *package_id, const char *feature_id,
                               const char *option_id, int index, mod_choice_row *row);
// Because requirements are followed, one call may change features other than the one named, even
// in another package, since a requirement is a "package/feature" reference. Refresh all feature
// rows afterwards.
int mod_catalog_ops_set_feature_enabled(void *user, const char *package_id, const char *feature_id,
                                        int on);
// Enabling without following requirements; the slot above uses it.
int mod_catalog_set_feature_enabled_plain(void *user, const char *package_id,
                                          const char *feature_id, int on);
int mod_catalog_ops_set_option_value(void *user, const char *package_id, const char *feature_id,
                                     const char *option_id, const char *value);
int mod_catalog_ops_issue_count(void *user, const char *package_id, const char *feature_id);
int mod_catalog_ops_issue_row(void *user, const char *package_id, const char *feature_id, int index,
                              mod_issue_row *row);
int mod_catalog_ops_prepare_online(void *user, const char *rom_path);
int mod_catalog_ops_resource_count(void *user, const char *package_id, const char *feature_id);
int mod_catalog_ops_resource_row(void *user, const char *package_id, const char *feature_id,
                                 int index, mod_resource_row *row);
// A resource is named by package, feature and resource id together, matching the manifest, where
// each external ROM record carries its feature beside its own id.
int mod_catalog_ops_set_resource_path(void *user, const char *package_id, const char *feature_id,
                                      const char *resource_id, const char *path);
