#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/context.h"
#include "shell/navigation_table.h"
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

// The main window's navigation hook: load what `table` keeps in the window,
// hand its external schemes to the system's handler, cancel the rest. It
// holds the application without keeping it: the window it judges for is
// the application's own.
class NavigationPolicy {
 public:
  NavigationPolicy(const shell::AppHandle& app, shell::NavigationTable table)
      : app_(app), table_(std::move(table)) {}
  shell::NavigationVerdict operator()(const shell::url::Url& url) const;

 private:
  shell::WeakAppHandle app_;
  shell::NavigationTable table_;
};

}  // namespace app
