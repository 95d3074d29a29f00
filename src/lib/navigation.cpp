#include <array>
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
  for (auto v : list)
    if (v == value) return true;
  return false;
}

}  // namespace

bool NavigationPolicy::operator()(const shell::url::Url& url) const {
  if (in(url.scheme(), kInWindowSchemes)) return true;
  if (auto host = url.host();
      host && (*host == config::kAppHost || *host == config::kSecondaryHost))
    return true;
  if (in(url.scheme(), kExternalSchemes)) {
    const std::string text(url.href());
    // A failed hand-off changes nothing in the window.
    (void)app_.state<opener::Opener>().open(text);
  }
  return false;
}

}  // namespace app
