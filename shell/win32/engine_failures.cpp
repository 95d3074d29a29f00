// When the engine's processes fail, and when a page asks the engine to
// launch another program: the engine's events put to the shared decisions.

#include "shell/win32/win32_backend.h"

#include "shell/i18n.h"

namespace shell::win32 {
namespace {

using i18n::tr;

enum class Failed { page_exited, page_unresponsive, engine_exited };

// The failures a web view must answer; the engine brings back the others
// (frames, helpers) by itself.
std::optional<Failed> failure_of(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return Failed::engine_exited;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return Failed::page_exited;
    // WebView2.idl 1016-1020: raised "every few seconds until the renderer
    // process has become responsive again"; the program "might show UI for
    // the user to decide to keep waiting or reload the page".
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return Failed::page_unresponsive;
    default:
      return std::nullopt;
  }
}

}  // namespace

Result<void> WebviewWindow::watch_processes() {
  std::weak_ptr<WebviewWindow> self = weak_from_this();
  Win32Backend* backend = &backend_;
  auto handler = ProcessFailed::make(
      IID_ICoreWebView2ProcessFailedEventHandler,
      [self, backend](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
        if (!args) return S_OK;
        return guarded("a process failure", [&] {
          COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
          if (FAILED(args->get_ProcessFailedKind(&kind))) return;
          auto failure = failure_of(kind);
          if (!failure) return;
          // Not on the engine's stack: recovering may make a new web view.
          backend->post([self, failure = *failure] {
            auto win = self.lock();
            if (!win) return;
            switch (failure) {
              case Failed::page_unresponsive:
                return win->page_unresponsive();
              case Failed::page_exited:
                return win->recover(EngineFailure::page_exited);
              case Failed::engine_exited:
                return win->recover(EngineFailure::engine_exited);
            }
          });
        });
      });
  EventRegistrationToken token{};
  HRESULT hr = webview_->add_ProcessFailed(handler.get(), &token);
  if (FAILED(hr))
    return fail_with("the process-failure handler could not be installed: " + hresult_text(hr));
  failed_token_ = token;
  return {};
}

void WebviewWindow::recover(EngineFailure failure) {
  if (!window) return;
  question_.hide();
  const Recovery r = events_->engine_failed(failure);
  if (failure == EngineFailure::engine_exited) return engine_gone(r == Recovery::show);
  switch (r) {
    case Recovery::reload:
      if (auto loaded = navigate(events_->last_address()); !loaded) {
        // A web view that cannot load is made again.
        log::warning(loaded.error().message);
        backend_.rebuild(*this, false);
      }
      return;
    case Recovery::rebuild:
      backend_.rebuild(*this, false);
      return;
    case Recovery::show:
      show_own_page(PageFailure::process_ended, tr("The page's process ended."),
                    events_->last_address());
      return;
  }
}

// The engine's main process is gone and the web view with it. A new one
// may use the data folder only once the old engine has let go of it:
// WebView2.idl 7981-7985, BrowserProcessExited is raised "after all
// resources have been released (including the user data folder)".
void WebviewWindow::engine_gone(bool show_failure) {
  auto env5 = environment_.query<ICoreWebView2Environment5>(IID_ICoreWebView2Environment5);
  detach();
  if (!env5) return backend_.rebuild(*this, show_failure);
  std::weak_ptr<WebviewWindow> self = weak_from_this();
  Win32Backend* backend = &backend_;
  auto handler = BrowserProcessExited::make(
      IID_ICoreWebView2BrowserProcessExitedEventHandler,
      [self, backend, show_failure](ICoreWebView2Environment*,
                                    ICoreWebView2BrowserProcessExitedEventArgs*) -> HRESULT {
        return guarded("the engine's end", [&] {
          backend->post([self, show_failure] {
            auto win = self.lock();
            if (!win || !win->exited_environment_) return;
            win->stop_waiting_for_engine();
            win->backend_.rebuild(*win, show_failure);
          });
        });
      });
  EventRegistrationToken token{};
  if (FAILED(env5->add_BrowserProcessExited(handler.get(), &token)))
    return backend_.rebuild(*this, show_failure);
  exited_environment_ = std::move(env5);
  exited_token_ = token;
}

void WebviewWindow::stop_waiting_for_engine() {
  if (exited_environment_ && exited_token_)
    exited_environment_->remove_BrowserProcessExited(*exited_token_);
  exited_environment_.reset();
  exited_token_.reset();
}

// The engine could not be started again: the window says so and offers a
// try, which builds the web view again.
void WebviewWindow::rebuild_failed(const std::string& error) {
  log::warning("the web view could not be built again: " + error);
  if (!window) return;
  std::weak_ptr<WebviewWindow> self = weak_from_this();
  question_.show(window, tr("The web engine stopped and could not be started again."),
                 {{tr("Try again"),
                   [self] {
                     if (auto win = self.lock()) {
                       win->question_.hide();
                       win->backend_.rebuild(*win, false);
                     }
                   }}},
                 [this](std::function<void()> job) { (void)backend_.post(std::move(job)); });
}

// The page does not answer: the shared state says when to ask. The
// question goes once the page runs a script again.
void WebviewWindow::page_unresponsive() {
  if (!window || !webview_) return;
  if (events_->page_unresponsive()) {
    std::weak_ptr<WebviewWindow> self = weak_from_this();
    question_.show(window, tr("This page is not responding. Wait for it, or reload it?"),
                   {{tr("Wait"),
                     [self] {
                       if (auto win = self.lock()) {
                         win->events_->hang_wait();
                         win->question_.hide();
                       }
                     }},
                    {tr("Reload"),
                     [self] {
                       if (auto win = self.lock()) {
                         (void)win->events_->page_responsive();
                         win->question_.hide();
                         (void)win->navigate(win->events_->last_address());
                       }
                     }}},
                   [this](std::function<void()> job) { (void)backend_.post(std::move(job)); });
  }
  // A renderer that answers runs this; one that is hung, once it is not.
  if (answer_pending_) return;
  std::weak_ptr<WebviewWindow> self = weak_from_this();
  auto done = ScriptExecuted::make(IID_ICoreWebView2ExecuteScriptCompletedHandler,
                                   [self](HRESULT hr, LPCWSTR) -> HRESULT {
                                     auto win = self.lock();
                                     if (!win) return S_OK;
                                     win->answer_pending_ = false;
                                     if (SUCCEEDED(hr) && win->events_->page_responsive())
                                       win->question_.hide();
                                     return S_OK;
                                   });
  answer_pending_ = SUCCEEDED(webview_->ExecuteScript(L"0", done.get()));
}

// The engine asks before it launches another program for an address. Only
// the top-level navigation that the shell let through may go on; anything
// else (a frame's, a script's) is cancelled, and the engine shows nothing.
Result<void> WebviewWindow::watch_external_launches() {
  auto v18 = webview_.query<ICoreWebView2_18>(IID_ICoreWebView2_18);
  if (!v18) return {};  // an engine too old to ask
  std::weak_ptr<WebviewWindow> self = weak_from_this();
  auto handler = LaunchingExternalUriScheme::make(
      IID_ICoreWebView2LaunchingExternalUriSchemeEventHandler,
      [self](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) -> HRESULT {
        if (!args) return S_OK;
        bool let_through = false;
        guarded("an external launch", [&] {
          LPWSTR uri = nullptr;
          HRESULT got = args->get_Uri(&uri);
          const std::string address = SUCCEEDED(got) ? take_text(uri) : (CoTaskMemFree(uri), "");
          auto win = self.lock();
          let_through =
              win && win->navigation_ && !address.empty() && win->navigation_->uri == address;
          if (!let_through) log::debug("a launch of " + address + " was cancelled");
        });
        if (!let_through) args->put_Cancel(TRUE);
        return S_OK;
      });
  EventRegistrationToken token{};
  HRESULT hr = v18->add_LaunchingExternalUriScheme(handler.get(), &token);
  if (FAILED(hr))
    return fail_with("the external-launch handler could not be installed: " + hresult_text(hr));
  launch_token_ = token;
  return {};
}

}  // namespace shell::win32
