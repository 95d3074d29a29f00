#pragma once

// The boundary between the shared shell and a platform backend. The backend
// owns the event loop, the windows and the web views; for every decision it
// calls back into shared code (WebviewEvents) and applies the answer.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/context.h"
#include "shell/local/local.h"
#include "shell/result.h"
#include "shell/window.h"

namespace shell {

class AppHandle;

// The shared decisions for one web view. The backend keeps it as long as the
// web view lives and releases it with the web view.
class WebviewEvents {
 public:
  WebviewEvents(AppHandle app, WindowAttributes attrs);
  ~WebviewEvents();

  const WindowAttributes& attributes() const { return attrs_; }

  // The engine is about to navigate to `address`. True: let it load.
  bool navigation_starting(std::string_view address);

  // The web view asks for `request_url` on the local origin, in the local
  // scheme's own form.
  local::Response local_request(std::string_view request_url) const;

  // The origin this web view answers local requests for.
  const std::string& window_origin() const { return window_origin_; }

 private:
  std::unique_ptr<AppHandle> app_;
  WindowAttributes attrs_;
  std::string window_origin_;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Runs the event loop on the calling thread. Calls `ready` once, on the
  // loop, when it is ready; returns when the last window has closed, or with
  // an error when the loop cannot start. The context outlives the run.
  virtual Result<void> run(const Context& context, std::function<void()> ready) = 0;

  // Creates a top-level window with one web view showing `events`'s URL,
  // sized and titled as its attributes say. Called on the loop's thread.
  virtual Result<void> create_window(std::shared_ptr<WebviewEvents> events) = 0;
};

// Joins the identifier to the user's data or cache folder as one path
// component; nothing when the base folder is unknown.
std::optional<std::string> web_data_folder(std::string_view base, std::string_view identifier);

}  // namespace shell
