#pragma once

// Driving pages of the real engine from a test: find a window's web view,
// run a script function in it and get its result as text.

#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// From GDK's X11 backend; declared here to keep Xlib's macros out of the tests.
extern "C" unsigned long gdk_x11_surface_get_xid(GdkSurface* surface);

namespace e2e {

using Done = std::function<void(std::string)>;

// Runs `body` as an async function of the page (awaiting what it returns)
// with the string argument `calls`; `done` gets the result as text, or
// "script failed: " and the error. `world` names an isolated world to run
// in instead of the page's.
inline void call_js(WebKitWebView* view, const std::string& body, const std::string& calls,
                    Done done, const char* world = nullptr) {
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert_value(&args, "calls", g_variant_new_string(calls.c_str()));
  auto* cb = new Done(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, g_variant_dict_end(&args), world, nullptr, nullptr,
      [](GObject* v, GAsyncResult* r, gpointer p) {
        std::unique_ptr<Done> cb(static_cast<Done*>(p));
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(v), r, &error);
        std::string text;
        if (value) {
          char* s = jsc_value_to_string(value);
          text = s ? s : "";
          g_free(s);
          g_object_unref(value);
        } else {
          text = std::string("script failed: ") + error->message;
          g_error_free(error);
        }
        (*cb)(text);
      },
      cb);
}

// Calls `next` once the view has finished its current load.
inline void when_loaded(WebKitWebView* view, std::function<void()> next) {
  auto* cb = new std::function<void()>(std::move(next));
  g_signal_connect_data(view, "load-changed",
                        G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer p) {
                          if (e != WEBKIT_LOAD_FINISHED) return;
                          auto* f = static_cast<std::function<void()>*>(p);
                          g_signal_handlers_disconnect_by_data(v, p);
                          (*f)();
                          delete f;
                        }),
                        cb, nullptr, GConnectFlags(0));
}

// Calls `next` once `done` holds, or with false after `ms`; polls on the loop.
inline void wait_until(std::function<bool()> done, int ms, std::function<void(bool)> next) {
  struct Wait {
    std::function<bool()> done;
    std::function<void(bool)> next;
    std::chrono::steady_clock::time_point until;
  };
  auto* w = new Wait{std::move(done), std::move(next),
                     std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)};
  g_timeout_add(
      20,
      [](gpointer p) -> gboolean {
        auto* w = static_cast<Wait*>(p);
        const bool ok = w->done();
        if (!ok && std::chrono::steady_clock::now() < w->until) return G_SOURCE_CONTINUE;
        auto next = std::move(w->next);
        delete w;
        next(ok);
        return G_SOURCE_REMOVE;
      },
      w);
}

// Steps run one after another, each on a fresh turn of the loop once the
// one before says it is done; `finished` after the last.
using Step = std::function<void(std::function<void()>)>;

struct Chain {
  std::vector<Step> steps;
  std::size_t next = 0;
  std::function<void()> finished;
  void run() {
    if (next == steps.size()) return finished();
    steps[next++]([this] {
      g_idle_add(
          [](gpointer p) {
            static_cast<Chain*>(p)->run();
            return G_SOURCE_REMOVE;
          },
          this);
    });
  }
};

// A test that hangs ends: after `seconds` on the loop, `failure` says so and
// `close` closes what the test opened.
inline void give_up_after(guint seconds, std::string* failure, std::function<void()> close) {
  struct GiveUp {
    std::string* failure;
    std::function<void()> close;
  };
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, seconds,
      [](gpointer p) -> gboolean {
        auto* g = static_cast<GiveUp*>(p);
        *g->failure = "timed out";
        g->close();
        return G_SOURCE_REMOVE;
      },
      new GiveUp{failure, std::move(close)}, [](gpointer p) { delete static_cast<GiveUp*>(p); });
}

// The program's first window, which its setup made: the first toplevel.
inline GtkWindow* first_window() {
  auto* w = GTK_WINDOW(g_list_model_get_item(gtk_window_get_toplevels(), 0));
  g_object_unref(w);
  return w;
}

// The X window of `window`, realized first so that it has one.
inline unsigned long x_window_of(GtkWindow* window) {
  gtk_widget_realize(GTK_WIDGET(window));
  return gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(window)));
}

// The web view in `widget` (a window: it has bars around its view), or null.
inline WebKitWebView* view_in(GtkWidget* widget) {
  if (!widget || WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    if (WebKitWebView* v = view_in(c)) return v;
  return nullptr;
}
inline WebKitWebView* view_in(GtkWindow* window) {
  return view_in(GTK_WIDGET(window));
}

// The widget named `name` in `widget`, or null.
inline GtkWidget* named(GtkWidget* widget, const char* name) {
  if (!widget || g_strcmp0(gtk_widget_get_name(widget), name) == 0) return widget;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    if (GtkWidget* w = named(c, name)) return w;
  return nullptr;
}

// The web view of the open window titled `title`, or null.
inline WebKitWebView* view_of(const char* title) {
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    auto* w = GTK_WINDOW(g_list_model_get_item(toplevels, i));
    g_object_unref(w);
    if (g_strcmp0(gtk_window_get_title(w), title) == 0) return view_in(w);
  }
  return nullptr;
}

}  // namespace e2e
