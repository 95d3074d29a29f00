// Permission requests: the engine's requests translated into the shared
// queue's, its steps applied as engine answers and one dialog at a time.

#include "shell/gtk/permissions.h"

#include <gtk/gtk.h>

#include <map>
#include <string>

#include "shell/gtk/bars.h"
#include "shell/gtk/user_texts.h"
#include "shell/gtk/view.h"
#include "shell/log.h"
#include "shell/permission_answers.h"
#include "shell/url/url.h"

namespace shell::gtk {

// Turns each engine permission request into a numbered entry, asks the shared prompt queue what to
// do, and carries out the queue's decisions. The request is first reduced to its kinds; one with
// none is denied at once, the others wait in a map under their number. Button clicks, closing the
// dialog, a document change and the forget action each produce a step, and every step goes through
// apply, which answers settled requests, closes the shown dialog and opens the next. Queries and
// the engine's start-up question read the remembered answers directly, without going through the
// queue.
struct Permissions {
  explicit Permissions(std::string path) : answers(std::move(path)) {}
  PermissionAnswers answers;
  // Declared after answers because members are built in declaration order and this one is built
  // from it.
  PermissionPrompts prompts{answers};
  // Keyed by the number given in request_permission. An entry leaves when apply answers it, or is
  // denied in free_permissions.
  std::map<std::uint64_t, WebKitPermissionRequest*> pending;  // each holds a reference
  // Numbers are not reused, so a step naming a request already answered finds nothing rather than
  // a newer request.
  std::uint64_t next_id = 1;
  std::uint64_t document = 1;  // counts the view's committed documents
  WebKitWebView* view = nullptr;
  // The dialog on screen, null when there is none; show_dialog sets it and close_dialog clears it.
  GtkWindow* dialog = nullptr;
};

namespace {

constexpr const char* kAnswersFile = "permissions.json";
constexpr const char* kForgetAction = "velmora-forget-permissions";

// The host of the document the view shows; empty when it has none.
std::string current_host(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri) return {};
  auto url = url::Url::parse(uri);
  // Only web addresses have a host that answers can be kept under; any other scheme counts as no
  // host.
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return {};
  auto host = url->host();
  return host ? std::string(*host) : std::string();
}

// The kinds a request asks for; none for requests that stay refused.
std::vector<PermissionKind> kinds_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {PermissionKind::notifications};
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {PermissionKind::location};
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return {PermissionKind::clipboard_read};
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Screen capture is tested before the devices and yields no kind, so request_permission denies
    // it without asking.
    if (webkit_user_media_permission_is_for_display_device(media)) return {};
    std::vector<PermissionKind> kinds;
    if (webkit_user_media_permission_is_for_video_device(media))
      kinds.push_back(PermissionKind::camera);
    if (webkit_user_media_permission_is_for_audio_device(media))
      kinds.push_back(PermissionKind::microphone);
    return kinds;
  }
  return {};
}

const char* asks_for(const std::vector<PermissionKind>& kinds) {
  namespace t = user_texts;
  // kinds_of gives two kinds only for a camera and microphone request, so the count alone picks
  // the joint text. The front() below needs a non-empty list, which request_permission ensures by
  // denying requests without a kind.
  if (kinds.size() == 2) return i18n::tr(t::kPermissionCameraAndMicrophone);
  switch (kinds.front()) {
    case PermissionKind::notifications:
      return i18n::tr(t::kPermissionNotifications);
    case PermissionKind::location:
      return i18n::tr(t::kPermissionLocation);
    case PermissionKind::camera:
      return i18n::tr(t::kPermissionCamera);
    case PermissionKind::microphone:
      return i18n::tr(t::kPermissionMicrophone);
    case PermissionKind::clipboard_read:
      return i18n::tr(t::kPermissionClipboardRead);
  }
  return "";
}

void apply(Permissions& p, PromptStep step);

void close_dialog(Permissions& p) {
  if (!p.dialog) return;
  GtkWindow* dialog = p.dialog;
  // Cleared before the window is destroyed, so that nothing run during destruction finds a dialog
  // that is going away.
  p.dialog = nullptr;
  // The window's close-request handler was connected with this pointer as its data and is removed
  // by it.
  g_signal_handlers_disconnect_by_data(dialog, &p);
  gtk_window_destroy(dialog);
}

void on_allow(GtkButton*, gpointer p_ptr) {
  auto& p = *static_cast<Permissions*>(p_ptr);
  // The old dialog goes first: the step that follows may open the next one and store it in
  // p.dialog, and closing afterwards would destroy that new window.
  close_dialog(p);
  apply(p, p.prompts.answer(PermissionAnswer::allow));
}

void on_block(GtkButton*, gpointer p_ptr) {
  auto& p = *static_cast<Permissions*>(p_ptr);
  close_dialog(p);
  apply(p, p.prompts.answer(PermissionAnswer::block));
}

// Closed by the window manager or with the main window: no answer.
gboolean on_dialog_close(GtkWindow*, gpointer p_ptr) {
  auto& p = *static_cast<Permissions*>(p_ptr);
  close_dialog(p);
  apply(p, p.prompts.dismiss());
  // Stops GTK's default handling of the close, since the window has already been destroyed here.
  return TRUE;
}

void show_dialog(Permissions& p, const PermissionRequest& request) {
  GtkWidget* dialog = gtk_window_new();
  gtk_widget_set_name(dialog, "permission-prompt");
  gtk_window_set_title(GTK_WINDOW(dialog), i18n::tr(user_texts::kPermissionTitle));
  gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  // A view that is not inside a window gets a dialog without a parent.
  if (auto* root = gtk_widget_get_root(GTK_WIDGET(p.view)); GTK_IS_WINDOW(root)) {
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(root));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_margin_top(box, 20);
  gtk_widget_set_margin_bottom(box, 20);
  gtk_widget_set_margin_start(box, 24);
  gtk_widget_set_margin_end(box, 24);
  // The host is a left-to-right run inside the sentence, whichever way it
  // reads.
  const std::string host = "\u2066" + request.host + "\u2069";
  // The translated sentence is the format string, so each translation must take these two strings:
  // the host, then what is asked for.
  char* text = g_strdup_printf(i18n::tr(user_texts::kPermissionQuestion), host.c_str(),
                               asks_for(request.kinds));
  GtkWidget* label = gtk_label_new(text);
  g_free(text);
  gtk_widget_set_name(label, "permission-question");
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 40);
  gtk_box_append(GTK_BOX(box), label);
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  GtkWidget* block = gtk_button_new_with_label(i18n::tr(user_texts::kPermissionBlock));
  gtk_widget_set_name(block, "permission-block");
  GtkWidget* allow = gtk_button_new_with_label(i18n::tr(user_texts::kPermissionAllow));
  gtk_widget_set_name(allow, "permission-allow");
  gtk_box_append(GTK_BOX(buttons), block);
  gtk_box_append(GTK_BOX(buttons), allow);
  gtk_box_append(GTK_BOX(box), buttons);
  gtk_window_set_child(GTK_WINDOW(dialog), box);
  follow_language(dialog);
  g_signal_connect(block, "clicked", G_CALLBACK(on_block), &p);
  g_signal_connect(allow, "clicked", G_CALLBACK(on_allow), &p);
  g_signal_connect(dialog, "close-request", G_CALLBACK(on_dialog_close), &p);
  // Nothing is allowed by a stray Enter: Block has the focus.
  gtk_window_set_focus(GTK_WINDOW(dialog), block);
  // Recorded so that a later step, or the end of the view's part, can close this window.
  p.dialog = GTK_WINDOW(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

void apply(Permissions& p, PromptStep step) {
  if (!step.warning.empty()) log::warning(step.warning);
  for (const PermissionSettled& s : step.settled) {
    auto it = p.pending.find(s.id);
    // A number no longer in the map has already been answered.
    if (it == p.pending.end()) continue;
    if (s.allowed) {
      webkit_permission_request_allow(it->second);
    } else {
      webkit_permission_request_deny(it->second);
    }
    // Releases the reference taken in request_permission, after the engine has its answer.
    g_object_unref(it->second);
    p.pending.erase(it);
  }
  // Closing comes before showing, because show_dialog overwrites p.dialog and the old window could
  // then no longer be reached.
  if (step.close_shown) close_dialog(p);
  if (step.show) show_dialog(p, *step.show);
}

bool request_permission(Permissions& p, WebKitPermissionRequest* request) {
  WebKitWebView* view = p.view;
  std::vector<PermissionKind> kinds = kinds_of(request);
  if (kinds.empty()) {
    webkit_permission_request_deny(request);
    return true;
  }
  const std::uint64_t id = p.next_id++;
  // The user may answer long after the engine's signal has returned, so the request is kept alive
  // by a reference. It is stored before the queue is asked, because apply must find it if the step
  // settles it at once.
  p.pending[id] = WEBKIT_PERMISSION_REQUEST(g_object_ref(request));
  apply(p, p.prompts.request({id, p.document, current_host(view), std::move(kinds)}));
  return true;
}

// What a page reads of its permission (navigator.permissions.query): the
// remembered answer, else that it would be asked.
bool query_permission(Permissions& p, WebKitPermissionStateQuery* query) {
  const char* name = webkit_permission_state_query_get_name(query);
  // A name matched by none of the lines below leaves this empty, and the page is then told it
  // would be asked.
  std::optional<PermissionKind> kind;
  if (g_strcmp0(name, "notifications") == 0) kind = PermissionKind::notifications;
  if (g_strcmp0(name, "geolocation") == 0) kind = PermissionKind::location;
  if (g_strcmp0(name, "camera") == 0) kind = PermissionKind::camera;
  if (g_strcmp0(name, "microphone") == 0) kind = PermissionKind::microphone;
  if (g_strcmp0(name, "clipboard-read") == 0) kind = PermissionKind::clipboard_read;
  WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
  const char* host = origin ? webkit_security_origin_get_host(origin) : nullptr;
  auto answer = kind && host ? p.answers.find(host, *kind) : std::nullopt;
  webkit_permission_state_query_finish(query, !answer ? WEBKIT_PERMISSION_STATE_PROMPT
                                              : *answer == PermissionAnswer::allow
                                                  ? WEBKIT_PERMISSION_STATE_GRANTED
                                                  : WEBKIT_PERMISSION_STATE_DENIED);
  return true;
}

// A new document, or none when the web process ended: the last one's
// requests are refused.
void document_gone(Permissions& p) {
  // The queue gets the number of the document that ended, and later requests carry the next one:
  // requests of document 1 are ended by passing 1, and the counter then stands at 2.
  apply(p, p.prompts.document_gone(p.document++));
}

void on_forget(GSimpleAction*, GVariant*, gpointer p_ptr) {
  auto& p = *static_cast<Permissions*>(p_ptr);
  apply(p, p.prompts.forget_all());
}

void free_permissions(Permissions* p) {
  // The dialog's handlers point at this object, so the window is closed before the object is
  // deleted.
  close_dialog(*p);
  // Requests still waiting are refused rather than dropped unanswered, and their references
  // released; the map itself goes with the object.
  for (auto& [id, request] : p->pending) {
    webkit_permission_request_deny(request);
    g_object_unref(request);
  }
  delete p;
}

// The engine asks for the notification permissions a new web process
// starts with: without them a page reads Notification.permission as
// "default" in each new run, however the user answered.
void on_initialize_notifications(WebKitWebContext* context, gpointer widget) {
  View* view = View::of(WEBKIT_WEB_VIEW(widget));
  Permissions* p = view ? view->permissions.get() : nullptr;
  if (!p) return;
  // Answers are kept per host, and the application's hosts are on the
  // default ports.
  auto origins = [&](PermissionAnswer answer) {
    GList* list = nullptr;
    // Each host gives two origins, one per scheme, so three allowed hosts make a list of six. Port
    // 0 stands for the scheme's default port.
    for (const auto& host : p->answers.hosts(PermissionKind::notifications, answer))
      for (const char* scheme : {"https", "http"})
        list = g_list_prepend(list, webkit_security_origin_new(scheme, host.c_str(), 0));
    return list;
  };
  GList* allowed = origins(PermissionAnswer::allow);
  GList* blocked = origins(PermissionAnswer::block);
  webkit_web_context_initialize_notification_permissions(context, allowed, blocked);
  // Both lists and the origins in them still belong to this function after the call.
  for (GList* list : {allowed, blocked})
    g_list_free_full(list, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

}  // namespace

Part<Permissions> make_permissions(View& view, WebKitNetworkSession* session) {
  std::string path;
  const char* folder = webkit_website_data_manager_get_base_data_directory(
      webkit_network_session_get_website_data_manager(session));
  // Without a folder the path stays empty, and the warning says that answers will not outlast the
  // run.
  if (folder && *folder) {
    path = std::string(folder) + "/" + kAnswersFile;
  } else {
    log::warning("no data folder: permission answers are kept for this run only");
  }
  auto* p = new Permissions(std::move(path));
  p->view = view.widget();
  // A context's signal, held by the view's widget so that it goes with it.
  g_signal_connect_object(
      webkit_web_view_get_context(view.widget()), "initialize-notification-permissions",
      G_CALLBACK(on_initialize_notifications), view.widget(), G_CONNECT_DEFAULT);
  return {p, free_permissions};
}

bool permission_requested(View& view, WebKitPermissionRequest* request) {
  // False when the view has no permissions part, which leaves the request to the caller.
  return view.permissions && request_permission(*view.permissions, request);
}

bool permission_queried(View& view, WebKitPermissionStateQuery* query) {
  return view.permissions && query_permission(*view.permissions, query);
}

// A new document, or none when the web process ended: the last one's
// requests are refused.
void permissions_document_gone(View& view) {
  if (view.permissions) document_gone(*view.permissions);
}

// The context menu's last entry forgets every answer.
void add_permission_items(View& view, WebKitContextMenu* menu) {
  if (!view.permissions) return;
  GSimpleAction* action = g_simple_action_new(kForgetAction, nullptr);
  g_signal_connect(action, "activate", G_CALLBACK(on_forget), view.permissions.get());
  webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(
      menu, webkit_context_menu_item_new_from_gaction(
                G_ACTION(action), i18n::tr(user_texts::kForgetPermissions), nullptr));
  // Drops only the reference from creation; the menu item holds its own.
  g_object_unref(action);
}

bool notifications_allowed(View& view) {
  Permissions* p = view.permissions.get();
  // With no remembered answer the lookup gives an empty optional, which never equals allow, so a
  // site not yet asked about counts as not allowed.
  return p && p->answers.find(current_host(view.widget()), PermissionKind::notifications) ==
                  PermissionAnswer::allow;
}

}  // namespace shell::gtk
