// Closing the window the way a browser closes a tab: the page's
// `beforeunload` runs first, and the engine's own question may keep the
// window and its page.
//
// WebView2.idl 3696: the controller's Close "won't trigger the
// `beforeunload` event". A navigation away does: the engine shows its own
// `beforeunload` dialog when the page asks (1199-1200, 3300-3306: the
// default dialogs include "those displayed by the ... `beforeunload`
// event"), and only a page that lets it go (the dialog's OK, 6534-6537)
// gets the navigation's NavigationStarting (1997: it "triggers sometime
// after `Navigate` runs"). That navigation is cancelled, so the page stays
// as it is until the window goes (5584-5586: "the content of the current
// page is intact"), and the window is destroyed.
//
// The engine tells the host nothing when the user stays: with its own
// dialogs no ScriptDialogOpening is raised (2137-2141). So every close
// request is put to the page again, never held back behind one the user
// may already have answered.

#include "shell/win32/win32_backend.h"

namespace shell::win32 {
namespace {

constexpr wchar_t kAway[] = L"about:blank";
constexpr std::string_view kAwayText = "about:blank";

}  // namespace

bool WebviewWindow::close_requested() {
  // No page to ask (the engine is being rebuilt, or never came): the window goes.
  if (!webview_) return false;
  if (HRESULT hr = webview_->Navigate(kAway); FAILED(hr)) {
    log::warning("the page could not be asked before the window closed: " + hresult_text(hr));
    return false;
  }
  closing_ = true;
  log::debug("close asked of the page");
  return true;
}

bool WebviewWindow::close_navigation(ICoreWebView2NavigationStartingEventArgs* args,
                                     std::string_view uri) {
  if (!closing_ || uri != kAwayText) return false;
  // 5568-5569: "Navigations initiated via WebView2 APIs are considered as
  // user initiated"; a page's own move to the same address is not.
  BOOL user = FALSE;
  if (FAILED(args->get_IsUserInitiated(&user)) || !user) return false;
  if (HRESULT hr = args->put_Cancel(TRUE); FAILED(hr))
    log::warning("the close's navigation could not be cancelled: " + hresult_text(hr));
  closing_ = false;
  log::debug("the page let the window close");
  // Once the engine's handler has returned.
  std::weak_ptr<WebviewWindow> self = weak_from_this();
  backend_.post([self] {
    if (auto win = self.lock(); win && win->window) DestroyWindow(win->window);
  });
  return true;
}

}  // namespace shell::win32
