#include "shell/gtk/navigation_rules.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace shell::gtk {
namespace {

std::string regex_literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(".*+?^$()[]{}|\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The engine folds case unless told otherwise; a host that is not special
// keeps its case in the serialization, and the table compares it exactly.
nlohmann::json rule(std::string filter, std::string_view action) {
  return {{"trigger",
           {{"url-filter", std::move(filter)},
            {"url-filter-is-case-sensitive", true},
            {"resource-type", {"document"}},
            {"load-context", {"top-frame"}}}},
          {"action", {{"type", action}}}};
}

}  // namespace

// The engine's rule expressions have no alternation, so every allowed form
// is a rule of its own.
std::string top_level_rules(const NavigationTable& table, std::string_view kept_out) {
  auto rules = nlohmann::json::array();
  rules.push_back(rule(".*", "block"));
  for (const auto& scheme : table.in_window_schemes)
    rules.push_back(rule("^" + regex_literal(scheme) + ":", "ignore-previous-rules"));
  // Any scheme with an authority: the host is what the policy reads, after
  // any user information (whose '@' and delimiters are escaped in the
  // serialized form) and before the port and the rest.
  for (const auto& host : table.hosts)
    rules.push_back(
        rule("^[a-z][-+.a-z0-9]*://([^/?#@]*@)?" + regex_literal(host) + "(:[0-9]*)?([/?#].*)?$",
             "ignore-previous-rules"));
  // Last, over the rules above: a refusal at its response instead would
  // stop the page's own requests with it.
  if (const auto at = kept_out.find("://"); at != std::string_view::npos)
    rules.push_back(rule("^" + regex_literal(kept_out.substr(0, at)) + "://([^/?#@]*@)?" +
                             regex_literal(kept_out.substr(at + 3)) + "([/?#].*)?$",
                         "block"));
  return rules.dump();
}

}  // namespace shell::gtk
