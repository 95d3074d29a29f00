#pragma once

// The built-in permission catalogue and the table the access check reads.
// The table is resolved from the catalogue's sets, never written by hand, so
// the two cannot drift apart.

#include <optional>
#include <string>
#include <vector>

#include "shell/context.h"
#include "shell/navigation_table.h"
#include "shell/result.h"

namespace config {

// Every module's permissions: "allow-<command>" and "deny-<command>" for each
// of its commands ("_" written as "-"), and the default set of what the
// program grants.
shell::PermissionCatalogue make_permission_catalogue();

// One grant: permission identifiers, qualified by their module prefix
// ("core:default", "opener:allow-open-url"), for the windows and web views
// whose labels match, from local pages or, with `remote`, from remote pages
// whose URL matches that URL pattern (shell/acl/url_pattern.h).
struct Grant {
  std::vector<std::string> permissions;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::string> remote;
};

// What the program grants: every default set to the main window's local
// pages, and opening URLs to hosted pages of the hosts `navigation` keeps
// (none when it keeps none).
std::vector<Grant> builtin_grants(const shell::NavigationTable& navigation);

// The same for the program's navigation table.
std::vector<Grant> builtin_grants();

// Resolves grants against the catalogue. Fails with the reason when a
// pattern does not compile or a grant or set names an unknown permission.
shell::Result<shell::PermissionTable> resolve_permission_table(
    const shell::PermissionCatalogue& catalogue, const std::vector<Grant>& grants);

// The same with builtin_grants().
shell::Result<shell::PermissionTable> resolve_permission_table(
    const shell::PermissionCatalogue& catalogue);

}  // namespace config
