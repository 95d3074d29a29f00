#include "shell/backend.h"

#include "shell/app.h"

namespace shell {

WebviewEvents::WebviewEvents(AppHandle app, WindowAttributes attrs)
    : app_(std::make_unique<AppHandle>(std::move(app))),
      attrs_(std::move(attrs)),
      window_origin_(local::window_origin(attrs_.url.url)) {}

WebviewEvents::~WebviewEvents() = default;

bool WebviewEvents::navigation_starting(std::string_view address) {
  auto parsed = url::Url::parse(address);
  // An address the parser rejects is the engine's business, not ours.
  if (!parsed) return true;
  if (attrs_.on_navigation && !attrs_.on_navigation(*parsed)) return false;
  for (const auto& plugin : app_->plugins())
    if (!plugin->on_navigation(*parsed)) return false;
  return true;
}

local::Response WebviewEvents::local_request(std::string_view request_url) const {
  return local::handle_request(app_->context().assets, request_url, window_origin_);
}

std::optional<std::string> web_data_folder(std::string_view base, std::string_view identifier) {
#ifdef _WIN32
  constexpr std::string_view separators = "\\/";
  const bool absolute =
      base.size() >= 3 && base[1] == ':' && separators.find(base[2]) != std::string_view::npos;
  constexpr char separator = '\\';
#else
  constexpr std::string_view separators = "/";
  const bool absolute = !base.empty() && base[0] == '/';
  constexpr char separator = '/';
#endif
  if (!absolute || identifier.empty()) return std::nullopt;
  while (base.size() > 1 && separators.find(base.back()) != std::string_view::npos &&
         !(base.size() == 3 && base[1] == ':'))
    base.remove_suffix(1);
  std::string path(base);
  if (separators.find(path.back()) == std::string_view::npos) path += separator;
  path += identifier;
  return path;
}

}  // namespace shell
