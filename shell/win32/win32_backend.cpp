/*
 * Runs the Win32 message loop and starts WebView2 inside it. run_loop sets up COM and the waker,
 * lets the shell open its windows, then dispatches messages until a quit and tears everything down
 * in reverse. open_window makes a frame, and start_webview gives it an environment, a controller,
 * scripts and a first page; rebuild repeats that second half after an engine failure. The engine's
 * asynchronous steps are waited for in pump_until, which dispatches messages meanwhile, so a
 * window can close or a quit arrive during any such wait. The windows share one environment, and
 * windows_ holds them by shared pointer.
 */
#include "shell/win32/win32_backend.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>

#include "shell/app.h"
#include "shell/i18n.h"
#include "shell/win32/dpi.h"
#include "shell/win32/missing_runtime.h"
#include "shell/win32/window_state.h"

namespace shell::win32 {
namespace {

// Whole seconds are shown as seconds, anything else in milliseconds: 60000 gives "60 seconds",
// 1000 "1 second", 1500 "1500 milliseconds".
std::string duration_text(std::chrono::milliseconds d) {
  if (d.count() % 1000 != 0) return std::to_string(d.count()) + " milliseconds";
  const auto s = d.count() / 1000;
  return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

// The platform's debug channel: silent unless a debugger listens.
void debug_channel_sink(log::Level level, std::string_view text) {
  std::wstring line = L"velmora-workbay: ";
  if (level == log::Level::warning) line += L"warning: ";
  line += widen(text);
  // OutputDebugStringW adds no line break of its own.
  line += L"\n";
  OutputDebugStringW(line.c_str());
}

// The outcome of one of the engine's asynchronous creations. Shared with the
// completion handler, which may run after the waiter has given up.
template <class T>
struct Completion {
  bool done = false;
  // Overwritten by the handler; `done`, not this value, tells the waiter that the result is in.
  HRESULT hr = E_PENDING;
  ComRef<T> value;
};

}  // namespace

Win32Backend::Win32Backend(Win32Settings settings) : settings_(settings) {
  dev_tools_ = settings_.dev_tools;
}

// The schemes WebView2 shows itself; any other address it offers to the
// program registered for it, with its own "Open ...?" prompt
// (LaunchingExternalUriScheme, WebView2.idl 10233-10242).
bool Win32Backend::engine_loads(const url::Url& url) const {
  static constexpr std::string_view kShown[] = {"http", "https", "file",      "data",
                                                "blob", "about", "javascript"};
  return std::ranges::find(kShown, url.scheme()) != std::end(kShown);
}

std::string take_text(LPWSTR text) {
  std::string out = text ? narrow(text) : std::string();
  CoTaskMemFree(text);
  return out;
}

Result<void> Win32Backend::run_loop(const Context& context) {
  log::set_sink(debug_channel_sink);
  log::debug("DPI awareness: " + enable_per_monitor_dpi_awareness());
  // WebView2 needs a single-threaded apartment with a message loop, and its callbacks arrive
  // through that loop. From here on, each way out of run_loop has to pass CoUninitialize.
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr))
    return fail_with("COM could not be initialised on the main thread: " + hresult_text(hr));
  // These are set before loop_ready, because opening a window reads the product name, the
  // identifier and the icon.
  product_name_ = widen(context.config.product_name);
  identifier_ = context.config.identifier;
  default_icon_ = &context.default_window_icon;
  auto waker = LoopWaker::create([this] { run_jobs(); });
  if (!waker) {
    CoUninitialize();
    return fail(std::move(waker).error());
  }
  waker_ = std::move(waker).value();

  // The set-up runs on the loop's thread before the loop; a quit it asks
  // for waits in the queue.
  loop_ready();
  Result<void> result = message_loop();

  // COM objects go before COM does; nothing wakes the loop any more.
  std::vector<HWND> left;
  // The handles are copied first: destroying a window can lead to window_destroyed, whose forget()
  // erases from windows_ and would upset a loop over it.
  for (const auto& w : windows_) left.push_back(w->window);
  for (HWND w : left) DestroyWindow(w);
  windows_.clear();
  waker_->close();
  environment_.reset();
  CoUninitialize();
  return result;
}

void Win32Backend::quit_loop() {
  // The quit goes to the calling thread's queue, so this has to run on the loop's thread.
  PostQuitMessage(0);
}

void Win32Backend::wake() {
  // Before run_loop has made the waker there is no loop to wake, and the call does nothing.
  if (waker_) (void)waker_->wake();
}

Result<void> Win32Backend::open_window(std::shared_ptr<WebviewEvents> events) {
  if (!waker_) return fail_with("a window was asked for before the message loop was set up");
  if (auto r = check_runtime(); !r) return r;
  const WindowAttributes& attrs = events->attributes();

  // Held here too: the user may close the window while the engine starts.
  auto keep = std::make_shared<WebviewWindow>(*this, events);
  // Listed before the frame exists, with a null window handle; find() passes over such an entry.
  windows_.push_back(keep);
  WebviewWindow* win = keep.get();
  // Windows are built with no icon of their own: each gets the default.
  auto frame = create_frame(
      FrameOptions{widen(attrs.title), attrs.inner_size, attrs.min_inner_size, *default_icon_},
      *win);
  if (!frame) {
    // With no frame there is no window whose destruction would drop the entry, so it is removed by
    // hand.
    forget(win);
    return fail(std::move(frame).error());
  }
  HWND window = *frame;
  win->window = window;

  // Past this point a failure destroys the window.
  if (auto r = start_webview(win, std::string(attrs.url.url.href())); !r) {
    // A null handle means the window was already closed during one of the waits, and there is
    // nothing left to destroy.
    if (win->window) DestroyWindow(window);
    return r;
  }

  // Set only once the start has succeeded. window_destroyed reports a close just for counted
  // windows, so the shell never hears of the closing of a window it was not told had opened.
  win->counted = true;
  window_opened(events);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  return {};
}

Result<void> Win32Backend::start_webview(WebviewWindow* win, const std::string& address,
                                         bool show_failure) {
  HWND window = win->window;
  const Error closed{"the window was closed while its web view was being made"};
  auto environment = ensure_environment();
  if (!environment) return fail(std::move(environment).error());
  // The wait before this dispatched messages, and the user may have closed the window in it. The
  // same check follows each later wait, before the handle or web view is used again.
  if (!win->window) return fail(closed);
  auto controller = create_controller(environment->get(), window);
  if (!controller) return fail(std::move(controller).error());
  if (!win->window) return fail(closed);
  if (auto r = win->attach(window, *environment, std::move(controller).value()); !r) return r;
  // The scripts must be in place before the first document is made.
  if (auto r = pump_until([win] { return win->scripts_pending == 0 || !win->window; },
                          "the page scripts");
      !r)
    return r;
  if (!win->window) return fail(closed);
  // The count of pending scripts reaching zero says only that the engine has answered; whether it
  // accepted them is kept apart, in scripts_failed.
  if (FAILED(win->scripts_failed))
    return fail_with("the page scripts could not be added to the web view: " +
                     hresult_text(win->scripts_failed));
  // After repeated failures the program's own page is shown in place of `address`, which might
  // bring the engine down again. This counts as a successful start.
  if (show_failure) {
    win->show_own_page(PageFailure::process_ended,
                       i18n::tr("The web engine stopped twice within a short time."), address);
    return {};
  }
  return win->navigate(address);
}

void Win32Backend::rebuild(WebviewWindow& win, bool show_failure) {
  if (!win.window) return;
  auto keep = win.shared_from_this();  // the user may close the window meanwhile
  // The address is copied before the web view is let go, so that the new one can return to it.
  const std::string address = win.events()->last_address();
  win.detach();
  // The engine's process served every window of this environment.
  environment_.reset();
  auto r = start_webview(&win, address, show_failure);
  // If the window was closed during the rebuild, there is nowhere left to show the error, and it
  // is dropped.
  if (!r && win.window) win.rebuild_failed(r.error().message);
}

Result<void> Win32Backend::show_devtools(std::string_view label) {
  WebviewWindow* win = find(label);
  if (!win) return fail_with(texts::no_window(label));
  return win->show_devtools();
}

void Win32Backend::window_destroyed(WebviewWindow* win) {
  // Both values are read before forget(), which may release the last reference to win.
  const bool counted = win->counted;
  const std::string label = win->label();
  forget(win);  // may delete win
  if (counted) window_closed(label);
}

WebviewWindow* Win32Backend::find(std::string_view label) const {
  for (const auto& w : windows_)
    if (w->label() == label && w->window) return w.get();
  return nullptr;
}

void Win32Backend::forget(WebviewWindow* win) {
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [win](const auto& w) { return w.get() == win; });
  // A window that is no longer listed is no error; the call then changes nothing.
  if (it != windows_.end()) windows_.erase(it);
}

WindowState Win32Backend::read_window_state(std::string_view label) {
  // The qualified name reaches the free function, which this method of the same name would
  // otherwise hide.
  return ::shell::win32::read_window_state(find(label)->window);
}

void Win32Backend::toggle_maximized(std::string_view label) {
  HWND w = find(label)->window;
  ShowWindow(w, IsZoomed(w) ? SW_RESTORE : SW_MAXIMIZE);
}

Result<void> Win32Backend::evaluate_script(std::string_view label, const std::string& script) {
  return find(label)->run_script(script);
}

Result<void> Win32Backend::message_loop() {
  MSG msg;
  BOOL got;
  while ((got = GetMessageW(&msg, nullptr, 0, 0)) != 0) {
    // GetMessageW returns 0 for WM_QUIT but -1 on failure, which the loop condition alone would
    // take for a message, dispatching whatever msg held.
    if (got == -1) return fail_with("the message loop failed: " + win32_error_text(GetLastError()));
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return {};
}

// Runs the message loop until `done`, within the engine's time limit. Not
// const: the window procedures it runs change this backend.
// NOLINTNEXTLINE(readability-make-member-function-const)
Result<void> Win32Backend::pump_until(const std::function<bool()>& done, const std::string& what) {
  const ULONGLONG deadline =
      GetTickCount64() + static_cast<ULONGLONG>(settings_.engine_start_timeout.count());
  MSG msg;
  while (!done()) {
    // The condition is tested again after each message, so the wait ends as soon as it holds and
    // the remaining messages stay queued for the next loop.
    while (!done() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // PeekMessageW has taken the quit out of the queue. Posting it again lets message_loop see
        // it later; otherwise the program would go on running.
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
                       duration_text(settings_.engine_start_timeout));
    // Sleeps for the time that remains: with a limit of 60000 ms and 45000 gone, at most 15000.
    // The check above keeps the difference positive. MWMO_INPUTAVAILABLE also wakes for input that
    // an earlier peek saw but left queued, which would otherwise be slept through.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(deadline - now), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
  return {};
}

// The loader, and an installed runtime, before any window is made.
Result<void> Win32Backend::check_runtime() {
  // Only success is remembered. After a failure the next window checks again, so a runtime
  // installed meanwhile is found without a restart; a loader once loaded is kept.
  if (runtime_found_) return {};
  if (!loader_) {
    auto loaded = load_loader();
    if (!loaded) {
      show_broken_installation(product_name_, loaded.error().message);
      Error told = std::move(loaded).error();
      // Marks the error as already put before the user by the call above.
      told.shown = true;
      return fail(std::move(told));
    }
    loader_ = *loaded;
  }
  auto version = installed_runtime(*loader_);
  if (!version) return fail(std::move(version).error());
  // An error means the query itself failed; an empty version means that it worked and found no
  // runtime.
  if (!*version) return fail(runtime_missing(product_name_));
  log::debug("WebView2 Runtime " + **version);
  runtime_found_ = true;
  return {};
}

// %LOCALAPPDATA%\<identifier>, or nothing for the engine's default.
std::optional<std::wstring> Win32Backend::user_data_folder() {
  PWSTR base = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base);
  std::optional<std::string> folder;
  if (SUCCEEDED(hr) && base) folder = web_data_folder(narrow(base), identifier_);
  // The buffer is to be freed whether or not the call succeeded, and freeing null is harmless.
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
Result<ComRef<T>> Win32Backend::create_and_wait(REFIID iid, const std::string& what, Start start,
                                                HRESULT* failure) {
  auto done = std::make_shared<Completion<T>>();
  auto handler = Completed::make(iid, [done](HRESULT hr, T* value) {
    done->hr = hr;
    if (SUCCEEDED(hr)) done->value = ComRef<T>::retain(value);
    // Set last, after the result and the value, since pump_until stops waiting on it.
    done->done = true;
    return S_OK;
  });
  const std::string failed = what + " could not be created: ";
  HRESULT hr = start(handler.get());
  // Holds the start's own result first and the completion's later. If the wait times out or a quit
  // ends it, the start's success code stays here, so the caller can tell that from a failure the
  // engine reported.
  if (failure) *failure = hr;
  if (FAILED(hr)) return fail_with(failed + hresult_text(hr));
  if (auto r = pump_until([&] { return done->done; }, what); !r) return fail(std::move(r).error());
  if (failure) *failure = done->hr;
  if (FAILED(done->hr) || !done->value)
    return fail_with(failed + hresult_text(FAILED(done->hr) ? done->hr : E_POINTER));
  return done->value;
}

// One environment for every window: they share the data folder.
Result<ComRef<ICoreWebView2Environment>> Win32Backend::ensure_environment() {
  // Reused until rebuild() or the end of the loop resets it.
  if (environment_) return environment_;
  auto folder = user_data_folder();
  HRESULT failure = S_OK;
  auto environment = create_and_wait<EnvironmentCompleted, ICoreWebView2Environment>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, "the WebView2 environment",
      [&](auto* handler) {
        // The null arguments select the installed runtime and default options, and a null folder
        // the engine's default. Capturing `folder` by reference works because create_and_wait
        // calls this before it returns.
        return loader_->create_environment(nullptr, folder ? folder->c_str() : nullptr, nullptr,
                                           handler);
      },
      &failure);
  // The runtime can vanish after check_runtime has found it; the user then gets the same message
  // as when it was missing from the start.
  if (!environment && reports_runtime_missing(failure)) return fail(runtime_missing(product_name_));
  if (!environment) return environment;
  environment_ = *environment;
  return environment_;
}

Result<ComRef<ICoreWebView2Controller>> Win32Backend::create_controller(
    ICoreWebView2Environment* env, HWND window) {
  return create_and_wait<ControllerCompleted, ICoreWebView2Controller>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, "the WebView2 controller",
      [&](auto* handler) { return env->CreateCoreWebView2Controller(window, handler); });
}

// The shared folder names, as the system knows them.
std::optional<std::string> Win32Backend::folder_path(KnownFolder folder) {
  const KNOWNFOLDERID* id = nullptr;
  switch (folder) {
    case KnownFolder::home:
      id = &FOLDERID_Profile;
      break;
    case KnownFolder::data:
      id = &FOLDERID_RoamingAppData;
      break;
    case KnownFolder::local_data:
    case KnownFolder::cache:
      // Windows has no separate cache folder, so cache and local data share one path, as data and
      // config share the roaming one.
      id = &FOLDERID_LocalAppData;
      break;
    case KnownFolder::config:
      id = &FOLDERID_RoamingAppData;
      break;
    case KnownFolder::runtime:
      // Windows has no counterpart to a per-user runtime directory.
      return std::nullopt;
    case KnownFolder::desktop:
      id = &FOLDERID_Desktop;
      break;
    case KnownFolder::document:
      id = &FOLDERID_Documents;
      break;
    case KnownFolder::download:
      id = &FOLDERID_Downloads;
      break;
    case KnownFolder::audio:
      id = &FOLDERID_Music;
      break;
    case KnownFolder::picture:
      id = &FOLDERID_Pictures;
      break;
    case KnownFolder::public_share:
      id = &FOLDERID_Public;
      break;
    case KnownFolder::templates:
      id = &FOLDERID_Templates;
      break;
    case KnownFolder::video:
      id = &FOLDERID_Videos;
      break;
  }
  PWSTR path = nullptr;
  HRESULT hr = SHGetKnownFolderPath(*id, 0, nullptr, &path);
  std::string text = SUCCEEDED(hr) && path ? narrow(path) : std::string();
  CoTaskMemFree(path);
  // A failed lookup and an empty path both come out as no folder.
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace shell::win32

namespace shell {

std::unique_ptr<Backend> make_platform_backend() {
  // Built with the default settings, so each engine wait is limited to 60 seconds.
  return std::make_unique<win32::Win32Backend>();
}

}  // namespace shell
