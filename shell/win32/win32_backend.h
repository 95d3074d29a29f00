#pragma once

// Win32 + WebView2 backend: the message loop and the glue between the
// engine's events and the shared decisions. One file per concept: the loop
// and the engine's start (win32_backend.cpp), web views (webview.cpp), the
// local origin (local_scheme.cpp) and the bridge's transport (bridge.cpp);
// the frame window is frame.cpp.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend.h"
#include "shell/log.h"
#include "shell/own_page.h"
#include "shell/recovery.h"
#include "shell/win32/com.h"
#include "shell/win32/frame.h"
#include "shell/win32/loader.h"
#include "shell/win32/question_bar.h"
#include "shell/win32/text.h"
#include "shell/win32/wake.h"

namespace shell::win32 {

// Runs a handler's body so that nothing unwinds into the engine, which calls
// it through COM; a failure is logged, if even that can be done.
template <class F>
HRESULT guarded(const char* what, F&& body) {
  std::string failure;
  try {
    body();
    return S_OK;
  } catch (const std::exception& e) {
    try {
      failure = e.what();
    } catch (...) {
    }
  } catch (...) {
  }
  try {
    log::warning(std::string(what) + " failed" + (failure.empty() ? "" : ": " + failure));
  } catch (...) {
  }
  return S_OK;
}

// A text the engine hands out, taken over and freed.
std::string take_text(LPWSTR text);

class Win32Backend;

// One top-level window and the web view that fills it. Lives on the window
// thread; other threads reach it only through the backend's jobs.
class WebviewWindow final : public FrameEvents, public std::enable_shared_from_this<WebviewWindow> {
 public:
  WebviewWindow(Win32Backend& backend, std::shared_ptr<WebviewEvents> events)
      : backend_(backend), events_(std::move(events)) {}

  // Subscribes to the web view's events and adds the document scripts;
  // `scripts_pending` counts down as the engine confirms each script.
  Result<void> attach(HWND window, ComRef<ICoreWebView2Environment> environment,
                      ComRef<ICoreWebView2Controller> controller);
  // Once every script is in: the first navigation, to `address`.
  Result<void> navigate(const std::string& address);
  // Lets go of the web view, its handlers and its engine objects; the window stays.
  void detach();
  // The engine's processes failed under this web view (on the window thread,
  // after the engine's handler has returned).
  void recover(EngineFailure failure);
  // The engine says the page does not answer.
  void page_unresponsive();
  // The program's own page in place of the engine's, for `address`.
  void show_own_page(PageFailure kind, const std::string& detail, const std::string& address);
  // The web view could not be built again: said in the window, with a try.
  void rebuild_failed(const std::string& error);
  // The address the web view last showed, or the one it was made with.
  const std::string& address() const { return address_; }
  Result<void> show_devtools();

  void resized(RECT client, bool minimized) override;
  void moved() override;
  void focused() override;
  void destroyed() override;
  bool close_requested() override;

  const std::string& label() const { return events_->label(); }
  const std::shared_ptr<WebviewEvents>& events() const { return events_; }
  // Runs `script` in the top document.
  Result<void> run_script(const std::string& script);

  HWND window = nullptr;
  bool counted = false;
  int scripts_pending = 0;
  HRESULT scripts_failed = S_OK;

 private:
  std::string current_address() const;
  Result<void> add_document_scripts();
  Result<void> watch_navigations();
  // engine_failures.cpp
  Result<void> watch_processes();
  void engine_gone(bool show_failure);
  void stop_waiting_for_engine();
  Result<void> watch_external_launches();
  // local_scheme.cpp
  Result<void> serve_local_origin();
  Result<void> watch_frames();
  // True once the request has its answer.
  bool local_request(ICoreWebView2WebResourceRequestedEventArgs* args);
  void local_failure(ICoreWebView2WebResourceRequestedEventArgs* args, const std::string& why);
  // bridge.cpp
  Result<void> receive_messages();
  void web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  void deliver_reply(const std::string& sender, std::optional<std::uint64_t> document,
                     const std::string& reply);

  Win32Backend& backend_;
  std::shared_ptr<WebviewEvents> events_;
  ComRef<ICoreWebView2Environment> environment_;
  ComRef<ICoreWebView2Controller> controller_;
  ComRef<ICoreWebView2> webview_;
  std::optional<EventRegistrationToken> navigation_token_;
  std::optional<EventRegistrationToken> content_token_;
  std::optional<EventRegistrationToken> completed_token_;
  std::optional<EventRegistrationToken> new_window_token_;
  std::optional<EventRegistrationToken> message_token_;
  std::optional<EventRegistrationToken> resource_token_;
  std::optional<EventRegistrationToken> failed_token_;
  std::optional<EventRegistrationToken> launch_token_;
  std::optional<EventRegistrationToken> source_token_;
  // The old engine's environment, until it says it has let go of the data
  // folder.
  ComRef<ICoreWebView2Environment5> exited_environment_;
  std::optional<EventRegistrationToken> exited_token_;
  QuestionBar question_;
  bool answer_pending_ = false;  // a script that shows the page answers
  // The program's own page is on its way: its navigation is the program's.
  bool own_navigation_ = false;
  std::optional<EventRegistrationToken> frame_token_;
  // The engine shows us the requests of frames of every origin (its filter
  // for every request source), not only of the top document's.
  bool every_frame_seen_ = false;
  std::string address_;
  // The top-level navigation under way that the shell let through.
  struct Navigation {
    UINT64 id = 0;
    std::string uri;
  };
  std::optional<Navigation> navigation_;
  // A close was put to the page (closing.cpp) and the page has not let the
  // window go yet: it may be asking the user.
  bool closing_ = false;
  // closing.cpp: true when `args` is the close's own navigation, which it
  // answers.
  bool close_navigation(ICoreWebView2NavigationStartingEventArgs* args, std::string_view uri);
};

// What a backend is given; the program takes the defaults.
struct Win32Settings {
  // How long each step of the engine's start may take: a healthy engine
  // takes a second or two, a cold start on a slow disk several.
  std::chrono::milliseconds engine_start_timeout{60'000};
  bool dev_tools = developer_tools_built();
};

class Win32Backend final : public Backend {
 public:
  explicit Win32Backend(Win32Settings settings = {});
  // The window is gone: drop it; the shell ends the loop after the last one.
  void window_destroyed(WebviewWindow* win);
  // The engine is gone under `win`: a new environment and web view for the
  // same window, back on the address the user was on, or on the program's
  // page for the failure; if that fails, the window says so.
  void rebuild(WebviewWindow& win, bool show_failure);
  bool dev_tools() const { return dev_tools_; }
  bool engine_loads(const url::Url& url) const override;

 protected:
  Result<void> run_loop(const Context& context) override;
  void quit_loop() override;
  Result<void> open_window(std::shared_ptr<WebviewEvents> events) override;
  void wake() override;
  WindowState read_window_state(std::string_view label) override;
  void toggle_maximized(std::string_view label) override;
  Result<void> evaluate_script(std::string_view label, const std::string& script) override;
  std::optional<std::string> folder_path(KnownFolder folder) override;
  Result<void> show_devtools(std::string_view label) override;

 private:
  // The engine's part of a window: environment, controller, scripts, and
  // the navigation to `address`.
  Result<void> start_webview(WebviewWindow* win, const std::string& address,
                             bool show_failure = false);
  WebviewWindow* find(std::string_view label) const;
  void forget(WebviewWindow* win);
  // Static: it drains the thread's message queue, which is not this backend's.
  static Result<void> message_loop();
  Result<void> pump_until(const std::function<bool()>& done, const std::string& what);
  Result<void> check_runtime();
  std::optional<std::wstring> user_data_folder();
  template <class Completed, class T, class Start>
  Result<ComRef<T>> create_and_wait(REFIID iid, const std::string& what, Start start,
                                    HRESULT* failure = nullptr);
  Result<ComRef<ICoreWebView2Environment>> ensure_environment();
  Result<ComRef<ICoreWebView2Controller>> create_controller(ICoreWebView2Environment* env,
                                                            HWND window);

  Win32Settings settings_;
  std::wstring product_name_;
  std::string identifier_;
  const std::optional<Icon>* default_icon_ = nullptr;  // the context's; it outlives the run
  std::optional<Loader> loader_;
  bool runtime_found_ = false;
  ComRef<ICoreWebView2Environment> environment_;
  std::unique_ptr<LoopWaker> waker_;
  // Touched on the loop's thread only.
  std::vector<std::shared_ptr<WebviewWindow>> windows_;
};

}  // namespace shell::win32
