#include "shell/acl/acl.h"

#include <algorithm>
#include <utility>

namespace shell::acl {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// The calling page's URL, parsed at most once per check and only when a
// remote entry asks for it.
class PageUrl {
 public:
  explicit PageUrl(const CallOrigin& origin) : origin_(origin) {}

  const shell::url::Url* get() {
    if (!tried_) {
      tried_ = true;
      auto parsed = shell::url::Url::parse(origin_.url);
      if (parsed) url_.emplace(std::move(parsed).value());
    }
    return url_ ? &*url_ : nullptr;
  }

 private:
  const CallOrigin& origin_;
  std::optional<shell::url::Url> url_;
  bool tried_ = false;
};

// Local entries serve local pages; remote entries serve remote pages whose
// URL the pattern admits. A remote URL that does not parse fits nothing.
bool origin_fits(const GrantEntry& e, const CallOrigin& origin, PageUrl& page) {
  if (!e.remote) return origin.kind == CallOrigin::Kind::local;
  if (origin.kind != CallOrigin::Kind::remote) return false;
  const shell::url::Url* url = page.get();
  return url && e.remote->matches(*url);
}

bool any_matches(const std::vector<Glob>& globs, std::string_view label) {
  return std::ranges::any_of(globs, [label](const Glob& g) { return g.matches(label); });
}

}  // namespace

CallOrigin CallOrigin::local() {
  return {};
}

CallOrigin CallOrigin::remote(std::string url) {
  return {Kind::remote, std::move(url)};
}

const Scope* PermissionTable::global_scope(std::string_view module) const {
  const auto it = global_scopes.find(std::string(module));
  return it == global_scopes.end() ? nullptr : &it->second;
}

const Scope* PermissionTable::command_scope(std::uint64_t n) const {
  const auto it = command_scopes.find(n);
  return it == command_scopes.end() ? nullptr : &it->second;
}

std::optional<std::vector<const GrantEntry*>> check_access(const PermissionTable& table,
                                                           std::string_view command,
                                                           std::string_view window_label,
                                                           std::string_view webview_label,
                                                           const CallOrigin& origin) {
  // A bridge's own channel-data fetch would be admitted here without a
  // check; ours has no such command.

  // Application commands: this program defines none, so with the flag off
  // there is nothing such an identifier could soundly reach.
  if (!command.starts_with(kPluginPrefix) && !table.check_app_commands) return std::nullopt;

  const std::string key(command);
  PageUrl page(origin);

  // A fitting deny entry refuses whatever the grants say; labels play no part.
  if (const auto d = table.denied.find(key); d != table.denied.end()) {
    for (const GrantEntry& e : d->second)
      if (origin_fits(e, origin, page)) return std::nullopt;
  }

  const auto a = table.allowed.find(key);
  if (a == table.allowed.end()) return std::nullopt;
  std::vector<const GrantEntry*> admitting;
  for (const GrantEntry& e : a->second) {
    if (!origin_fits(e, origin, page)) continue;
    if (any_matches(e.webviews, webview_label) || any_matches(e.windows, window_label))
      admitting.push_back(&e);
  }
  if (admitting.empty()) return std::nullopt;
  return admitting;
}

std::string refusal_text(std::string_view command) {
  std::string out = "Command ";
  out += command;
  out += " not allowed by ACL";
  return out;
}

AccessControl::AccessControl(const PermissionTable& t) : t_(t) {}

std::optional<std::vector<GrantEntry>> AccessControl::check(std::string_view command,
                                                            std::string_view window,
                                                            std::string_view webview,
                                                            const CallOrigin& origin) const {
  std::lock_guard lock(m_);
  auto entries = check_access(t_, command, window, webview, origin);
  if (!entries) return std::nullopt;
  std::vector<GrantEntry> copies;
  copies.reserve(entries->size());
  for (const GrantEntry* e : *entries) copies.push_back(*e);
  return copies;
}

const PermissionTable& AccessControl::table() const {
  return t_;
}

}  // namespace shell::acl
