#include "shell/navigation_table.h"

#include <algorithm>
#include <string_view>

namespace shell {
namespace {

bool in(std::string_view value, const std::vector<std::string>& list) {
  return std::ranges::find(list, value) != list.end();
}

}  // namespace

bool stays_in_window(const NavigationTable& table, const url::Url& url) {
  if (in(url.scheme(), table.in_window_schemes)) return true;
  auto host = url.host();
  return host && in(*host, table.hosts);
}

bool is_external(const NavigationTable& table, const url::Url& url) {
  return in(url.scheme(), table.external_schemes);
}

}  // namespace shell
