#pragma once

// One web view of the GTK backend: the engine's widget, the shared state
// it feeds, and what each concept of the backend keeps for it. Every
// engine signal is connected once, here, and handed on in the order the
// concepts need it.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <memory>

#include "shell/webview_events.h"

namespace shell::gtk {

// Each concept's part of a view, defined in the concept's own file.
struct FindBar;
struct Notice;
struct Permissions;
struct Notifications;
struct HangQuestion;

template <class T>
using Part = std::unique_ptr<T, void (*)(T*)>;

class View {
 public:
  struct Options {
    WebKitNetworkSession* session = nullptr;
    bool developer_tools = false;
    std::function<void()> load_began;  // each top-document load, once it has begun
  };

  // The engine's web view for `state`, with the window's scripts and every
  // signal connected; the widget owns the View and the state from then on.
  static View& make(std::shared_ptr<WebviewEvents> state, Options options);
  // The View of a web view of ours, or null.
  static View* of(WebKitWebView* widget);

  ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  WebKitWebView* widget() const { return widget_; }
  GtkWidget* gtk_widget() const { return GTK_WIDGET(widget_); }
  WebviewEvents& state() const { return *state_; }
  void load_began() const {
    if (options_.load_began) options_.load_began();
  }

  Part<FindBar> find_bar{nullptr, nullptr};
  Part<Notice> notice{nullptr, nullptr};
  Part<Permissions> permissions{nullptr, nullptr};
  Part<Notifications> notifications{nullptr, nullptr};
  Part<HangQuestion> hang_question{nullptr, nullptr};
  // Recovery's: the view's process is being ended because it stopped
  // answering.
  bool ending_unresponsive = false;

 private:
  View(WebKitWebView* widget, std::shared_ptr<WebviewEvents> state, Options options);
  void connect();

  WebKitWebView* widget_;
  std::shared_ptr<WebviewEvents> state_;
  Options options_;
};

}  // namespace shell::gtk
