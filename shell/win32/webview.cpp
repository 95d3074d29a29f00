// Web views: the engine's events put to the shared decisions, the window's
// scripts, and the first navigation.

#include "shell/win32/webview_rules.h"
#include "shell/win32/win32_backend.h"

namespace shell::win32 {
namespace {

// What a failed load's status is, or nothing when it is no failure of the
// network's: a cancelled navigation, a refusal, a login.
std::optional<PageFailure> page_failure(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return PageFailure::certificate;
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
      return PageFailure::no_network;
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      return PageFailure::timed_out;
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
      return PageFailure::refused;
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return PageFailure::host_not_found;
    case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED:
    case COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR:
      return PageFailure::other;
    default:
      return std::nullopt;
  }
}

}  // namespace

void WebviewWindow::resized(RECT client, bool minimized) {
  if (!controller_) return;
  controller_->put_IsVisible(minimized ? FALSE : TRUE);
  if (!minimized) controller_->put_Bounds(client);
  if (!minimized) question_.resized(client);
}

void WebviewWindow::moved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebviewWindow::focused() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

std::string WebviewWindow::current_address() const {
  LPWSTR uri = nullptr;
  if (!webview_ || FAILED(webview_->get_Source(&uri))) {
    CoTaskMemFree(uri);
    return {};
  }
  return take_text(uri);
}

Result<void> WebviewWindow::attach(HWND window, ComRef<ICoreWebView2Environment> environment,
                                   ComRef<ICoreWebView2Controller> controller) {
  environment_ = std::move(environment);
  controller_ = std::move(controller);
  if (address_.empty()) address_ = std::string(events_->attributes().url.url.href());
  HRESULT hr = controller_->get_CoreWebView2(webview_.put());
  if (FAILED(hr) || !webview_)
    return fail_with("the web view could not be reached: " +
                     hresult_text(FAILED(hr) ? hr : E_POINTER));

  // The bridge needs page messages; they are on unless switched off.
  ComRef<ICoreWebView2Settings> settings;
  hr = webview_->get_Settings(settings.put());
  if (SUCCEEDED(hr) && settings) hr = settings->put_IsWebMessageEnabled(TRUE);
  if (FAILED(hr))
    log::warning("web messages could not be switched on (" + hresult_text(hr) +
                 "); the engine's default stands");
  // The engine has developer tools on unless told otherwise.
  hr = settings ? settings->put_AreDevToolsEnabled(backend_.dev_tools() ? TRUE : FALSE) : E_POINTER;
  if (FAILED(hr))
    log::warning("the developer tools could not be set (" + hresult_text(hr) +
                 "); the engine's default stands");

  if (auto r = watch_navigations(); !r) return r;
  if (auto r = watch_processes(); !r) return r;
  if (auto r = watch_external_launches(); !r) return r;
  if (auto r = receive_messages(); !r) return r;
  if (auto r = serve_local_origin(); !r) return r;
  if (auto r = watch_frames(); !r) return r;

  RECT client{};
  GetClientRect(window, &client);
  controller_->put_Bounds(client);

  return add_document_scripts();
}

Result<void> WebviewWindow::watch_navigations() {
  HRESULT hr = S_OK;
  std::weak_ptr<WebviewWindow> self = weak_from_this();

  // The handlers live in the engine; they see the events only while we do.
  std::weak_ptr<WebviewEvents> weak = events_;
  auto handler = NavigationStarting::make(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [weak, self](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        auto events = weak.lock();
        if (!events || !args) return S_OK;
        bool allow = false;
        bool handled = false;
        std::string address;
        guarded("a navigation hook", [&] {
          LPWSTR uri = nullptr;
          HRESULT got = args->get_Uri(&uri);
          address = SUCCEEDED(got) ? take_text(uri) : (CoTaskMemFree(uri), "");
          auto win = self.lock();
          if (win && win->close_navigation(args, address)) {
            handled = true;
            return;
          }
          // The program's own page (NavigateToString: WebView2.idl 2001-2003,
          // "The origin of the new page is about:blank") is no address of
          // the page's to judge.
          if (win && win->own_navigation_ &&
              (address == "about:blank" || address.rfind("data:", 0) == 0)) {
            win->own_navigation_ = false;
            allow = true;
            return;
          }
          allow = events->navigation_starting(address);
          UINT64 id = 0;
          if (win && allow && SUCCEEDED(args->get_NavigationId(&id)))
            win->navigation_ = Navigation{id, address};
        });
        // A hook that fails says no.
        if (!allow && !handled) {
          HRESULT put = args->put_Cancel(TRUE);
          if (FAILED(put))
            guarded("a log entry", [&] {
              log::warning("the navigation to " + address +
                           " could not be cancelled: " + hresult_text(put));
            });
        }
        return S_OK;
      });
  EventRegistrationToken token{};
  hr = webview_->add_NavigationStarting(handler.get(), &token);
  if (FAILED(hr))
    return fail_with("the navigation handler could not be installed: " + hresult_text(hr));
  navigation_token_ = token;

  // A refused window is handled with no window given, so the engine creates
  // none and nothing else is told.
  auto new_window = NewWindowRequested::make(
      IID_ICoreWebView2NewWindowRequestedEventHandler,
      [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
        auto events = weak.lock();
        if (!events || !args) return S_OK;
        NewWindow answer = NewWindow::refuse;
        guarded("a new-window request", [&] {
          LPWSTR uri = nullptr;
          HRESULT got = args->get_Uri(&uri);
          answer = WebviewEvents::new_window_requested(SUCCEEDED(got) ? take_text(uri)
                                                                      : (CoTaskMemFree(uri), ""));
        });
        switch (answer) {
          case NewWindow::refuse:
            if (HRESULT put = args->put_Handled(TRUE); FAILED(put))
              guarded("a log entry", [&] {
                log::warning("a new-window request could not be refused: " + hresult_text(put));
              });
            break;
        }
        return S_OK;
      });
  hr = webview_->add_NewWindowRequested(new_window.get(), &token);
  if (FAILED(hr))
    return fail_with("the new-window handler could not be installed: " + hresult_text(hr));
  new_window_token_ = token;

  // A new document: what the last one left registered goes with it.
  auto content = ContentLoading::make(
      IID_ICoreWebView2ContentLoadingEventHandler,
      [weak, self](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
        return guarded("a new document", [&] {
          if (auto win = self.lock()) {
            if (std::string shown = win->current_address(); !shown.empty()) win->address_ = shown;
          }
          if (auto events = weak.lock()) events->document_committed();
        });
      });
  hr = webview_->add_ContentLoading(content.get(), &token);
  if (FAILED(hr))
    return fail_with("the document handler could not be installed: " + hresult_text(hr));
  content_token_ = token;

  // Where the user is, a change within the document (pushState, a
  // fragment) included: what a recovery brings back.
  auto source = SourceChanged::make(
      IID_ICoreWebView2SourceChangedEventHandler,
      [weak, self](ICoreWebView2*, ICoreWebView2SourceChangedEventArgs*) -> HRESULT {
        return guarded("an address change", [&] {
          auto win = self.lock();
          auto events = weak.lock();
          if (!win || !events) return;
          if (std::string shown = win->current_address(); !shown.empty())
            events->address_changed(shown);
        });
      });
  hr = webview_->add_SourceChanged(source.get(), &token);
  if (FAILED(hr))
    return fail_with("the address handler could not be installed: " + hresult_text(hr));
  source_token_ = token;

  // The navigation has ended. A top-level load of the application that
  // failed for the network's sake gets the program's own page in place of
  // the engine's (WebView2.idl 1286-1330, the web error statuses).
  auto completed = NavigationCompleted::make(
      IID_ICoreWebView2NavigationCompletedEventHandler,
      [self, weak](ICoreWebView2* view,
                   ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
        if (!view || !args) return S_OK;
        return guarded("a load report", [&] {
          UINT64 id = 0;
          auto win = self.lock();
          std::string address;
          if (win && win->navigation_ && SUCCEEDED(args->get_NavigationId(&id)) &&
              win->navigation_->id == id) {
            address = win->navigation_->uri;
            win->navigation_.reset();
          }
          BOOL success = FALSE;
          args->get_IsSuccess(&success);
          LPWSTR uri = nullptr;
          if (address.empty()) address = SUCCEEDED(view->get_Source(&uri)) ? take_text(uri) : "";
          if (success) {
            log::debug("load finished: " + address);
            return;
          }
          COREWEBVIEW2_WEB_ERROR_STATUS status{};
          args->get_WebErrorStatus(&status);
          log::debug("load failed: " + address + " (web error status " +
                     std::to_string(static_cast<int>(status)) + ")");
          auto events = weak.lock();
          auto kind = page_failure(status);
          if (win && events && kind && events->failure_gets_own_page(address))
            win->show_own_page(
                *kind, "web error status " + std::to_string(static_cast<int>(status)), address);
        });
      });
  if (SUCCEEDED(webview_->add_NavigationCompleted(completed.get(), &token)))
    completed_token_ = token;
  return {};
}

Result<void> WebviewWindow::add_document_scripts() {
  const auto scripts = document_scripts(events_->document_scripts(relay_script()));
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
      return fail_with("a page script could not be added to the web view: " + hresult_text(hr));
    }
  }
  return {};
}

Result<void> WebviewWindow::navigate(const std::string& address) {
  HRESULT hr = webview_->Navigate(widen(address).c_str());
  if (FAILED(hr))
    return fail_with("the web view could not navigate to " + address + ": " + hresult_text(hr));
  return {};
}

Result<void> WebviewWindow::show_devtools() {
  HRESULT hr = webview_ ? webview_->OpenDevToolsWindow() : E_POINTER;
  if (FAILED(hr)) return fail_with("the developer tools could not be opened: " + hresult_text(hr));
  return {};
}

void WebviewWindow::show_own_page(PageFailure kind, const std::string& detail,
                                  const std::string& address) {
  if (!webview_) return;
  const std::string html = own_page_html(events_->own_page(kind, detail, address));
  own_navigation_ = true;
  if (HRESULT hr = webview_->NavigateToString(widen(html).c_str()); FAILED(hr)) {
    own_navigation_ = false;
    log::warning("the program's page could not be shown: " + hresult_text(hr));
  }
}

void WebviewWindow::destroyed() {
  stop_waiting_for_engine();
  question_.hide();
  detach();
  window = nullptr;
  backend_.window_destroyed(this);  // may delete this
}

void WebviewWindow::detach() {
  if (webview_) {
    if (navigation_token_) webview_->remove_NavigationStarting(*navigation_token_);
    if (frame_token_) webview_->remove_FrameNavigationStarting(*frame_token_);
    if (content_token_) webview_->remove_ContentLoading(*content_token_);
    if (completed_token_) webview_->remove_NavigationCompleted(*completed_token_);
    if (new_window_token_) webview_->remove_NewWindowRequested(*new_window_token_);
    if (message_token_) webview_->remove_WebMessageReceived(*message_token_);
    if (resource_token_) webview_->remove_WebResourceRequested(*resource_token_);
    if (failed_token_) webview_->remove_ProcessFailed(*failed_token_);
    if (source_token_) webview_->remove_SourceChanged(*source_token_);
    if (launch_token_)
      if (auto v18 = webview_.query<ICoreWebView2_18>(IID_ICoreWebView2_18))
        v18->remove_LaunchingExternalUriScheme(*launch_token_);
  }
  navigation_token_.reset();
  frame_token_.reset();
  content_token_.reset();
  completed_token_.reset();
  new_window_token_.reset();
  message_token_.reset();
  resource_token_.reset();
  failed_token_.reset();
  launch_token_.reset();
  source_token_.reset();
  answer_pending_ = false;
  own_navigation_ = false;
  navigation_.reset();
  if (controller_) controller_->Close();
  webview_.reset();
  controller_.reset();
  environment_.reset();
  scripts_pending = 0;
  scripts_failed = S_OK;
}

}  // namespace shell::win32
