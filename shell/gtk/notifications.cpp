// A page's notifications, once the user has allowed its site, shown by the
// desktop's notification service (org.freedesktop.Notifications on the
// session bus) under the product's name and icon.

#include <gtk/gtk.h>

#include <set>
#include <string>

#include "shell/gtk/notifications.h"
#include "shell/gtk/permissions.h"
#include "shell/log.h"

namespace shell::gtk {

struct Pending;

// A view's notifications on the desktop. They go with the view: the engine
// may keep a page's notification after its document has gone without ever
// closing it, and they would otherwise stay, each holding the bus, for as
// long as the process runs.
struct Notifications {
  std::set<Pending*> pending;
};

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

struct Pending {
  WebKitNotification* notification;  // a reference until shown, then watched; null once gone
  std::string title;
  std::string body;
  bool watched = false;
  GDBusConnection* bus = nullptr;  // a reference, once known
  guint32 id = 0;                  // the desktop's, once shown
  Notifications* shown = nullptr;  // the view's, while the view lives
};

namespace {

void on_notification_gone(gpointer p_ptr, GObject*);

void release_notification(Pending* p) {
  if (!p->notification) return;
  g_signal_handlers_disconnect_by_data(p->notification, p);
  if (p->watched) {
    g_object_weak_unref(G_OBJECT(p->notification), on_notification_gone, p);
  } else {
    g_object_unref(p->notification);
  }
  p->notification = nullptr;
}

void free_pending(Pending* p) {
  release_notification(p);
  if (p->shown) p->shown->pending.erase(p);
  if (p->bus) g_object_unref(p->bus);
  delete p;
}

// The desktop's notification goes: at once when it is shown, else as soon
// as the service says it is (the calls on their way see it gone).
void withdraw(Pending* p) {
  release_notification(p);
  if (!p->id) return;
  g_dbus_connection_call(p->bus, kService, kPath, kInterface, "CloseNotification",
                         g_variant_new("(u)", p->id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         nullptr, nullptr);
  free_pending(p);
}

void on_notification_gone(gpointer p_ptr, GObject*) {
  auto* p = static_cast<Pending*>(p_ptr);
  p->notification = nullptr;
  free_pending(p);
}

// The page closes its notification: the desktop's goes too.
void on_closed(WebKitNotification*, gpointer p_ptr) {
  withdraw(static_cast<Pending*>(p_ptr));
}

void on_view_gone(Notifications* shown) {
  const std::set<Pending*> left = std::move(shown->pending);
  for (Pending* p : left) {
    p->shown = nullptr;
    withdraw(p);
  }
  delete shown;
}

void on_notified(GObject* bus, GAsyncResult* result, gpointer p_ptr) {
  auto* p = static_cast<Pending*>(p_ptr);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
  if (!reply) {
    log::warning(std::string("the notification could not be shown: ") + error->message);
    g_error_free(error);
    return free_pending(p);
  }
  g_variant_get(reply, "(u)", &p->id);
  g_variant_unref(reply);
  // Closed, or its view gone, while on its way.
  if (!p->notification) return withdraw(p);
  // Kept until the page's notification closes or goes, or its view does.
  g_object_weak_ref(G_OBJECT(p->notification), on_notification_gone, p);
  p->watched = true;
  g_object_unref(p->notification);  // the weak reference keeps watch from here
}

// Body markup is the service's to interpret only where it says it does; a
// page's text is then escaped, so that it shows as written.
void on_capabilities(GObject* bus, GAsyncResult* result, gpointer p_ptr) {
  auto* p = static_cast<Pending*>(p_ptr);
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (!p->notification) {
    if (reply) g_variant_unref(reply);
    return free_pending(p);
  }
  bool markup = false;
  if (reply) {
    const char** caps = nullptr;
    g_variant_get(reply, "(^a&s)", &caps);
    markup = caps && g_strv_contains(caps, "body-markup");
    g_free(caps);
    g_variant_unref(reply);
  }
  std::string body = p->body;
  if (markup) {
    char* escaped = g_markup_escape_text(body.c_str(), -1);
    body = escaped;
    g_free(escaped);
  }
  const char* icon = g_get_prgname() ? g_get_prgname() : "";
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(icon));
  const char* name = g_get_application_name();
  g_dbus_connection_call(G_DBUS_CONNECTION(bus), kService, kPath, kInterface, "Notify",
                         g_variant_new("(susssasa{sv}i)", name ? name : "", 0U, icon,
                                       p->title.c_str(), body.c_str(), &actions, &hints, -1),
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notified,
                         p);
}

void on_bus(GObject*, GAsyncResult* result, gpointer p_ptr) {
  auto* p = static_cast<Pending*>(p_ptr);
  GError* error = nullptr;
  p->bus = g_bus_get_finish(result, &error);
  if (!p->bus) {
    log::warning(std::string("no session bus for notifications: ") + error->message);
    g_error_free(error);
    return free_pending(p);
  }
  if (!p->notification) return free_pending(p);
  g_dbus_connection_call(p->bus, kService, kPath, kInterface, "GetCapabilities", nullptr,
                         G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         on_capabilities, p);
}

}  // namespace

bool show_notification(View& view, WebKitNotification* notification) {
  // The answer is read again here: forgotten since, it no longer holds.
  if (!view.notifications || !notifications_allowed(view)) {
    webkit_notification_close(notification);
    return true;
  }
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  auto* p = new Pending{WEBKIT_NOTIFICATION(g_object_ref(notification)), title ? title : "",
                        body ? body : ""};
  p->shown = view.notifications.get();
  p->shown->pending.insert(p);
  g_signal_connect(notification, "closed", G_CALLBACK(on_closed), p);
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, p);
  return true;
}

Part<Notifications> make_notifications(View&) {
  return {new Notifications, on_view_gone};
}

}  // namespace shell::gtk
