#pragma once

// The URL opener plug-in: its link-click page script, the command open_url
// with its URL scope, and the open operation that hands an address to the
// system's handler.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/navigation_table.h"
#include "shell/acl/acl.h"
#include "shell/plugin.h"
#include "shell/result.h"

namespace opener {

// The start of every refusal to open an address.
inline constexpr std::string_view kNotAllowed = "Not allowed to open url ";

struct Options {
  // Route link clicks that ask for a new window to the system's handler.
  bool route_link_clicks = true;
  // The schemes whose links are routed: the ones the navigation policy hands
  // to the system.
  std::vector<std::string> link_schemes = config::navigation_table().external_schemes;
};

namespace detail {
// The platform's open call for an already checked URL text.
shell::Result<void> system_open(const std::string& url);
// Shows each file in the system's file manager.
shell::Result<void> system_reveal(const std::vector<std::string>& paths);
}  // namespace detail

// The opener's registered state: the open operation.
class Opener {
 public:
  using SystemOpen = std::function<shell::Result<void>(const std::string&)>;
  // The system call can be replaced where the system must not be reached.
  explicit Opener(SystemOpen system = detail::system_open) : system_(std::move(system)) {}

  // Opens `target` with the system's handler for its scheme. Only an
  // absolute URL is handed over, as its serialization, so nothing a page
  // wrote can reach a handler's command line unparsed. Returns when the
  // system call returns.
  shell::Result<void> open(std::string_view target) const;

 private:
  SystemOpen system_;
};

std::unique_ptr<shell::Plugin> init(Options options = {});

// The script that routes clicks on links of `schemes` ("https") to open_url.
std::string link_click_script(const std::vector<std::string>& schemes);

// The URL scope of open_url: refused unless an allow entry fits and no deny
// entry does. The error is the text the page gets.
shell::Result<void> check_scope(const shell::acl::PermissionTable& table,
                                const std::vector<shell::acl::GrantEntry>& grants,
                                std::string_view url, const std::optional<std::string>& with);

}  // namespace opener
