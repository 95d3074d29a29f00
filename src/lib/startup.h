#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/context.h"
#include "shell/url/url.h"

namespace app {

inline constexpr std::size_t kContextThreadStackSize = std::size_t{8} * 1024 * 1024;
inline constexpr std::string_view kContextThreadName = "create-app-context";

// The context-creation routine; a failure ends start-up like an unhandled one.
using ContextRoutine = std::function<shell::Result<shell::Context>(shell::AssetTable)>;
using BackendFactory = std::function<std::unique_ptr<shell::Backend>()>;

// The program's main line: returns when the application has ended; a
// start-up failure ends the process with status 101.
void startup();

// The same sequence with another context routine and backend, for test builds.
void startup(ContextRoutine routine, const BackendFactory& backend);

// The setup hook: creates the main window on the application URL.
shell::Result<void> setup(shell::App& app);
shell::Result<void> setup(shell::App& app, std::string_view app_url);

// Whether the navigation policy keeps `url` in the window: an in-window
// scheme, or one of the application's two hosts.
bool stays_in_window(const shell::url::Url& url);

// The same rule as a WebKit content rule list for top-level documents: what
// it blocks is exactly what stays_in_window refuses, for any address in its
// canonical form, so such a navigation is stopped before its request leaves.
std::string top_level_rules();

// The main window's navigation hook: load, cancel, or cancel and hand the
// address to the system's handler. It holds the application without
// keeping it: the window it judges for is the application's own.
class NavigationPolicy {
 public:
  explicit NavigationPolicy(const shell::AppHandle& app) : app_(app) {}
  shell::NavigationVerdict operator()(const shell::url::Url& url) const;

 private:
  shell::WeakAppHandle app_;
};

}  // namespace app
