#pragma once

// The navigation policy as data: which addresses a window keeps, and which
// it hands to the system's handler. Everything that restates the policy
// (the hook's verdict, the link-click script, the remote grant, the engine's
// rule list) is made from one of these, so they cannot disagree.

#include <string>
#include <vector>

#include "shell/url/url.h"

namespace shell {

struct NavigationTable {
  // Schemes the engine and the shell use internally; they stay in the window.
  std::vector<std::string> in_window_schemes;
  // Schemes whose addresses elsewhere go to the system's handler.
  std::vector<std::string> external_schemes;
  // The hosts a window keeps, in any scheme. Each is compared byte for byte
  // with a URL's serialized host, so it must be written in that form.
  std::vector<std::string> hosts;

  friend bool operator==(const NavigationTable&, const NavigationTable&) = default;
};

// Whether `url` stays in the window: an in-window scheme, or one of the hosts.
bool stays_in_window(const NavigationTable& table, const url::Url& url);

// Whether `url`'s scheme is one the system's handler is given.
bool is_external(const NavigationTable& table, const url::Url& url);

}  // namespace shell
