// Downloads: the engine saves nothing unless told where. Each is saved in
// the user's Downloads folder under a safe form of the name the page gives,
// never over a file that is there, never opened; the window's notice bar
// says where it went and can show it in its folder.

#include <fcntl.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <string>

#include "shell/download_name.h"
#include "shell/gtk/bars.h"
#include "shell/gtk/downloads.h"
#include "shell/gtk/user_texts.h"
#include "shell/gtk/view.h"
#include "shell/log.h"

namespace shell::gtk {
namespace {

// A download's own record, which goes with it.
constexpr const char* kSavedKey = "velmora-saved";
constexpr int kShowTimeoutMs = 5000;

}  // namespace

// Held by the web view, which downloads name; the bar's widgets may go
// before it or after it.
struct Notice {
  GtkWidget* bar = nullptr;
  GtkWidget* text = nullptr;
  GtkWidget* show = nullptr;
  std::string path;  // the file the bar tells of

  Notice(GtkWidget* b, GtkWidget* t, GtkWidget* s) : bar(b), text(t), show(s) {
    for (GtkWidget** w : {&bar, &text, &show})
      g_object_add_weak_pointer(G_OBJECT(*w), reinterpret_cast<gpointer*>(w));
  }
  ~Notice() {
    for (GtkWidget** w : {&bar, &text, &show})
      if (*w) g_object_remove_weak_pointer(G_OBJECT(*w), reinterpret_cast<gpointer*>(w));
  }
  Notice(const Notice&) = delete;
  Notice& operator=(const Notice&) = delete;
};

namespace {

// What became of one download.
struct Saved {
  std::string suggested;
  std::string path;  // empty until a name is taken
  bool failed = false;
};

Saved& saved(WebKitDownload* download) {
  return *static_cast<Saved*>(g_object_get_data(G_OBJECT(download), kSavedKey));
}

std::string downloads_folder() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (dir && *dir) return dir;
  char* home = g_build_filename(g_get_home_dir(), "Downloads", nullptr);
  std::string folder = home;
  g_free(home);
  return folder;
}

// Takes the first free name of the numbered ones by creating it, so that
// nothing that appears meanwhile is written over; a name taken by a link
// (even a broken one) counts as taken.
std::string take_name(const std::string& folder, const std::string& name) {
  for (unsigned attempt = 0; attempt < download_name::kMaxAttempts; ++attempt) {
    char* path =
        g_build_filename(folder.c_str(), download_name::numbered(name, attempt).c_str(), nullptr);
    std::string taken = path;
    g_free(path);
    const int fd = g_open(taken.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0644);
    if (fd >= 0) {
      g_close(fd, nullptr);
      return taken;
    }
    if (errno != EEXIST) {
      log::warning("a download cannot be saved in " + folder + ": " + g_strerror(errno));
      return {};
    }
  }
  log::warning("no free name for a download in " + folder);
  return {};
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
  Saved& s = saved(download);
  s.suggested = suggested ? suggested : "";
  const std::string folder = downloads_folder();
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0) {
    log::warning("the Downloads folder cannot be made: " + folder);
  }
  s.path = take_name(folder, download_name::safe(s.suggested));
  if (s.path.empty()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  // The file is ours now, made empty above.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, s.path.c_str());
  return TRUE;
}

Notice* notice_of(WebKitDownload* download) {
  View* view = View::of(webkit_download_get_web_view(download));
  return view ? view->notice.get() : nullptr;
}

void tell(Notice* n, const std::string& text, const std::string& path) {
  if (!n->bar || !n->text || !n->show) return;
  gtk_label_set_text(GTK_LABEL(n->text), text.c_str());
  n->path = path;
  gtk_widget_set_visible(n->show, !path.empty());
  gtk_widget_set_visible(n->bar, TRUE);
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
  Saved& s = saved(download);
  s.failed = true;
  log::warning(std::string("a download failed: ") + (error ? error->message : ""));
  // What was made for it and not finished goes.
  if (!s.path.empty()) g_remove(s.path.c_str());
  if (Notice* n = notice_of(download)) {
    char* text =
        g_strdup_printf(user_texts::kDownloadFailed, download_name::safe(s.suggested).c_str());
    tell(n, text, {});
    g_free(text);
  }
}

void on_finished(WebKitDownload* download, gpointer) {
  const Saved& s = saved(download);
  if (s.failed || s.path.empty()) return;
  log::debug("download saved: " + s.path);
  Notice* n = notice_of(download);
  if (!n) return;
  char* name = g_path_get_basename(s.path.c_str());
  char* folder = g_path_get_dirname(s.path.c_str());
  char* shown = g_filename_display_name(folder);
  char* text = g_strdup_printf(user_texts::kDownloadSaved, name, shown);
  tell(n, text, s.path);
  g_free(text);
  g_free(shown);
  g_free(folder);
  g_free(name);
}

void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  g_object_set_data_full(G_OBJECT(download), kSavedKey, new Saved,
                         [](gpointer p) { delete static_cast<Saved*>(p); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
}

// The desktop's file manager shows the file selected in its folder; without
// one, the folder opens in whatever opens folders.
void open_folder(const std::string& path) {
  char* folder = g_path_get_dirname(path.c_str());
  GFile* file = g_file_new_for_path(folder);
  char* uri = g_file_get_uri(file);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    log::warning(std::string("the Downloads folder cannot be shown: ") + error->message);
    g_error_free(error);
  }
  g_free(uri);
  g_object_unref(file);
  g_free(folder);
}

void on_shown(GObject* bus, GAsyncResult* result, gpointer path_ptr) {
  auto* path = static_cast<std::string*>(path_ptr);
  GError* error = nullptr;
  if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error)) {
    g_variant_unref(reply);
  } else {
    log::debug(std::string("no file manager shows the file: ") + error->message);
    g_error_free(error);
    open_folder(*path);
  }
  delete path;
}

void on_show(GtkButton*, gpointer p) {
  auto* n = static_cast<Notice*>(p);
  if (n->path.empty()) return;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return open_folder(n->path);
  GFile* file = g_file_new_for_path(n->path.c_str());
  char* uri = g_file_get_uri(file);
  const char* uris[] = {uri, nullptr};
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems",
                         g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         kShowTimeoutMs, nullptr, on_shown, new std::string(n->path));
  g_free(uri);
  g_object_unref(file);
  g_object_unref(bus);
}

}  // namespace

GtkWidget* make_notice_bar(View& view) {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_name(bar, "download-notice");
  GtkWidget* text = gtk_label_new("");
  gtk_widget_set_name(text, "download-notice-text");
  gtk_label_set_wrap(GTK_LABEL(text), TRUE);
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_widget_set_hexpand(text, TRUE);
  GtkWidget* show = gtk_button_new_with_label(user_texts::kShowInFolder);
  gtk_widget_set_name(show, "download-show");
  gtk_widget_add_css_class(show, "velmora-link");
  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic");
  gtk_widget_set_tooltip_text(close, user_texts::kCloseNotice);
  gtk_box_append(GTK_BOX(bar), text);
  gtk_box_append(GTK_BOX(bar), show);
  gtk_box_append(GTK_BOX(bar), close);

  auto* n = new Notice(bar, text, show);
  view.notice = Part<Notice>(n, [](Notice* p) { delete p; });
  g_signal_connect(show, "clicked", G_CALLBACK(on_show), n);
  g_signal_connect(close, "clicked", G_CALLBACK(+[](GtkButton*, gpointer b) {
                     gtk_widget_set_visible(GTK_WIDGET(b), FALSE);
                   }),
                   bar);
  style_bar(bar);
  right_to_left(bar);
  gtk_widget_set_visible(bar, FALSE);
  return bar;
}

void connect_downloads(WebKitNetworkSession* session) {
  g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace shell::gtk
