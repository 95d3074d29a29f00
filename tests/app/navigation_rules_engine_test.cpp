// The real engine reads the generated rule list as the rules test's
// evaluator does, case included: each address, of schemes of the test's own
// so that nothing leaves the machine, is loaded as a top-level document in a
// web view carrying the list, and either reaches the scheme's handler or is
// blocked before it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <optional>
#include <string>
#include <vector>

#include "config/navigation_table.h"
#include "content_rules.h"
#include "harness.h"
#include "shell/gtk/navigation_rules.h"

namespace {

constexpr const char* kHosted = "velmora-rules-test";
constexpr const char* kKept = "velmora-rules-kept";

class Engine {
 public:
  explicit Engine(const std::string& store) : loop_(g_main_loop_new(nullptr, FALSE)) {
    auto* context = webkit_web_context_get_default();
    for (const char* scheme : {kHosted, kKept})
      webkit_web_context_register_uri_scheme(context, scheme, &Engine::answer, this, nullptr);
    store_ = webkit_user_content_filter_store_new(store.c_str());
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
    window_ = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window_), GTK_WIDGET(view_));
    gtk_window_present(GTK_WINDOW(window_));
    g_signal_connect(view_, "load-changed", G_CALLBACK(&Engine::changed), this);
    // Handled: the engine's own error page would be a load of its own, whose
    // end could be taken for the next address's.
    g_signal_connect(view_, "load-failed", G_CALLBACK(&Engine::failed), nullptr);
  }
  ~Engine() {
    gtk_window_destroy(GTK_WINDOW(window_));
    g_object_unref(store_);
    g_main_loop_unref(loop_);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Compiles `rules` and makes them the view's only ones; the engine's
  // message when it refuses them.
  std::string use(const std::string& rules) {
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    webkit_user_content_filter_store_save(store_, "rules", source, nullptr, &Engine::saved, this);
    g_bytes_unref(source);
    if (!run()) return "not compiled in time";
    if (!filter_) return error_;
    auto* manager = webkit_web_view_get_user_content_manager(view_);
    webkit_user_content_manager_remove_all_filters(manager);
    webkit_user_content_manager_add_filter(manager, filter_);
    webkit_user_content_filter_unref(filter_);
    filter_ = nullptr;
    return "";
  }

  // Loads `address`; the requests that reached the handler before the load
  // ended (none when blocked), or nullopt when it did not end in time.
  std::optional<std::vector<std::string>> load(const std::string& address) {
    requested_.clear();
    webkit_web_view_load_uri(view_, address.c_str());
    if (!run()) return std::nullopt;
    return requested_;
  }

 private:
  // Until the awaited event; false when the bound passed first.
  bool run() {
    done_ = false;
    const guint bound = g_timeout_add_seconds(20, &Engine::expire, this);
    g_main_loop_run(loop_);
    if (done_) g_source_remove(bound);
    return done_;
  }
  void finish() {
    done_ = true;
    g_main_loop_quit(loop_);
  }
  static gboolean expire(gpointer self) {
    g_main_loop_quit(static_cast<Engine*>(self)->loop_);
    return G_SOURCE_REMOVE;
  }
  static void answer(WebKitURISchemeRequest* request, gpointer self) {
    static_cast<Engine*>(self)->requested_.emplace_back(webkit_uri_scheme_request_get_uri(request));
    static const char kPage[] = "<p>reached</p>";
    GInputStream* body = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
    webkit_uri_scheme_request_finish(request, body, sizeof kPage - 1, "text/html");
    g_object_unref(body);
  }
  static void changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<Engine*>(self)->finish();
  }
  static gboolean failed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer) { return TRUE; }
  static void saved(GObject* store, GAsyncResult* result, gpointer self_ptr) {
    auto* self = static_cast<Engine*>(self_ptr);
    GError* error = nullptr;
    self->filter_ = webkit_user_content_filter_store_save_finish(
        WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    if (error) {
      self->error_ = error->message;
      g_error_free(error);
    }
    self->finish();
  }

  GMainLoop* loop_;
  WebKitUserContentFilterStore* store_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitUserContentFilter* filter_ = nullptr;
  std::string error_;
  std::vector<std::string> requested_;
  bool done_ = false;
};

TEST(TopLevelRulesInTheEngine, BlockWhatTheEvaluatorBlocks) {
  e2e::XServer x(false);
  ASSERT_TRUE(x.ok());
  e2e::TempDir home;
  e2e::use_session(x.display(), home);
  ASSERT_TRUE(gtk_init_check());
  Engine engine(home.path() + "/rules");

  struct Table {
    shell::NavigationTable table;
    std::vector<std::string> addresses;
  };
  const std::string hosted = std::string(kHosted) + "://";
  const Table tables[] = {
      // The program's: its hosts under a scheme that keeps their case.
      {config::navigation_table(),
       {hosted + "workbay.velmora.com/", hosted + "Workbay.velmora.com/",
        hosted + "workbay.velmora.APP/x", hosted + "workbay.velmora.app/x?y",
        hosted + "evil.test/workbay.velmora.com"}},
      {{{kKept}, {}, {"Opaque.Host", "b.test"}},
       {hosted + "Opaque.Host/", hosted + "opaque.host/", hosted + "OPAQUE.HOST/x",
        hosted + "u:p@Opaque.Host:8/a?b", hosted + "Opaque.Host.evil/", hosted + "b.test/",
        hosted + "B.test/", hosted + "evil.test/?Opaque.Host", std::string(kKept) + "://x/",
        std::string(kKept) + "://Opaque.Host/"}},
  };
  for (const auto& t : tables) {
    const std::string rules = shell::gtk::top_level_rules(t.table);
    SCOPED_TRACE(rules);
    ASSERT_EQ(engine.use(rules), "");
    const test::TopLevelRules evaluator(rules);
    int reached = 0;
    for (const auto& address : t.addresses) {
      SCOPED_TRACE(address);
      auto url = shell::url::Url::parse(address);
      ASSERT_TRUE(url);
      const std::string serialized(url->href());
      const auto requests = engine.load(serialized);
      ASSERT_TRUE(requests) << "the load did not end";
      // Nothing but the address itself, or nothing at all.
      const bool got = !requests->empty();
      if (got) {
        EXPECT_EQ(*requests, std::vector<std::string>{serialized});
      }
      reached += got;
      EXPECT_EQ(got, !evaluator.blocks(serialized));
      EXPECT_EQ(got, shell::stays_in_window(t.table, *url));
    }
    // Both sides reached, or the comparison shows nothing.
    EXPECT_GT(reached, 0);
    EXPECT_LT(reached, static_cast<int>(t.addresses.size()));
  }
}

}  // namespace
