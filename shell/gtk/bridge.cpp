// The bridge's transport on WebKit: a relay in an isolated world of the top
// document, posting to a script message handler that answers each call.

#include "shell/gtk/bridge.h"

#include <string>

#include "shell/gtk/view.h"

namespace shell::gtk {
namespace {

// The isolated world of the relay and the handler; neither the page's
// scripts nor any frame can reach them.
constexpr const char* kWorldName = "velmora-bridge";
constexpr const char* kHandlerName = "velmora";

// An answer on its way back. The engine's reply object is bound to the
// document that posted the message: an answer for a document that has gone
// since is the engine's to drop, and one for a document still loading
// reaches it, whenever the engine announces it.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  GWeakRef view;
  std::string text;
};

// On the window thread; nothing once the web view is gone.
gboolean deliver(gpointer p) {
  auto* r = static_cast<PendingReply*>(p);
  if (auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&r->view))) {
    JSCValue* value = jsc_value_new_string(r->context, r->text.c_str());
    webkit_script_message_reply_return_value(r->reply, value);
    g_object_unref(value);
    g_object_unref(view);
  }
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
                           WebKitScriptMessageReply* reply, gpointer widget) {
  View* found = View::of(WEBKIT_WEB_VIEW(widget));
  if (!found) return FALSE;
  View& view = *found;
  char* text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
  const char* uri = webkit_web_view_get_uri(view.widget());
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))),
                                   {},
                                   {}};
  g_weak_ref_init(&pending->view, view.widget());
  // Answered on the window thread, whichever thread the command ran on; a
  // source of the loop's, never run in the caller, also once the loop is over.
  view.state().bridge_message(text ? text : "", BridgeSender{std::nullopt, uri ? uri : ""},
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

void connect_bridge(WebKitUserContentManager* content, View& view) {
  const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  // Gone from the manager with the web view, which may go first.
  g_signal_connect_object(content, signal.c_str(), G_CALLBACK(on_bridge_message), view.widget(),
                          G_CONNECT_DEFAULT);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                         kWorldName);
}

}  // namespace shell::gtk
