// Win32 + WebView2 backend: the message loop, top-level windows and their
// web views. Every decision is asked of the shared WebviewEvents.

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"
#include "shell/backend.h"
#include "shell/log.h"
#include "shell/win32/com.h"
#include "shell/win32/dpi.h"
#include "shell/win32/frame.h"
#include "shell/win32/loader.h"
#include "shell/win32/missing_runtime.h"
#include "shell/win32/text.h"
#include "shell/win32/ui_queue.h"
#include "shell/win32/webview_rules.h"
#include "shell/win32/window_state.h"

namespace shell {
namespace {

using namespace win32;

// How long a window may wait for the engine to start; a healthy one takes a
// second or two, a cold start on a slow disk several.
constexpr ULONGLONG kEngineStartTimeoutMs = 60'000;

// The platform's debug channel: silent unless a debugger listens.
void debug_channel_sink(log::Level level, std::string_view text) {
  std::wstring line = L"velmora-workbay: ";
  if (level == log::Level::warning) line += L"warning: ";
  line += widen(text);
  line += L"\n";
  OutputDebugStringW(line.c_str());
}

// The outcome of one of the engine's asynchronous creations. Shared with the
// completion handler, which may run after the waiter has given up.
template <class T>
struct Completion {
  bool done = false;
  HRESULT hr = E_PENDING;
  ComRef<T> value;
};

class Win32Backend;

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
std::string take_text(LPWSTR text) {
  std::string out = text ? narrow(text) : std::string();
  CoTaskMemFree(text);
  return out;
}

// One top-level window and the web view that fills it. Lives on the window
// thread; other threads reach it only through the backend's job queue.
class WebviewWindow final : public FrameEvents, public std::enable_shared_from_this<WebviewWindow> {
 public:
  WebviewWindow(Win32Backend& backend, std::shared_ptr<WebviewEvents> events,
                std::shared_ptr<UiQueue> queue)
      : backend_(backend), events_(std::move(events)), queue_(std::move(queue)) {}

  // Subscribes to the web view's events and adds the document scripts;
  // `scripts_pending` counts down as the engine confirms each script.
  Result<void> attach(HWND window, ComRef<ICoreWebView2Environment> environment,
                      ComRef<ICoreWebView2Controller> controller);
  // Once every script is in: the first navigation.
  Result<void> navigate();

  void resized(RECT client, bool minimized) override {
    if (!controller_) return;
    controller_->put_IsVisible(minimized ? FALSE : TRUE);
    if (!minimized) controller_->put_Bounds(client);
  }
  void moved() override {
    if (controller_) controller_->NotifyParentWindowPositionChanged();
  }
  void focused() override {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  void destroyed() override;

  const std::string& label() const { return events_->attributes().label; }
  // Runs `script` in the top document; false when there is no web view.
  bool run_script(const std::string& script);

  HWND window = nullptr;
  bool counted = false;
  int scripts_pending = 0;
  HRESULT scripts_failed = S_OK;

 private:
  std::string current_address() const {
    LPWSTR uri = nullptr;
    if (!webview_ || FAILED(webview_->get_Source(&uri))) {
      CoTaskMemFree(uri);
      return {};
    }
    return take_text(uri);
  }
  Result<void> add_document_scripts();
  Result<void> serve_local_origin();
  void web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  void deliver_reply(const std::string& document, const std::string& reply);
  void local_request(ICoreWebView2WebResourceRequestedEventArgs* args);

  Win32Backend& backend_;
  std::shared_ptr<WebviewEvents> events_;
  std::shared_ptr<UiQueue> queue_;
  ComRef<ICoreWebView2Environment> environment_;
  ComRef<ICoreWebView2Controller> controller_;
  ComRef<ICoreWebView2> webview_;
  std::optional<EventRegistrationToken> navigation_token_;
  std::optional<EventRegistrationToken> completed_token_;
  std::optional<EventRegistrationToken> new_window_token_;
  std::optional<EventRegistrationToken> message_token_;
  std::optional<EventRegistrationToken> resource_token_;
};

class Win32Backend final : public Backend {
 public:
  Result<void> run(const Context& context, std::function<void()> ready) override {
    log::set_sink(debug_channel_sink);
    log::debug("DPI awareness: " + enable_per_monitor_dpi_awareness());
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr))
      return fail_with("COM could not be initialised on the main thread (" + hresult_text(hr) +
                       ")");
    product_name_ = widen(context.config.product_name);
    identifier_ = context.config.identifier;
    default_icon_ = &context.default_window_icon;
    auto queue = UiQueue::create();
    if (!queue) {
      CoUninitialize();
      return fail(std::move(queue).error());
    }
    queue_ = *queue;

    if (ready) ready();
    // Nothing to wait for if the set-up opened no window.
    Result<void> result;
    if (open_windows_ > 0) result = message_loop();

    // COM objects go before COM does; waiting callers are let go.
    std::vector<HWND> left;
    for (const auto& w : windows_) left.push_back(w->window);
    for (HWND w : left) DestroyWindow(w);
    windows_.clear();
    queue_->close();
    environment_.reset();
    CoUninitialize();
    return result;
  }

  Result<void> create_window(std::shared_ptr<WebviewEvents> events) override {
    if (!queue_) return fail_with("a window was asked for before the message loop was set up");
    if (auto r = check_runtime(); !r) return r;
    const WindowAttributes& attrs = events->attributes();

    // Held here too: the user may close the window while the engine starts.
    auto keep = std::make_shared<WebviewWindow>(*this, events, queue_);
    windows_.push_back(keep);
    WebviewWindow* win = keep.get();
    // Windows are built with no icon of their own: each gets the default.
    auto frame = create_frame(
        FrameOptions{widen(attrs.title), attrs.inner_size, attrs.min_inner_size, *default_icon_},
        *win);
    if (!frame) {
      forget(win);
      return fail(std::move(frame).error());
    }
    HWND window = *frame;
    win->window = window;

    // Past this point a failure destroys the window.
    auto failed = [&](Error error) -> Result<void> {
      if (win->window) DestroyWindow(window);
      return fail(std::move(error));
    };
    const Error closed{"the window was closed while its web view was being made"};
    auto environment = ensure_environment();
    if (!environment) return failed(std::move(environment).error());
    if (!win->window) return failed(closed);
    auto controller = create_controller(environment->get(), window);
    if (!controller) return failed(std::move(controller).error());
    if (!win->window) return failed(closed);
    if (auto r = win->attach(window, *environment, std::move(controller).value()); !r)
      return failed(std::move(r).error());
    // The scripts must be in place before the first document is made.
    if (auto r = pump_until([win] { return win->scripts_pending == 0 || !win->window; },
                            "the page scripts");
        !r)
      return failed(std::move(r).error());
    if (!win->window) return failed(closed);
    if (FAILED(win->scripts_failed))
      return failed(Error{"the page scripts could not be added to the web view (" +
                          hresult_text(win->scripts_failed) + ")"});
    if (auto r = win->navigate(); !r) return failed(std::move(r).error());

    win->counted = true;
    ++open_windows_;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    return {};
  }

  Result<WindowState> window_state(std::string_view label) override {
    std::string name(label);
    return on_loop<Result<WindowState>>([this, name]() -> Result<WindowState> {
             WebviewWindow* win = find(name);
             if (!win) return fail_with("no window labelled " + name);
             return read_window_state(win->window);
           })
        .value_or(fail_with("the window " + name + " is gone: the program is ending"));
  }

  std::vector<std::string> window_labels() override {
    return on_loop<std::vector<std::string>>([this] {
             std::vector<std::string> labels;
             for (const auto& w : windows_)
               if (w->window) labels.push_back(w->label());
             std::sort(labels.begin(), labels.end());
             return labels;
           })
        .value_or(std::vector<std::string>{});
  }

  Result<void> toggle_maximize(std::string_view label) override {
    std::string name(label);
    return on_loop<Result<void>>([this, name]() -> Result<void> {
             WebviewWindow* win = find(name);
             if (!win) return fail_with("no window labelled " + name);
             ShowWindow(win->window, IsZoomed(win->window) ? SW_RESTORE : SW_MAXIMIZE);
             return {};
           })
        .value_or(fail_with("the window " + name + " is gone: the program is ending"));
  }

  std::optional<std::string> known_folder(std::string_view name) override;

  bool run_page_script(std::string_view label, std::string script) override {
    std::string name(label);
    return on_loop<bool>([this, name, script = std::move(script)] {
             WebviewWindow* win = find(name);
             return win && win->run_script(script);
           })
        .value_or(false);
  }

  // The window is gone: drop it, and end the loop after the last one.
  void window_destroyed(WebviewWindow* win) {
    bool counted = win->counted;
    forget(win);
    if (counted && --open_windows_ == 0) PostQuitMessage(0);
  }

 private:
  // Runs `fn` on the loop's thread and waits for it; nothing when the loop
  // has ended (or never started).
  template <class T>
  std::optional<T> on_loop(std::function<T()> fn) {
    if (!queue_) return std::nullopt;
    return queue_->call<T>(std::move(fn));
  }

  WebviewWindow* find(const std::string& label) const {
    for (const auto& w : windows_)
      if (w->label() == label && w->window) return w.get();
    return nullptr;
  }

  void forget(WebviewWindow* win) {
    auto it = std::find_if(windows_.begin(), windows_.end(),
                           [win](const auto& w) { return w.get() == win; });
    if (it != windows_.end()) windows_.erase(it);
  }

  Result<void> message_loop() {
    MSG msg;
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
      if (got == -1)
        return fail_with("the message loop failed (" + win32_error_text(GetLastError()) + ")");
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return {};
  }

  // Runs the message loop until `done`, within the engine's time limit.
  Result<void> pump_until(const std::function<bool()>& done, const std::string& what) {
    const ULONGLONG deadline = GetTickCount64() + kEngineStartTimeoutMs;
    MSG msg;
    while (!done()) {
      while (!done() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          PostQuitMessage(static_cast<int>(msg.wParam));
          return fail_with("the program was asked to quit while waiting for " + what);
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      if (done()) break;
      ULONGLONG now = GetTickCount64();
      if (now >= deadline)
        return fail_with(what + " did not complete within " +
                         std::to_string(kEngineStartTimeoutMs / 1000) + " seconds");
      MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE);
    }
    return {};
  }

  // The loader, and an installed runtime, before any window is made.
  Result<void> check_runtime() {
    if (runtime_found_) return {};
    if (!loader_) {
      auto loaded = load_loader();
      if (!loaded) return fail(std::move(loaded).error());
      loader_ = *loaded;
    }
    auto version = installed_runtime(*loader_);
    if (!version) return fail(std::move(version).error());
    if (!*version) {
      HRESULT hr = show_missing_runtime_dialog(product_name_);
      if (FAILED(hr))
        log::warning("the missing-runtime dialog could not be shown (" + hresult_text(hr) + ")");
      return fail_with(kRuntimeMissing);
    }
    log::debug("WebView2 Runtime " + **version);
    runtime_found_ = true;
    return {};
  }

  // %LOCALAPPDATA%\<identifier>, or nothing for the engine's default.
  std::optional<std::wstring> user_data_folder() {
    PWSTR base = nullptr;
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base);
    std::optional<std::string> folder;
    if (SUCCEEDED(hr) && base) folder = web_data_folder(narrow(base), identifier_);
    CoTaskMemFree(base);
    if (!folder) {
      log::warning(
          "the app's local data folder cannot be resolved; the web view falls back to its "
          "default data folder");
      return std::nullopt;
    }
    return widen(*folder);
  }

  // Starts one of the engine's asynchronous creations with a completion
  // handler of type `Completed` and waits for its result.
  template <class Completed, class T, class Start>
  Result<ComRef<T>> create_and_wait(REFIID iid, const std::string& what, Start start) {
    auto done = std::make_shared<Completion<T>>();
    auto handler = Completed::make(iid, [done](HRESULT hr, T* value) {
      done->hr = hr;
      if (SUCCEEDED(hr)) done->value = ComRef<T>::retain(value);
      done->done = true;
      return S_OK;
    });
    const std::string failed = what + " could not be created (";
    HRESULT hr = start(handler.get());
    if (FAILED(hr)) return fail_with(failed + hresult_text(hr) + ")");
    if (auto r = pump_until([&] { return done->done; }, what); !r)
      return fail(std::move(r).error());
    if (FAILED(done->hr) || !done->value)
      return fail_with(failed + hresult_text(FAILED(done->hr) ? done->hr : E_POINTER) + ")");
    return done->value;
  }

  // One environment for every window: they share the data folder.
  Result<ComRef<ICoreWebView2Environment>> ensure_environment() {
    if (environment_) return environment_;
    auto folder = user_data_folder();
    auto environment = create_and_wait<EnvironmentCompleted, ICoreWebView2Environment>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, "the WebView2 environment",
        [&](auto* handler) {
          return loader_->create_environment(nullptr, folder ? folder->c_str() : nullptr, nullptr,
                                             handler);
        });
    if (!environment) return environment;
    environment_ = *environment;
    return environment_;
  }

  Result<ComRef<ICoreWebView2Controller>> create_controller(ICoreWebView2Environment* env,
                                                            HWND window) {
    return create_and_wait<ControllerCompleted, ICoreWebView2Controller>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, "the WebView2 controller",
        [&](auto* handler) { return env->CreateCoreWebView2Controller(window, handler); });
  }

  std::wstring product_name_;
  std::string identifier_;
  const std::optional<Icon>* default_icon_ = nullptr;  // the context's; it outlives the run
  std::optional<Loader> loader_;
  bool runtime_found_ = false;
  ComRef<ICoreWebView2Environment> environment_;
  std::shared_ptr<UiQueue> queue_;
  // Touched on the loop's thread only.
  std::vector<std::shared_ptr<WebviewWindow>> windows_;
  int open_windows_ = 0;
};

Result<void> WebviewWindow::attach(HWND window, ComRef<ICoreWebView2Environment> environment,
                                   ComRef<ICoreWebView2Controller> controller) {
  environment_ = std::move(environment);
  controller_ = std::move(controller);
  HRESULT hr = controller_->get_CoreWebView2(webview_.put());
  if (FAILED(hr) || !webview_)
    return fail_with("the web view could not be reached (" +
                     hresult_text(FAILED(hr) ? hr : E_POINTER) + ")");

  // The bridge needs page messages; they are on unless switched off.
  ComRef<ICoreWebView2Settings> settings;
  hr = webview_->get_Settings(settings.put());
  if (SUCCEEDED(hr) && settings) hr = settings->put_IsWebMessageEnabled(TRUE);
  if (FAILED(hr))
    log::warning("web messages could not be switched on (" + hresult_text(hr) +
                 "); the engine's default stands");

  // The handlers live in the engine; they see the events only while we do.
  std::weak_ptr<WebviewEvents> weak = events_;
  auto handler = NavigationStarting::make(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        auto events = weak.lock();
        if (!events || !args) return S_OK;
        bool allow = false;
        std::string address;
        guarded("a navigation hook", [&] {
          LPWSTR uri = nullptr;
          HRESULT got = args->get_Uri(&uri);
          address = SUCCEEDED(got) ? take_text(uri) : (CoTaskMemFree(uri), "");
          allow = events->navigation_starting(address);
        });
        // A hook that fails says no.
        if (!allow) {
          HRESULT put = args->put_Cancel(TRUE);
          if (FAILED(put))
            guarded("a log entry", [&] {
              log::warning("the navigation to " + address + " could not be cancelled (" +
                           hresult_text(put) + ")");
            });
        }
        return S_OK;
      });
  EventRegistrationToken token{};
  hr = webview_->add_NavigationStarting(handler.get(), &token);
  if (FAILED(hr))
    return fail_with("the navigation handler could not be installed (" + hresult_text(hr) + ")");
  navigation_token_ = token;

  // New windows are refused, whatever asked for one: handled, and no window
  // given, so the engine creates none and nothing else is told.
  auto new_window = NewWindowRequested::make(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        if (!args) return S_OK;
        HRESULT put = args->put_Handled(TRUE);
        if (FAILED(put))
          guarded("a log entry", [&] {
            log::warning("a new-window request could not be refused (" + hresult_text(put) + ")");
          });
        return S_OK;
      });
  hr = webview_->add_NewWindowRequested(new_window.get(), &token);
  if (FAILED(hr))
    return fail_with("the new-window handler could not be installed (" + hresult_text(hr) + ")");
  new_window_token_ = token;

  // The bridge's native end.
  std::weak_ptr<WebviewWindow> self = weak_from_this();
  auto message = WebMessageReceived::make(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [self](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        return guarded("a bridge message", [&] {
          if (auto win = self.lock(); win && args) win->web_message(args);
        });
      });
  hr = webview_->add_WebMessageReceived(message.get(), &token);
  if (FAILED(hr))
    return fail_with("the bridge's message handler could not be installed (" + hresult_text(hr) +
                     ")");
  message_token_ = token;

  if (auto r = serve_local_origin(); !r) return r;

  // Diagnostics only, as on the other platforms.
  auto completed = NavigationCompleted::make(
      IID_ICoreWebView2NavigationCompletedEventHandler,
      [](ICoreWebView2* view, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
        if (!view || !args) return S_OK;
        return guarded("a load report", [&] {
          BOOL success = FALSE;
          args->get_IsSuccess(&success);
          LPWSTR uri = nullptr;
          std::string address = SUCCEEDED(view->get_Source(&uri)) ? take_text(uri) : "";
          if (success) {
            log::debug("load finished: " + address);
          } else {
            COREWEBVIEW2_WEB_ERROR_STATUS status{};
            args->get_WebErrorStatus(&status);
            log::debug("load failed: " + address + " (web error status " +
                       std::to_string(static_cast<int>(status)) + ")");
          }
        });
      });
  if (SUCCEEDED(webview_->add_NavigationCompleted(completed.get(), &token)))
    completed_token_ = token;

  RECT client{};
  GetClientRect(window, &client);
  controller_->put_Bounds(client);

  return add_document_scripts();
}

Result<void> WebviewWindow::add_document_scripts() {
  const auto scripts = document_scripts(events_->plugin_scripts());
  for (const auto& source : scripts) {
    // The completion may come after this window is gone.
    std::weak_ptr<WebviewWindow> self = weak_from_this();
    auto added =
        ScriptAdded::make(IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                          [self](HRESULT hr, LPCWSTR) -> HRESULT {
                            if (auto win = self.lock()) {
                              if (FAILED(hr) && SUCCEEDED(win->scripts_failed))
                                win->scripts_failed = hr;
                              --win->scripts_pending;
                            }
                            return S_OK;
                          });
    ++scripts_pending;
    HRESULT hr = webview_->AddScriptToExecuteOnDocumentCreated(widen(source).c_str(), added.get());
    if (FAILED(hr)) {
      --scripts_pending;
      return fail_with("a page script could not be added to the web view (" + hresult_text(hr) +
                       ")");
    }
  }
  return {};
}

// The local origin in its http form: every request there is answered from
// the embedded assets, before it reaches the network.
Result<void> WebviewWindow::serve_local_origin() {
  const std::wstring filter = widen(local_request_filter());
  HRESULT hr = E_NOINTERFACE;
  // Where the engine has it, workers' requests are caught too.
  if (auto v22 = webview_.query<ICoreWebView2_22>(IID_ICoreWebView2_22))
    hr = v22->AddWebResourceRequestedFilterWithRequestSourceKinds(
        filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  if (FAILED(hr))
    hr = webview_->AddWebResourceRequestedFilter(filter.c_str(),
                                                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(hr))
    return fail_with("the local origin's requests could not be claimed (" + hresult_text(hr) + ")");

  std::weak_ptr<WebviewWindow> self = weak_from_this();
  auto handler = WebResourceRequested::make(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [self](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        return guarded("a local-origin request", [&] {
          if (auto win = self.lock(); win && args) win->local_request(args);
        });
      });
  EventRegistrationToken token{};
  hr = webview_->add_WebResourceRequested(handler.get(), &token);
  if (FAILED(hr))
    return fail_with("the local origin's handler could not be installed (" + hresult_text(hr) +
                     ")");
  resource_token_ = token;
  return {};
}

void WebviewWindow::local_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<ICoreWebView2WebResourceRequest> request;
  HRESULT hr = args->get_Request(request.put());
  LPWSTR uri = nullptr;
  if (SUCCEEDED(hr) && request) hr = request->get_Uri(&uri);
  if (FAILED(hr) || !request) {
    CoTaskMemFree(uri);
    log::warning("a local-origin request could not be read (" +
                 hresult_text(FAILED(hr) ? hr : E_POINTER) + ")");
    return;
  }
  const std::string address = take_text(uri);
  // The filter is a wildcard; only the origin itself is ours.
  auto own_form = local_request_url(address);
  if (!own_form) return;

  local::Response r = events_->local_request(*own_form);
  const auto size = static_cast<UINT>(r.body.size());
  ComRef<IStream> body;
  *body.put() = SHCreateMemStream(r.body.empty() ? nullptr : r.body.data(), size);
  if (!body) {
    log::warning("no stream could be made for the answer to " + address);
    return;
  }
  const std::wstring reason = widen(reason_phrase(r.status));
  const std::wstring headers = widen(response_headers(r));
  ComRef<ICoreWebView2WebResourceResponse> response;
  hr = environment_->CreateWebResourceResponse(body.get(), r.status, reason.c_str(),
                                               headers.c_str(), response.put());
  if (SUCCEEDED(hr) && response) hr = args->put_Response(response.get());
  if (FAILED(hr) || !response)
    log::warning("the answer to " + address + " could not be given (" +
                 hresult_text(FAILED(hr) ? hr : E_POINTER) + ")");
}

void WebviewWindow::web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR source = nullptr;
  HRESULT hr = args->get_Source(&source);
  const std::string sender = SUCCEEDED(hr) ? take_text(source) : (CoTaskMemFree(source), "");
  // Only the document the web view shows may call; the engine raises this
  // event for the top document alone, and one that is being replaced has
  // lost its say.
  const std::string current = current_address();
  if (sender.empty() || !sender_is_current(sender, current)) {
    log::warning("a bridge message from " + (sender.empty() ? "an unknown sender" : sender) +
                 " was dropped: the web view shows " + current);
    return;
  }
  LPWSTR text = nullptr;
  hr = args->TryGetWebMessageAsString(&text);
  if (FAILED(hr)) {
    CoTaskMemFree(text);
    log::warning("a bridge message from " + sender + " was dropped: it is not a string");
    return;
  }
  const std::string message = take_text(text);

  // The answer may come on any thread; it goes out on this one, to the
  // document that asked, if that is still shown.
  std::weak_ptr<WebviewWindow> self = weak_from_this();
  std::shared_ptr<UiQueue> queue = queue_;
  events_->bridge_message(message, current, [self, queue, sender](std::string reply) {
    guarded("a bridge answer", [&] {
      queue->post([self, sender, reply = std::move(reply)] {
        if (auto win = self.lock()) win->deliver_reply(sender, reply);
      });
    });
  });
}

void WebviewWindow::deliver_reply(const std::string& document, const std::string& reply) {
  if (!webview_) return;
  if (!sender_is_current(document, current_address())) {
    log::debug("a bridge answer for " + document + " was dropped: the document is gone");
    return;
  }
  HRESULT hr = webview_->PostWebMessageAsString(widen(reply).c_str());
  if (FAILED(hr))
    log::warning("a bridge answer could not be posted to " + document + " (" + hresult_text(hr) +
                 ")");
}

bool WebviewWindow::run_script(const std::string& script) {
  if (!webview_) return false;
  auto done = ScriptExecuted::make(
      IID_ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT hr, LPCWSTR) -> HRESULT {
        if (FAILED(hr))
          guarded("a log entry",
                  [&] { log::warning("a page script failed to run (" + hresult_text(hr) + ")"); });
        return S_OK;
      });
  HRESULT hr = webview_->ExecuteScript(widen(script).c_str(), done.get());
  if (FAILED(hr)) {
    log::warning("a page script could not be run (" + hresult_text(hr) + ")");
    return false;
  }
  return true;
}

Result<void> WebviewWindow::navigate() {
  std::wstring address = widen(events_->attributes().url.url.href());
  HRESULT hr = webview_->Navigate(address.c_str());
  if (FAILED(hr))
    return fail_with("the web view could not navigate to " +
                     std::string(events_->attributes().url.url.href()) + " (" + hresult_text(hr) +
                     ")");
  return {};
}

void WebviewWindow::destroyed() {
  if (webview_) {
    if (navigation_token_) webview_->remove_NavigationStarting(*navigation_token_);
    if (completed_token_) webview_->remove_NavigationCompleted(*completed_token_);
    if (new_window_token_) webview_->remove_NewWindowRequested(*new_window_token_);
    if (message_token_) webview_->remove_WebMessageReceived(*message_token_);
    if (resource_token_) webview_->remove_WebResourceRequested(*resource_token_);
  }
  if (controller_) controller_->Close();
  webview_.reset();
  controller_.reset();
  environment_.reset();
  window = nullptr;
  backend_.window_destroyed(this);  // may delete this
}

// The folders pages may ask for, by the names the path module uses.
std::optional<std::string> Win32Backend::known_folder(std::string_view name) {
  struct Entry {
    std::string_view name;
    const KNOWNFOLDERID* id;
  };
  static const Entry kFolders[] = {
      {"home", &FOLDERID_Profile},
      {"data", &FOLDERID_RoamingAppData},
      {"localData", &FOLDERID_LocalAppData},
      {"cache", &FOLDERID_LocalAppData},
      {"config", &FOLDERID_RoamingAppData},
      {"desktop", &FOLDERID_Desktop},
      {"document", &FOLDERID_Documents},
      {"download", &FOLDERID_Downloads},
      {"audio", &FOLDERID_Music},
      {"picture", &FOLDERID_Pictures},
      {"public", &FOLDERID_Public},
      {"template", &FOLDERID_Templates},
      {"video", &FOLDERID_Videos},
  };
  for (const auto& e : kFolders) {
    if (e.name != name) continue;
    PWSTR path = nullptr;
    HRESULT hr = SHGetKnownFolderPath(*e.id, 0, nullptr, &path);
    std::string folder = SUCCEEDED(hr) && path ? narrow(path) : std::string();
    CoTaskMemFree(path);
    if (folder.empty()) return std::nullopt;
    return folder;
  }
  return std::nullopt;
}

}  // namespace

std::unique_ptr<Backend> make_platform_backend() {
  return std::make_unique<Win32Backend>();
}

}  // namespace shell
