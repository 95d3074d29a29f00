#include "shell/window.h"

#include "shell/app.h"
#include "shell/backend.h"

namespace shell {

WindowBuilder::WindowBuilder(App& app, std::string label, WebviewUrl url)
    : app_(app), attrs_{std::move(label), std::move(url), {}, {}, {}, {}, {}} {}

WindowBuilder& WindowBuilder::title(std::string title) {
  attrs_.title = std::move(title);
  return *this;
}

WindowBuilder& WindowBuilder::inner_size(double width, double height) {
  attrs_.inner_size = LogicalSize{width, height};
  return *this;
}

WindowBuilder& WindowBuilder::min_inner_size(double width, double height) {
  attrs_.min_inner_size = LogicalSize{width, height};
  return *this;
}

WindowBuilder& WindowBuilder::on_navigation(NavigationHook hook) {
  attrs_.on_navigation = std::move(hook);
  return *this;
}

WindowBuilder& WindowBuilder::navigation_table(NavigationTable table) {
  attrs_.navigation_table = std::move(table);
  return *this;
}

Result<Window> WindowBuilder::build() && {
  std::string label = attrs_.label;
  auto events = std::make_shared<WebviewEvents>(app_.handle(), std::move(attrs_));
  if (auto r = app_.backend().create_window(std::move(events)); !r)
    return fail(std::move(r).error());
  return Window(std::move(label));
}

}  // namespace shell
