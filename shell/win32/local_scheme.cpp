// The local origin in its http form: the engine hands us every request
// there before it reaches the network, and the shared handler answers it.

#include <shlwapi.h>

#include "shell/frames.h"
#include "shell/win32/webview_rules.h"
#include "shell/win32/win32_backend.h"

namespace shell::win32 {

Result<void> WebviewWindow::serve_local_origin() {
  const std::wstring filter = widen(local_request_filter());
  HRESULT hr = E_NOINTERFACE;
  // Where the engine has it, every frame's and worker's requests are caught.
  if (auto v22 = webview_.query<ICoreWebView2_22>(IID_ICoreWebView2_22))
    hr = v22->AddWebResourceRequestedFilterWithRequestSourceKinds(
        filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  every_frame_seen_ = SUCCEEDED(hr);
  // The older filter fires "only for the main frame and its same-origin
  // iframes" (WebView2.idl, AddWebResourceRequestedFilter); watch_frames
  // keeps every other frame out.
  if (FAILED(hr))
    hr = webview_->AddWebResourceRequestedFilter(filter.c_str(),
                                                 COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(hr))
    return fail_with("the local origin's requests could not be claimed: " + hresult_text(hr));

  std::weak_ptr<WebviewWindow> self = weak_from_this();
  auto handler = WebResourceRequested::make(
      IID_ICoreWebView2WebResourceRequestedEventHandler,
      [self](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        auto win = self.lock();
        if (!win || !args) return S_OK;
        // A request we claimed and leave unanswered would go to the network.
        bool answered = false;
        guarded("a local-origin request", [&] { answered = win->local_request(args); });
        if (!answered)
          guarded("a local-origin failure",
                  [&] { win->local_failure(args, "no answer was made"); });
        return S_OK;
      });
  EventRegistrationToken token{};
  hr = webview_->add_WebResourceRequested(handler.get(), &token);
  if (FAILED(hr))
    return fail_with("the local origin's handler could not be installed: " + hresult_text(hr));
  resource_token_ = token;
  return {};
}

// A frame's navigation, put to the shared rule. The handler returns before
// the frame goes on (WebView2.idl, add_FrameNavigationStarting: "Navigations
// will be blocked until all FrameNavigationStarting event handlers return").
Result<void> WebviewWindow::watch_frames() {
  std::weak_ptr<WebviewWindow> self = weak_from_this();
  auto handler = NavigationStarting::make(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [self](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
        auto win = self.lock();
        if (!win || !args) return S_OK;
        bool allow = false;
        guarded("a frame's navigation", [&] {
          LPWSTR uri = nullptr;
          HRESULT got = args->get_Uri(&uri);
          const std::string address = SUCCEEDED(got) ? take_text(uri) : (CoTaskMemFree(uri), "");
          allow = frame_may_load(win->backend_, address, win->current_address(),
                                 win->every_frame_seen_);
        });
        // A rule that fails says no.
        if (!allow) args->put_Cancel(TRUE);
        return S_OK;
      });
  EventRegistrationToken token{};
  HRESULT hr = webview_->add_FrameNavigationStarting(handler.get(), &token);
  if (FAILED(hr))
    return fail_with("the frames' navigation handler could not be installed: " + hresult_text(hr));
  frame_token_ = token;
  return {};
}

namespace {

// Puts `r` as the answer to the request; the error when it cannot be.
HRESULT answer(ICoreWebView2Environment* environment,
               ICoreWebView2WebResourceRequestedEventArgs* args, const local::Response& r) {
  ComRef<IStream> body;
  if (!r.body.empty()) {
    *body.put() = SHCreateMemStream(r.body.data(), static_cast<UINT>(r.body.size()));
    if (!body) return E_OUTOFMEMORY;
  }
  const std::wstring reason = widen(reason_phrase(r.status));
  const std::wstring headers = widen(response_headers(r));
  ComRef<ICoreWebView2WebResourceResponse> response;
  HRESULT hr = environment
                   ? environment->CreateWebResourceResponse(body.get(), r.status, reason.c_str(),
                                                            headers.c_str(), response.put())
                   : E_POINTER;
  if (SUCCEEDED(hr) && !response) hr = E_POINTER;
  if (SUCCEEDED(hr)) hr = args->put_Response(response.get());
  return hr;
}

}  // namespace

bool WebviewWindow::local_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComRef<ICoreWebView2WebResourceRequest> request;
  HRESULT hr = args->get_Request(request.put());
  LPWSTR uri = nullptr;
  if (SUCCEEDED(hr) && request) hr = request->get_Uri(&uri);
  if (FAILED(hr) || !request) {
    CoTaskMemFree(uri);
    local_failure(args, "it could not be read (" + hresult_text(FAILED(hr) ? hr : E_POINTER) + ")");
    return true;
  }
  const std::string address = take_text(uri);
  LPWSTR method_text = nullptr;
  hr = request->get_Method(&method_text);
  const std::string method =
      SUCCEEDED(hr) ? take_text(method_text) : (CoTaskMemFree(method_text), std::string("GET"));
  // The filter is a wildcard; only the origin itself is ours, but what it
  // caught is answered all the same.
  auto own_form = local_request_url(address);
  if (!own_form) {
    local_failure(args, address + " is not on the local origin");
    return true;
  }

  hr = answer(environment_.get(), args, events_->local_request(*own_form, method));
  if (FAILED(hr)) {
    log::warning("the answer to " + address + " could not be given: " + hresult_text(hr));
    return false;
  }
  return true;
}

void WebviewWindow::local_failure(ICoreWebView2WebResourceRequestedEventArgs* args,
                                  const std::string& why) {
  log::warning("a local-origin request got a failure: " + why);
  if (HRESULT hr = answer(environment_.get(), args, events_->local_failure(why)); FAILED(hr))
    log::warning("not even a failure could be given: " + hresult_text(hr));
}

}  // namespace shell::win32
