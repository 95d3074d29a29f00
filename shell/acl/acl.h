#pragma once

// The permission catalogue, the permission table resolved from it, and the
// access check that the page bridge runs before every native command.
//
// A command identifier is "plugin:" + module + "|" + command, compared byte
// for byte. The table is built once with the context and read-only after.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/acl/glob.h"
#include "shell/acl/url_pattern.h"

namespace shell::acl {

// What a permission lets a command reach, as the command itself reads it
// (for the URL opener: objects with a "url" glob).
struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// Where the calling page was loaded from.
struct CallOrigin {
  enum class Kind { local, remote };
  Kind kind = Kind::local;
  std::string url;  // remote: the page's URL

  static CallOrigin local();
  static CallOrigin remote(std::string url);
};

struct GrantEntry {
  std::optional<UrlPattern> remote;  // none: local pages only
  std::vector<Glob> windows;         // against the calling window's label
  std::vector<Glob> webviews;        // against the calling web view's label
  std::optional<std::uint64_t> scope;
};

struct PermissionTable {
  std::map<std::string, std::vector<GrantEntry>> allowed, denied;
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope> global_scopes;  // by module name, e.g. "opener"
  // Application commands (identifiers without "plugin:") go through the
  // table only when this is on; otherwise they are refused.
  bool check_app_commands = false;

  const Scope* global_scope(std::string_view module) const;
  const Scope* command_scope(std::uint64_t n) const;
};

struct Permission {
  std::vector<std::string> allow, deny;  // command names within the module
  Scope scope;
  std::optional<std::vector<std::string>> platforms;  // none: every platform
};

// Names permissions of its own module ("allow-title") or, qualified, of
// another ("core:window:default").
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct ModulePermissions {
  PermissionSet default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> sets;
};

// By permission prefix: "core", "core:window", "opener", ...
using PermissionCatalogue = std::map<std::string, ModulePermissions>;

// The entries that admit the call, or nothing when it is refused. A pure
// function of the table; the caller holds the lock.
std::optional<std::vector<const GrantEntry*>> check_access(const PermissionTable& table,
                                                           std::string_view command,
                                                           std::string_view window_label,
                                                           std::string_view webview_label,
                                                           const CallOrigin& origin);

// The answer to the page for a refused call.
std::string refusal_text(std::string_view command);

// The shell's handle on the table: one lock around each check. The table
// must outlive it.
class AccessControl {
 public:
  explicit AccessControl(const PermissionTable& t);

  // Copies of the admitting entries, or nothing when refused.
  std::optional<std::vector<GrantEntry>> check(std::string_view command, std::string_view window,
                                               std::string_view webview,
                                               const CallOrigin& origin) const;
  const PermissionTable& table() const;

 private:
  mutable std::mutex m_;
  const PermissionTable& t_;
};

}  // namespace shell::acl
