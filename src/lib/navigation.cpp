#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

#include "config/build_settings.h"
#include "opener/opener.h"
#include "shell/local/local.h"
#include "src/lib/startup.h"

namespace app {
namespace {

// Schemes that the engine and the shell use internally stay in the window.
constexpr std::array<std::string_view, 5> kInWindowSchemes = {"data", "blob", shell::local::kScheme,
                                                              "asset", "about"};
// Addresses of these schemes elsewhere go to the system's handler.
constexpr std::array<std::string_view, 4> kExternalSchemes = {"http", "https", "mailto", "tel"};

bool in(std::string_view value, const auto& list) {
  return std::ranges::any_of(list, [value](auto v) { return v == value; });
}

constexpr std::array<std::string_view, 2> kHosts = {config::kAppHost, config::kSecondaryHost};

// The engine's rule expressions have no alternation, so every allowed form
// is a rule of its own.
std::string regex_literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(".*+?^$()[]{}|\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

nlohmann::json rule(std::string filter, std::string_view action) {
  return {{"trigger",
           {{"url-filter", std::move(filter)},
            {"resource-type", {"document"}},
            {"load-context", {"top-frame"}}}},
          {"action", {{"type", action}}}};
}

}  // namespace

bool stays_in_window(const shell::url::Url& url) {
  if (in(url.scheme(), kInWindowSchemes)) return true;
  auto host = url.host();
  return host && in(*host, kHosts);
}

std::string top_level_rules() {
  auto rules = nlohmann::json::array();
  rules.push_back(rule(".*", "block"));
  for (auto scheme : kInWindowSchemes)
    rules.push_back(rule("^" + regex_literal(scheme) + ":", "ignore-previous-rules"));
  // Any scheme with an authority: the host is what the policy reads, after
  // any user information (whose '@' and delimiters are escaped in the
  // canonical form) and before the port and the rest.
  for (auto host : kHosts)
    rules.push_back(
        rule("^[a-z][-+.a-z0-9]*://([^/?#@]*@)?" + regex_literal(host) + "(:[0-9]*)?([/?#].*)?$",
             "ignore-previous-rules"));
  // The local origin in its own form is never the window's document: a
  // refusal at its response would stop the page's own requests with it.
  if (!shell::local::served_in_http_form())
    rules.push_back(
        rule("^" + regex_literal(shell::local::origin_own_form()) + "([/?#].*)?$", "block"));
  return rules.dump();
}

shell::NavigationVerdict NavigationPolicy::operator()(const shell::url::Url& url) const {
  using Verdict = shell::NavigationVerdict;
  if (stays_in_window(url)) return Verdict::load();
  if (!in(url.scheme(), kExternalSchemes)) return Verdict::cancel();
  auto app = app_.lock();
  if (!app) return Verdict::cancel();
  auto opener = app->state<opener::Opener>();
  if (!opener) return Verdict::stop(std::move(opener).error());
  // A failed hand-off changes nothing in the window.
  return Verdict::hand_to_system(
      [opener = *opener, text = std::string(url.href())] { (void)opener->open(text); });
}

}  // namespace app
