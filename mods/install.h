// Installing a `.nesmod` package archive as a new package version under
// <mods>/packages/<id>/<version>. The archive is extracted into a private
// staging folder <mods>/.staging-<n> and published with one rename, so a scan
// of the packages folder sees either the complete version or nothing.
#pragma once

#include <string>

// `id`, `version` and `error` are optional: on success the first two receive
// the installed package's id and version, on failure `error` receives the
// message; an output the outcome does not concern is left alone. An installed
// version is never replaced.
bool mod_package_install(const char *mods_root, const char *archive_path, std::string *id,
                         std::string *version, std::string *error);
