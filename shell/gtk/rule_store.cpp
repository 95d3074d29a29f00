// A compiled list is the engine's file in a folder of its own, named by a
// hash of the list's source and the engine's version, so that a changed
// source or another engine never finds an old one. Beside the engine's
// files a seal lists each file's size and hash as the compile left it: a
// folder that does not match its seal (damaged, cut short, a file added or
// gone, unreadable) is removed and compiled afresh, never handed to the
// engine.

#include "shell/gtk/rule_store.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "shell/log.h"

namespace shell::gtk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIdentifier = "top-level";
constexpr const char* kSeal = "seal";

std::string sha256(const char* data, std::size_t size) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(data), static_cast<gssize>(size));
  std::string hex = g_checksum_get_string(sum);
  g_checksum_free(sum);
  return hex;
}

// Each file the engine left in `folder`, sorted, with its size and hash;
// none when any cannot be read or is not a plain file.
std::optional<std::string> contents_of(const std::string& folder) {
  std::error_code error;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name == kSeal) continue;
    if (!entry.is_regular_file(error) || entry.is_symlink(error)) return std::nullopt;
    names.push_back(name);
  }
  if (error || names.empty()) return std::nullopt;
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& name : names) {
    gchar* data = nullptr;
    gsize size = 0;
    std::string path = folder;
    path += '/';
    path += name;
    if (!g_file_get_contents(path.c_str(), &data, &size, nullptr)) return std::nullopt;
    out += name + " " + std::to_string(size) + " " + sha256(data, size) + "\n";
    g_free(data);
  }
  return out;
}

bool sealed(const std::string& folder) {
  gchar* seal = nullptr;
  gsize size = 0;
  const std::string path = folder + "/" + kSeal;
  if (!g_file_get_contents(path.c_str(), &seal, &size, nullptr)) return false;
  const std::string expected(seal, size);
  g_free(seal);
  const auto now = contents_of(folder);
  return now && *now == expected;
}

void seal(const std::string& folder) {
  const auto now = contents_of(folder);
  const std::string path = folder + "/" + kSeal;
  // Unsealed, it is compiled again next time: slower, never wrong.
  if (!now ||
      !g_file_set_contents(path.c_str(), now->data(), static_cast<gssize>(now->size()), nullptr))
    log::debug("the compiled rule list could not be sealed; it is compiled again next time");
}

void remove_all(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Lists kept for other sources or engines, and files of an older layout.
void remove_others(const std::string& base, const std::string& key) {
  std::error_code error;
  std::vector<fs::path> others;
  for (const auto& entry : fs::directory_iterator(base, error))
    if (entry.path().filename() != key) others.push_back(entry.path());
  for (const auto& p : others) remove_all(p.string());
}

struct Fetch {
  std::string base;
  std::string key;
  std::string folder;  // where the list is looked up or compiled
  bool temporary = false;
  GBytes* source;
  RulesDone done;

  ~Fetch() { g_bytes_unref(source); }
};

void finish(Fetch* f, WebKitUserContentFilter* filter) {
  f->done(filter);
  if (filter) webkit_user_content_filter_unref(filter);
  delete f;
}

void compile(Fetch* f);
void compile_for_this_run(Fetch* f, const std::string& why);

void on_saved(GObject* store, GAsyncResult* result, gpointer p) {
  auto* f = static_cast<Fetch*>(p);
  GError* error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  g_object_unref(store);
  if (filter) {
    if (f->temporary) {
      // The engine holds the compiled list mapped; the folder is this run's.
      remove_all(f->folder);
    } else {
      seal(f->folder);
      remove_others(f->base, f->key);
    }
    return finish(f, filter);
  }
  const std::string why = error->message;
  g_error_free(error);
  if (!f->temporary) return compile_for_this_run(f, why);
  remove_all(f->folder);
  log::warning("the navigation rules do not compile (" + why + ")");
  finish(f, nullptr);
}

// The cache cannot be written: compiled in a folder of this run's.
void compile_for_this_run(Fetch* f, const std::string& why) {
  gchar* temporary = g_dir_make_tmp("velmora-rules-XXXXXX", nullptr);
  if (!temporary) {
    log::warning("the navigation rules cannot be compiled anywhere (" + why + ")");
    return finish(f, nullptr);
  }
  log::debug("the navigation rules cannot be kept (" + why + "); compiled for this run only");
  f->folder = temporary;
  f->temporary = true;
  g_free(temporary);
  compile(f);
}

void compile(Fetch* f) {
  // Asked first: a save the engine fails leaves its own temporary file.
  if (!f->temporary && (g_mkdir_with_parents(f->folder.c_str(), 0700) != 0 ||
                        g_access(f->folder.c_str(), W_OK) != 0))
    return compile_for_this_run(f, g_strerror(errno));
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(f->folder.c_str());
  webkit_user_content_filter_store_save(store, kIdentifier, f->source, nullptr, on_saved, f);
}

void on_loaded(GObject* store, GAsyncResult* result, gpointer p) {
  auto* f = static_cast<Fetch*>(p);
  GError* error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_load_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  g_object_unref(store);
  if (filter) return finish(f, filter);
  log::debug(std::string("the kept rule list is not the engine's to read (") + error->message +
             "); compiled afresh");
  g_error_free(error);
  remove_all(f->folder);
  compile(f);
}

}  // namespace

std::string rules_key(const std::string& source) {
  const std::string keyed = source + "\nwebkit " + std::to_string(webkit_get_major_version()) +
                            "." + std::to_string(webkit_get_minor_version()) + "." +
                            std::to_string(webkit_get_micro_version());
  return sha256(keyed.data(), keyed.size());
}

void fetch_rules(const std::string& folder, const std::string& source, RulesDone done) {
  const std::string key = rules_key(source);
  auto* f = new Fetch{
      folder,         key, folder + "/" + key, false, g_bytes_new(source.data(), source.size()),
      std::move(done)};
  if (!sealed(f->folder)) {
    remove_all(f->folder);
    return compile(f);
  }
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(f->folder.c_str());
  webkit_user_content_filter_store_load(store, kIdentifier, nullptr, on_loaded, f);
}

}  // namespace shell::gtk
