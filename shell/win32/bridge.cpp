// The bridge's transport on WebView2: page calls arrive as web messages
// from the top document (the engine names the sender), answers go back as
// string messages to that document while it is shown.

#include "shell/bridge/bridge.h"
#include "shell/win32/win32_backend.h"

namespace shell::win32 {

Result<void> WebviewWindow::receive_messages() {
  std::weak_ptr<WebviewWindow> self = weak_from_this();
  auto message = WebMessageReceived::make(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [self](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
        return guarded("a bridge message", [&] {
          if (auto win = self.lock(); win && args) win->web_message(args);
        });
      });
  EventRegistrationToken token{};
  HRESULT hr = webview_->add_WebMessageReceived(message.get(), &token);
  if (FAILED(hr))
    return fail_with("the bridge's message handler could not be installed: " + hresult_text(hr));
  message_token_ = token;
  return {};
}

void WebviewWindow::web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  // The engine's word on the sender counts, not what the message says: the
  // relay shares the page's world.
  LPWSTR source = nullptr;
  HRESULT hr = args->get_Source(&source);
  const std::string sender = SUCCEEDED(hr) ? take_text(source) : (CoTaskMemFree(source), "");
  // Our relay posts text; anything else is read as the JSON it came as, so
  // that it too gets its answer.
  LPWSTR text = nullptr;
  hr = args->TryGetWebMessageAsString(&text);
  if (FAILED(hr)) {
    CoTaskMemFree(text);
    text = nullptr;
    hr = args->get_WebMessageAsJson(&text);
  }
  const std::string message = SUCCEEDED(hr) ? take_text(text) : (CoTaskMemFree(text), "");

  // The answer may come on any thread; it goes out on this one, to the
  // document that asked, if that is still shown. The engine ties no answer
  // to a document, so the document is the one shown now, if the sender is
  // it (the same text is the same document, even one whose address is no
  // URL), and it stays that document until the next new document: a
  // pushState or a fragment moves its address, not the document.
  const std::string current = current_address();
  const std::optional<std::uint64_t> asking =
      sender == current || bridge::same_document(sender, current)
          ? std::optional(events_->document())
          : std::nullopt;
  std::weak_ptr<WebviewWindow> self = weak_from_this();
  Win32Backend* backend = &backend_;
  events_->bridge_message(message, BridgeSender{sender, current},
                          [self, backend, sender, asking](std::string reply) {
                            guarded("a bridge answer", [&] {
                              backend->post([self, sender, asking, reply = std::move(reply)] {
                                if (auto win = self.lock())
                                  win->deliver_reply(sender, asking, reply);
                              });
                            });
                          });
}

void WebviewWindow::deliver_reply(const std::string& sender, std::optional<std::uint64_t> document,
                                  const std::string& reply) {
  if (!webview_) return;
  // To the document that asked and no other: another could read it.
  if (!document || *document != events_->document()) {
    log::debug("a bridge answer for " + sender + " was dropped: the document is gone");
    return;
  }
  HRESULT hr = webview_->PostWebMessageAsString(widen(reply).c_str());
  if (FAILED(hr))
    log::warning("a bridge answer could not be posted to " + sender + ": " + hresult_text(hr));
}

Result<void> WebviewWindow::run_script(const std::string& script) {
  if (!webview_) return fail_with(texts::no_window(label()));
  auto done = ScriptExecuted::make(
      IID_ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT hr, LPCWSTR) -> HRESULT {
        if (FAILED(hr))
          guarded("a log entry",
                  [&] { log::warning("a page script failed to run: " + hresult_text(hr)); });
        return S_OK;
      });
  HRESULT hr = webview_->ExecuteScript(widen(script).c_str(), done.get());
  if (FAILED(hr)) return fail_with("a page script could not be run: " + hresult_text(hr));
  return {};
}

}  // namespace shell::win32
