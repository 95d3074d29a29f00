#pragma once

// Window builder and window handle.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/navigation_table.h"
#include "shell/result.h"
#include "shell/url/url.h"

namespace shell {

class App;
class AppHandle;

// Sizes in logical (device-independent) pixels, width first.
struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// What a window's web view shows first.
struct WebviewUrl {
  enum class Kind { local, external };
  Kind kind = Kind::external;
  url::Url url;

  static WebviewUrl external(url::Url u) { return {Kind::external, std::move(u)}; }
};

// A navigation hook's answer: load in the window, cancel, cancel and hand
// the address to the system (the shell runs `hand_off` once the engine's
// handler has returned), or cancel and end the program with `error`.
struct NavigationVerdict {
  enum class Kind { load, cancel, hand_off, stop };
  Kind kind = Kind::cancel;
  std::function<void()> hand_off;
  Error error;

  static NavigationVerdict load() { return {Kind::load, {}, {}}; }
  static NavigationVerdict cancel() { return {Kind::cancel, {}, {}}; }
  static NavigationVerdict hand_to_system(std::function<void()> open) {
    return {Kind::hand_off, std::move(open), {}};
  }
  static NavigationVerdict stop(Error error) { return {Kind::stop, {}, std::move(error)}; }
  bool loads() const { return kind == Kind::load; }
};

using NavigationHook = std::function<NavigationVerdict(const url::Url&)>;

struct WindowAttributes {
  std::string label;
  WebviewUrl url;
  std::string title;
  std::optional<LogicalSize> inner_size;
  std::optional<LogicalSize> min_inner_size;
  NavigationHook on_navigation;
  // The table the hook follows, when it follows one: a backend that can
  // stop a refused top-level document before its request makes its rules
  // from it. The hook stays the authority.
  std::optional<NavigationTable> navigation_table;
};

// A handle to a built window. The shell owns the window; dropping the handle
// leaves it open.
class Window {
 public:
  explicit Window(std::string label) : label_(std::move(label)) {}
  const std::string& label() const { return label_; }

 private:
  std::string label_;
};

class WindowBuilder {
 public:
  WindowBuilder(App& app, std::string label, WebviewUrl url);

  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& min_inner_size(double width, double height);
  WindowBuilder& on_navigation(NavigationHook hook);
  WindowBuilder& navigation_table(NavigationTable table);

  // Creates the window with its one web view; the error of the backend when
  // it cannot (for example when the web engine is missing).
  Result<Window> build() &&;

  const WindowAttributes& attributes() const { return attrs_; }

 private:
  App& app_;
  WindowAttributes attrs_;
};

}  // namespace shell
