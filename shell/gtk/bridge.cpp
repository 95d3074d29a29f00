// The bridge's transport on WebKit: a relay in an isolated world of the top
// document, posting to a script message handler that answers each call.

#include <atomic>

#include "shell/bridge/bridge.h"
#include "shell/gtk/error_page.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/log.h"

namespace shell::gtk {
namespace {

// The isolated world of the relay and the handler; neither the page's
// scripts nor any frame can reach them.
constexpr const char* kWorldName = "velmora-bridge";
constexpr const char* kHandlerName = "velmora";

// An answer on its way to the document that made the call: the number the
// shell gave that document, and the view it was shown in.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  GWeakRef view;
  std::uint64_t document;
  std::string text;
};

std::atomic<std::uint64_t> dropped_replies{0};

// On the window thread. A document that has been replaced since its call
// cannot take the answer: it is dropped here, on purpose and in the log,
// rather than handed to the engine for a document that is gone.
gboolean deliver(gpointer p) {
  auto* r = static_cast<PendingReply*>(p);
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&r->view));
  WebviewEvents* events = view ? events_of(view) : nullptr;
  if (events && events->document() == r->document) {
    JSCValue* value = jsc_value_new_string(r->context, r->text.c_str());
    webkit_script_message_reply_return_value(r->reply, value);
    g_object_unref(value);
  } else {
    const auto n = ++dropped_replies;
    log::debug("a reply was dropped: the document that made the call is gone (" +
               std::to_string(n) + " so far)");
  }
  if (view) g_object_unref(view);
  return G_SOURCE_REMOVE;
}

void release(gpointer p) {
  auto* r = static_cast<PendingReply*>(p);
  webkit_script_message_reply_unref(r->reply);
  g_object_unref(r->context);
  g_weak_ref_clear(&r->view);
  delete r;
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer view_ptr) {
  auto* view = WEBKIT_WEB_VIEW(view_ptr);
  WebviewEvents* events = events_of(view);
  if (!events) return FALSE;
  // The window's own error page has the application's address, not its
  // trust.
  if (error_page_shown(view)) {
    webkit_script_message_reply_return_error_message(reply, "no bridge on the error page");
    return TRUE;
  }
  char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
  const char* uri = webkit_web_view_get_uri(view);
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))),
                                   {},
                                   events->document(),
                                   {}};
  g_weak_ref_init(&pending->view, view);
  // Answered on the window thread, whichever thread the command ran on; a
  // source of the loop's, never run in the caller, also once the loop is over.
  events->bridge_message(text ? text : "", BridgeSender{std::nullopt, uri ? uri : ""},
                         [pending](std::string answer) {
                           pending->text = std::move(answer);
                           g_idle_add_full(G_PRIORITY_DEFAULT, deliver, pending, release);
                         });
  g_free(text);
  return TRUE;
}

}  // namespace

std::string_view relay_script() {
  return R"js((() => {
  const handler = window.webkit.messageHandlers.velmora;
  document.addEventListener('velmora-bridge-call', (event) => {
    let call;
    try { call = JSON.parse(event.detail); } catch (e) { return; }
    const answer = (text) => document.dispatchEvent(
        new CustomEvent('velmora-bridge-reply', {detail: text}));
    let message;
    try {
      message = JSON.stringify({id: call.id, cmd: call.cmd, args: call.args, url: document.URL});
    } catch (e) {
      answer(JSON.stringify({id: call.id, error: 'arguments are not JSON: ' + e}));
      return;
    }
    handler.postMessage(message).then(answer,
        (e) => answer(JSON.stringify({id: call.id, error: String(e)})));
  });
})();
)js";
}

const char* bridge_world() {
  return kWorldName;
}

void connect_bridge(WebKitUserContentManager* content, WebKitWebView* view) {
  const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_bridge_message), view);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                         kWorldName);
}

}  // namespace shell::gtk
