// When the engine's processes fail, and when a page asks the engine to
// launch another program: the engine's events put to the shared decisions.

#include "shell/win32/win32_backend.h"

namespace shell::win32 {
namespace {

// The failures a web view must recover from; the engine brings back the
// others (frames, helpers) by itself.
std::optional<EngineFailure> failure_of(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return EngineFailure::engine_exited;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      return EngineFailure::page_exited;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return EngineFailure::page_unresponsive;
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
            if (auto win = self.lock()) win->recover(failure);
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
  if (!window || backend_.giving_up()) return;
  switch (events_->engine_failed(failure)) {
    case Recovery::reload:
      if (HRESULT hr = webview_ ? webview_->Reload() : E_POINTER; FAILED(hr)) {
        // A web view that cannot reload is made again.
        log::warning("the page could not be reloaded: " + hresult_text(hr));
        backend_.rebuild(*this);
      }
      return;
    case Recovery::rebuild:
      backend_.rebuild(*this);
      return;
    case Recovery::show:
    case Recovery::give_up:
      backend_.give_up(*this, engine_failure_text(failure));
      return;
  }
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
