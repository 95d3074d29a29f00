// A desktop notification service for tests: owns
// org.freedesktop.Notifications on the session bus it is given and appends
// every Notify call to a file, one JSON object a line. Says "ready" on
// stdout once it owns the name.
//
// Usage: velmora-notification-service RECORD_FILE

#include <gio/gio.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Answers desktop notification calls over D-Bus and keeps a record of them. main joins the session
// bus, registers an object with the interface below, asks for the bus name and then stays in a
// GLib main loop. From that loop GDBus hands each call to on_call, which passes what is to be
// recorded to append before it replies. GDBus turns down calls that don't fit this XML, so its
// argument types and the format strings in on_call must change together.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)xml";

std::string record;
guint32 last_id = 0;

void append(const nlohmann::json& line) {
  // The stream lives for this statement only, so the line is flushed and closed before the caller
  // gets its reply and can look in the file.
  std::ofstream(record, std::ios::app) << line.dump() << "\n";
}

void on_call(GDBusConnection*, const char*, const char*, const char*, const char* method,
             GVariant* args, GDBusMethodInvocation* call, gpointer) {
  if (g_str_equal(method, "GetCapabilities")) {
    const char* caps[] = {"body", "body-markup", nullptr};
    g_dbus_method_invocation_return_value(call, g_variant_new("(^as)", caps));
  } else if (g_str_equal(method, "Notify")) {
    const char *app_name, *app_icon, *summary, *body;
    guint32 replaces;
    GVariant *actions, *hints;
    gint32 timeout;
    // The & strings point into args and must be used before the reply gives up the call; the @
    // values are new references, released below.
    g_variant_get(args, "(&su&s&s&s@as@a{sv}i)", &app_name, &replaces, &app_icon, &summary, &body,
                  &actions, &hints, &timeout);
    nlohmann::json hint_texts = nlohmann::json::object();
    GVariantIter iter;
    g_variant_iter_init(&iter, hints);
    const char* key;
    GVariant* value;
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
      // GVariant text form without type prefixes: a string hint mail is kept as 'mail' with its
      // quotes, a byte 1 as 0x01.
      char* text = g_variant_print(value, FALSE);
      hint_texts[key] = text;
      g_free(text);
      g_variant_unref(value);
    }
    append({{"method", "Notify"},
            {"app_name", app_name},
            {"app_icon", app_icon},
            {"summary", summary},
            {"body", body},
            {"hints", hint_texts}});
    g_variant_unref(actions);
    g_variant_unref(hints);
    // Raised before use, so the first notification gets id 1, never 0.
    g_dbus_method_invocation_return_value(call, g_variant_new("(u)", ++last_id));
  } else if (g_str_equal(method, "CloseNotification")) {
    guint32 id;
    g_variant_get(args, "(u)", &id);
    append({{"method", "CloseNotification"}, {"id", id}});
    g_dbus_method_invocation_return_value(call, nullptr);
  } else {
    // Only GetServerInformation is left of the declared methods.
    g_dbus_method_invocation_return_value(call,
                                          g_variant_new("(ssss)", "test", "velmora", "1", "1.2"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  record = argv[1];
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "no session bus: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  // Registered before the name is requested, so whoever sees the name owned finds the object
  // there.
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                    &vtable, nullptr, nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  // Without queueing, a name already taken calls the second handler, which ends the loop.
  g_bus_own_name_on_connection(
      bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const char*, gpointer) {
        std::printf("ready\n");
        // A piped stdout is buffered, so a waiting reader would not see the word without this.
        std::fflush(stdout);
      },
      [](GDBusConnection*, const char*, gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
      },
      loop, nullptr);
  g_main_loop_run(loop);
  return 1;
}
