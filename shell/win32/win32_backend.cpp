// Win32 + WebView2 backend: the message loop, top-level windows and their
// web views. Every decision is asked of the shared WebviewEvents.

#include <shlobj.h>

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

// One top-level window and the web view that fills it.
class WebviewWindow final : public FrameEvents {
 public:
  WebviewWindow(Win32Backend& backend, std::shared_ptr<WebviewEvents> events)
      : backend_(backend), events_(std::move(events)) {}

  Result<void> attach(HWND window, ComRef<ICoreWebView2Controller> controller);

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

  HWND window = nullptr;
  bool counted = false;

 private:
  Win32Backend& backend_;
  std::shared_ptr<WebviewEvents> events_;
  ComRef<ICoreWebView2Controller> controller_;
  ComRef<ICoreWebView2> webview_;
  std::optional<EventRegistrationToken> navigation_token_;
  std::optional<EventRegistrationToken> completed_token_;
  std::optional<EventRegistrationToken> new_window_token_;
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

    if (ready) ready();
    // Nothing to wait for if the set-up opened no window.
    Result<void> result;
    if (open_windows_ > 0) result = message_loop();

    // COM objects go before COM does.
    std::vector<HWND> left;
    for (const auto& w : windows_) left.push_back(w->window);
    for (HWND w : left) DestroyWindow(w);
    windows_.clear();
    environment_.reset();
    CoUninitialize();
    return result;
  }

  Result<void> create_window(std::shared_ptr<WebviewEvents> events) override {
    if (auto r = check_runtime(); !r) return r;
    const WindowAttributes& attrs = events->attributes();

    windows_.push_back(std::make_unique<WebviewWindow>(*this, events));
    WebviewWindow* win = windows_.back().get();
    auto frame = create_frame(
        FrameOptions{widen(attrs.title), attrs.inner_size, attrs.min_inner_size}, *win);
    if (!frame) {
      forget(win);
      return fail(std::move(frame).error());
    }
    HWND window = *frame;
    win->window = window;

    // Past this point a failure destroys the window, and with it `win`.
    auto failed = [&](Error error) -> Result<void> {
      DestroyWindow(window);
      return fail(std::move(error));
    };
    auto environment = ensure_environment();
    if (!environment) return failed(std::move(environment).error());
    auto controller = create_controller(environment->get(), window);
    if (!controller) return failed(std::move(controller).error());
    if (auto r = win->attach(window, std::move(controller).value()); !r)
      return failed(std::move(r).error());

    win->counted = true;
    ++open_windows_;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    return {};
  }

  // The window is gone: drop it, and end the loop after the last one.
  void window_destroyed(WebviewWindow* win) {
    bool counted = win->counted;
    forget(win);
    if (counted && --open_windows_ == 0) PostQuitMessage(0);
  }

 private:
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
  Result<void> pump_until(const bool& done, const std::string& what) {
    const ULONGLONG deadline = GetTickCount64() + kEngineStartTimeoutMs;
    MSG msg;
    while (!done) {
      while (!done && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          PostQuitMessage(static_cast<int>(msg.wParam));
          return fail_with("the program was asked to quit while waiting for " + what);
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      if (done) break;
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

  // One environment for every window: they share the data folder.
  Result<ComRef<ICoreWebView2Environment>> ensure_environment() {
    if (environment_) return environment_;
    auto folder = user_data_folder();
    auto done = std::make_shared<Completion<ICoreWebView2Environment>>();
    auto handler =
        EnvironmentCompleted::make(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   [done](HRESULT hr, ICoreWebView2Environment* env) {
                                     done->hr = hr;
                                     if (SUCCEEDED(hr))
                                       done->value = ComRef<ICoreWebView2Environment>::retain(env);
                                     done->done = true;
                                     return S_OK;
                                   });
    HRESULT hr = loader_->create_environment(nullptr, folder ? folder->c_str() : nullptr, nullptr,
                                             handler.get());
    if (FAILED(hr))
      return fail_with("the WebView2 environment could not be created (" + hresult_text(hr) + ")");
    if (auto r = pump_until(done->done, "the WebView2 environment"); !r)
      return fail(std::move(r).error());
    if (FAILED(done->hr) || !done->value)
      return fail_with("the WebView2 environment could not be created (" +
                       hresult_text(FAILED(done->hr) ? done->hr : E_POINTER) + ")");
    environment_ = done->value;
    return environment_;
  }

  Result<ComRef<ICoreWebView2Controller>> create_controller(ICoreWebView2Environment* env,
                                                            HWND window) {
    auto done = std::make_shared<Completion<ICoreWebView2Controller>>();
    auto handler = ControllerCompleted::make(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [done](HRESULT hr, ICoreWebView2Controller* controller) {
          done->hr = hr;
          if (SUCCEEDED(hr)) done->value = ComRef<ICoreWebView2Controller>::retain(controller);
          done->done = true;
          return S_OK;
        });
    HRESULT hr = env->CreateCoreWebView2Controller(window, handler.get());
    if (FAILED(hr))
      return fail_with("the WebView2 controller could not be created (" + hresult_text(hr) + ")");
    if (auto r = pump_until(done->done, "the WebView2 controller"); !r)
      return fail(std::move(r).error());
    if (FAILED(done->hr) || !done->value)
      return fail_with("the WebView2 controller could not be created (" +
                       hresult_text(FAILED(done->hr) ? done->hr : E_POINTER) + ")");
    return done->value;
  }

  std::wstring product_name_;
  std::string identifier_;
  std::optional<Loader> loader_;
  bool runtime_found_ = false;
  ComRef<ICoreWebView2Environment> environment_;
  std::vector<std::unique_ptr<WebviewWindow>> windows_;
  int open_windows_ = 0;
};

Result<void> WebviewWindow::attach(HWND window, ComRef<ICoreWebView2Controller> controller) {
  controller_ = std::move(controller);
  HRESULT hr = controller_->get_CoreWebView2(webview_.put());
  if (FAILED(hr) || !webview_)
    return fail_with("the web view could not be reached (" +
                     hresult_text(FAILED(hr) ? hr : E_POINTER) + ")");

  // The handler lives in the engine; it sees the events only while we do.
  std::weak_ptr<WebviewEvents> weak = events_;
  auto handler = NavigationStarting::make(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        auto events = weak.lock();
        if (!events || !args) return S_OK;
        LPWSTR uri = nullptr;
        HRESULT got = args->get_Uri(&uri);
        std::string address = SUCCEEDED(got) && uri ? narrow(uri) : std::string();
        CoTaskMemFree(uri);
        bool allow = false;
        try {
          allow = events->navigation_starting(address);
        } catch (...) {
          // Nothing may unwind into the engine; a hook that fails says no.
          log::warning("a navigation hook failed; the navigation is cancelled");
        }
        if (!allow) args->put_Cancel(TRUE);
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
        if (args) args->put_Handled(TRUE);
        return S_OK;
      });
  hr = webview_->add_NewWindowRequested(new_window.get(), &token);
  if (FAILED(hr))
    return fail_with("the new-window handler could not be installed (" + hresult_text(hr) + ")");
  new_window_token_ = token;

  // Diagnostics only, as on the other platforms.
  auto completed = NavigationCompleted::make(
      IID_ICoreWebView2NavigationCompletedEventHandler,
      [](ICoreWebView2* view, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
        if (!view || !args) return S_OK;
        BOOL success = FALSE;
        args->get_IsSuccess(&success);
        LPWSTR uri = nullptr;
        std::string address = SUCCEEDED(view->get_Source(&uri)) && uri ? narrow(uri) : "";
        CoTaskMemFree(uri);
        if (success) {
          log::debug("load finished: " + address);
        } else {
          COREWEBVIEW2_WEB_ERROR_STATUS status{};
          args->get_WebErrorStatus(&status);
          log::debug("load failed: " + address + " (web error status " +
                     std::to_string(static_cast<int>(status)) + ")");
        }
        return S_OK;
      });
  if (SUCCEEDED(webview_->add_NavigationCompleted(completed.get(), &token)))
    completed_token_ = token;

  RECT client{};
  GetClientRect(window, &client);
  controller_->put_Bounds(client);

  std::wstring address = widen(events_->attributes().url.url.href());
  hr = webview_->Navigate(address.c_str());
  if (FAILED(hr))
    return fail_with("the web view could not navigate to " +
                     std::string(events_->attributes().url.url.href()) + " (" + hresult_text(hr) +
                     ")");
  return {};
}

void WebviewWindow::destroyed() {
  if (webview_ && navigation_token_) webview_->remove_NavigationStarting(*navigation_token_);
  if (webview_ && completed_token_) webview_->remove_NavigationCompleted(*completed_token_);
  if (webview_ && new_window_token_) webview_->remove_NewWindowRequested(*new_window_token_);
  if (controller_) controller_->Close();
  webview_.reset();
  controller_.reset();
  backend_.window_destroyed(this);  // deletes this
}

}  // namespace

std::unique_ptr<Backend> make_platform_backend() {
  return std::make_unique<Win32Backend>();
}

}  // namespace shell
