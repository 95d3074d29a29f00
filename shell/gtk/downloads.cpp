// Downloads: the engine saves nothing unless told where. Each is saved in
// the user's Downloads folder under a safe form of the name the page gives,
// never over a file that is there nor through a link, never opened; the
// window's notice bar says where it went and can show it in its folder.

#include <fcntl.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2
#include <filesystem>
#include <string>
#include <system_error>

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
  std::string folder;   // the Downloads folder
  std::string staging;  // the download's own folder while it is written
  std::string path;     // empty until the finished file has its name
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

// Puts the finished file at the first free name of the numbered ones,
// never over anything there (a link, even a broken one, counts as taken)
// and never through a link: the rename does not replace, and a link is
// only ever a name, not followed.
std::string place(const std::string& from, const std::string& folder, const std::string& name) {
  for (unsigned attempt = 0; attempt < download_name::kMaxAttempts; ++attempt) {
    char* path =
        g_build_filename(folder.c_str(), download_name::numbered(name, attempt).c_str(), nullptr);
    std::string target = path;
    g_free(path);
    int moved = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    // A file system without the flag: a hard link fails on any name taken.
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
      moved = link(from.c_str(), target.c_str());
      if (moved == 0) g_remove(from.c_str());
    }
    if (moved == 0) return target;
    if (errno != EEXIST) {
      log::warning("a download cannot be saved in " + folder + ": " + g_strerror(errno));
      return {};
    }
  }
  log::warning("no free name for a download in " + folder);
  return {};
}

// The engine writes a download beside its destination under names of its
// own (the destination with ".wkdownload", and a backup of that) and may
// follow a link it finds there. So its destination is in a folder made
// fresh for the one download, under an unguessable name only this user can
// enter; the file leaves it for the Downloads folder once finished.
std::string make_staging(const std::string& folder) {
  char* pattern = g_build_filename(folder.c_str(), ".download-XXXXXX", nullptr);
  std::string made = g_mkdtemp_full(pattern, 0700) ? pattern : "";
  if (made.empty())
    log::warning("a download cannot be saved in " + folder + ": " + g_strerror(errno));
  g_free(pattern);
  return made;
}

void remove_staging(Saved& s) {
  if (s.staging.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(s.staging, ignored);
  s.staging.clear();
}

gboolean on_decide_destination(WebKitDownload* download, const char* suggested, gpointer) {
  Saved& s = saved(download);
  s.suggested = suggested ? suggested : "";
  s.folder = downloads_folder();
  if (g_mkdir_with_parents(s.folder.c_str(), 0755) != 0) {
    log::warning("the Downloads folder cannot be made: " + s.folder);
  }
  s.staging = make_staging(s.folder);
  if (s.staging.empty()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  char* destination =
      g_build_filename(s.staging.c_str(), download_name::safe(s.suggested).c_str(), nullptr);
  webkit_download_set_destination(download, destination);
  g_free(destination);
  return TRUE;
}

// Made when first needed, below the view.
Notice* notice_of(WebKitDownload* download) {
  View* view = View::of(webkit_download_get_web_view(download));
  if (!view) return nullptr;
  if (!view->notice) {
    GtkWidget* box = gtk_widget_get_parent(view->gtk_widget());
    if (!GTK_IS_BOX(box)) return nullptr;
    gtk_box_append(GTK_BOX(box), make_notice_bar(*view));
  }
  return view->notice.get();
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
  remove_staging(s);
  if (Notice* n = notice_of(download)) {
    char* text = g_strdup_printf(i18n::tr(user_texts::kDownloadFailed),
                                 download_name::safe(s.suggested).c_str());
    tell(n, text, {});
    g_free(text);
  }
}

void on_finished(WebKitDownload* download, gpointer) {
  Saved& s = saved(download);
  if (s.failed || s.staging.empty()) return;
  if (const char* written = webkit_download_get_destination(download))
    s.path = place(written, s.folder, download_name::safe(s.suggested));
  remove_staging(s);
  if (s.path.empty()) {
    s.failed = true;
    if (Notice* n = notice_of(download)) {
      char* text = g_strdup_printf(i18n::tr(user_texts::kDownloadFailed),
                                   download_name::safe(s.suggested).c_str());
      tell(n, text, {});
      g_free(text);
    }
    return;
  }
  log::debug("download saved: " + s.path);
  Notice* n = notice_of(download);
  if (!n) return;
  char* name = g_path_get_basename(s.path.c_str());
  char* folder = g_path_get_dirname(s.path.c_str());
  char* shown = g_filename_display_name(folder);
  char* text = g_strdup_printf(i18n::tr(user_texts::kDownloadSaved), name, shown);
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
  GtkWidget* show = gtk_button_new_with_label(i18n::tr(user_texts::kShowInFolder));
  gtk_widget_set_name(show, "download-show");
  gtk_widget_add_css_class(show, "velmora-link");
  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic");
  gtk_widget_set_tooltip_text(close, i18n::tr(user_texts::kCloseNotice));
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
  follow_language(bar);
  gtk_widget_set_visible(bar, FALSE);
  return bar;
}

void connect_downloads(WebKitNetworkSession* session) {
  g_signal_connect(session, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace shell::gtk
