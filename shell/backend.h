#pragma once

// The boundary between the shared shell and a platform backend. The backend
// owns the event loop, the windows and the web views; for every decision it
// calls back into shared code (WebviewEvents) and applies the answer. The
// shared half of Backend owns what every backend would otherwise redo: the
// window count that ends the loop, the label look-up, the hop to the window
// thread and the texts of their failures, and the orderly end.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"
#include "shell/local/local.h"
#include "shell/platform/paths.h"
#include "shell/recovery.h"
#include "shell/result.h"
#include "shell/webview_events.h"
#include "shell/window.h"

namespace shell {

class AppHandle;

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct MonitorInfo {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;
  double scale_factor = 1.0;
};

// What pages may read of a window, in physical pixels.
struct WindowState {
  std::string title;
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  std::optional<PhysicalPosition> inner_position;  // none where the platform hides it
  std::optional<PhysicalPosition> outer_position;
  double scale_factor = 1.0;
  std::string theme = "light";
  bool maximized = false, minimized = false, fullscreen = false, focused = false;
  bool visible = true, decorated = true, resizable = true, maximizable = true;
  bool minimizable = true, closable = true, enabled = true, always_on_top = false;
  std::optional<MonitorInfo> current_monitor;
  std::optional<MonitorInfo> primary_monitor;
  std::vector<MonitorInfo> monitors;
};

// The answers every backend gives in the same words.
namespace texts {
inline constexpr std::string_view kClosing = "the window is closing";
std::string no_window(std::string_view label);
inline constexpr std::string_view kDevToolsOff = "developer tools are off in this build";
}  // namespace texts

// Developer tools are for a debug build; every other build ships without.
bool developer_tools_built();

// The user folders pages may ask for, by the names the path module uses.
enum class KnownFolder {
  home,
  data,
  local_data,
  cache,
  config,
  runtime,
  desktop,
  document,
  download,
  audio,
  picture,
  public_share,
  templates,
  video,
};
std::optional<KnownFolder> known_folder_named(std::string_view name);

class Backend {
 public:
  virtual ~Backend();
  Backend() = default;
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Runs the event loop on the calling thread. `ready` runs once, on the
  // loop, when it is ready; an error it returns ends the loop and is the
  // run's. Returns when the last window has closed (at once when `ready`
  // opened none), or with an error when the loop cannot start. The context
  // outlives the run.
  Result<void> run(const Context& context, std::function<Result<void>()> ready);
  // True on the thread inside run(), whose event loop takes back work the
  // system hands it later; no other thread of the program has one.
  static bool loop_runs_here();

  // The loop has ended: from here every call is refused with the closing
  // text, and work queued for the loop is answered with it.
  void stop();
  // What was handed to the loop after it ended goes, on this thread.
  void drop_jobs();
  bool closing() const;

  // Ends the loop with `error` as the run's outcome.
  void end_with(Error error);

  // Creates a top-level window with one web view showing `events`'s URL,
  // sized and titled as its attributes say. Called on the loop's thread.
  Result<void> create_window(std::shared_ptr<WebviewEvents> events);

  // Callable from any thread; the backend's part runs on the window thread.
  Result<WindowState> window_state(std::string_view label);
  Result<void> toggle_maximize(std::string_view label);
  std::vector<std::string> window_labels();
  // Runs `script` in the page world of the window's top document, if that
  // is still `document` (any document when none is given).
  Result<void> run_page_script(std::string_view label, std::string script,
                               std::optional<std::uint64_t> document = std::nullopt);
  // A folder of the user's by its name ("data", "cache", "home", ...), or
  // nothing when the platform does not know it.
  std::optional<std::string> known_folder(std::string_view name);

  // The window's developer tools, where the build has them; otherwise the
  // answer says they are off.
  Result<void> toggle_devtools(std::string_view label);

  // Runs `job` on the loop's thread later; false (and the job kept until
  // drop_jobs) once the loop has ended.
  bool post(std::function<void()> job);

  // The web view of `label`'s shared decisions, while the window is open.
  std::shared_ptr<WebviewEvents> events_of(std::string_view label);

  // Whether this backend's engine can show `url` in a web view: an address
  // the policy keeps in the window that it cannot show is cancelled, not
  // left to the engine (which may offer it to another program).
  virtual bool engine_loads(const url::Url& url) const {
    (void)url;
    return true;
  }

 protected:
  // The backend's half. Runs the loop until quit_loop(); it calls
  // loop_ready() once from inside the running loop.
  virtual Result<void> run_loop(const Context& context) = 0;
  virtual void quit_loop() = 0;
  // Makes the window; calls window_opened() once it counts.
  virtual Result<void> open_window(std::shared_ptr<WebviewEvents> events) = 0;
  // From any thread: have the loop call run_jobs() soon.
  virtual void wake() = 0;
  // On the loop thread, for a window that window_opened() announced.
  virtual WindowState read_window_state(std::string_view label) = 0;
  virtual void toggle_maximized(std::string_view label) = 0;
  virtual Result<void> evaluate_script(std::string_view label, const std::string& script) = 0;
  virtual std::optional<std::string> folder_path(KnownFolder folder) = 0;
  // On the loop thread, in a build with developer tools; by default the
  // platform has none to show.
  virtual Result<void> show_devtools(std::string_view label);

  // Called by the backend, on the loop thread.
  void loop_ready();
  void window_opened(std::shared_ptr<WebviewEvents> events);
  void window_closed(std::string_view label);
  void run_jobs();

  // Whether this backend's web views have developer tools.
  bool dev_tools_ = developer_tools_built();

 private:
  struct Job {
    std::function<void()> run;
    std::function<void()> refuse;  // when it will never run
  };
  // Runs `fn` on the loop's thread and waits for it.
  template <class T>
  Result<T> on_loop(std::function<Result<T>()> fn);
  bool queue(Job&& job);
  Error missing_window(const std::string& label) const;

  std::function<Result<void>()> ready_;
  std::optional<Error> ended_with_;
  mutable std::mutex mutex_;
  bool closing_ = false;
  std::deque<Job> jobs_;
  std::vector<Job> dropped_;
  std::map<std::string, std::shared_ptr<WebviewEvents>, std::less<>> windows_;
};

}  // namespace shell
