#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace shell {

class App;
namespace url {
class Url;
}

// A plug-in extends the application. The shell initialises every plug-in
// while it builds the application, before any window exists.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Registers the plug-in's state; an error stops the build of the app.
  virtual Result<void> initialize(App& app) = 0;
  // The plug-in's own say on a navigation that the window's hook allowed.
  virtual bool on_navigation(const url::Url&) { return true; }
  // Scripts run in every top-level document before the page's own, after
  // the bridge's.
  virtual std::vector<std::string> page_scripts() const { return {}; }
};

}  // namespace shell
