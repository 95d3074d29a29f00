#include "config/build_settings.h"
#include "config/navigation_table.h"
#include "shell/window.h"
#include "src/lib/messages.h"
#include "src/lib/startup.h"

namespace app {

shell::Result<void> setup(shell::App& app) {
  return setup(app, config::kAppUrl);
}

shell::Result<void> setup(shell::App& app, std::string_view app_url) {
  auto url = shell::url::Url::parse(app_url);
  // Guards the build-time setting; a valid host always parses.
  if (!url) return shell::stop_with(std::string(messages::kInvalidAppUrl));

  auto window =
      shell::WindowBuilder(app, "main", shell::WebviewUrl::external(std::move(url).value()))
          .title(std::string(config::kProductName))
          .inner_size(1280.0, 800.0)
          .min_inner_size(1024.0, 700.0)
          .on_navigation(NavigationPolicy(app.handle(), config::navigation_table()))
          .navigation_table(config::navigation_table());
  auto built = std::move(window).build();
  if (!built) return shell::fail(std::move(built).error());
  return {};
}

}  // namespace app
