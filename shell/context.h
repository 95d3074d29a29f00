#pragma once

// The generated application context: the one value that holds the whole
// built-in configuration. Built once on the context-creation thread, moved
// to the main thread and then into the shell, never shared for writing.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/acl/acl.h"
#include "shell/semver.h"

namespace shell {

// An RGBA image: 4 bytes a pixel (red, green, blue, alpha), rows top to bottom.
struct Icon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One file of the frontend folder: its rooted path and one Brotli stream.
struct EmbeddedAsset {
  std::string_view key;
  std::span<const std::uint8_t> brotli;
};

// Fixed at build time, read-only at run time. `buckets` is an open-addressing
// hash table over `assets` (index, or -1 for a free bucket), its size a power
// of two with at least one free bucket.
struct AssetTable {
  std::span<const EmbeddedAsset> assets;
  std::span<const std::int32_t> buckets;
  // Content-security-policy hash sources; they matter only with a policy.
  std::vector<std::string> global_csp_hashes;
  std::map<std::string, std::vector<std::string>> csp_hashes;
};

// Grants that the access check reads.
using PermissionTable = acl::PermissionTable;
using PermissionCatalogue = acl::PermissionCatalogue;

// A window the configuration declares for the shell to create by itself.
struct DeclaredWindow {
  std::string label;
};

struct AppFolders {
  std::string data, local_data, cache, logs;
};

// How page messages reach the native side.
enum class BridgePattern { direct, isolated };

struct Config {
  struct Application {
    std::vector<DeclaredWindow> windows;
    std::optional<std::string> tray_icon;
    bool with_global_bridge = false;
    // Switches that only other operating systems act on.
    bool macos_extended_api = false;
    bool linux_application_id = false;
    std::optional<AppFolders> folders_override;
  };
  struct Security {
    std::optional<std::string> csp;
    std::optional<std::string> dev_csp;
    bool freeze_prototype = false;
    bool file_protocol_enabled = false;
    std::vector<std::string> file_protocol_scope;
    BridgePattern pattern = BridgePattern::direct;
    std::vector<std::string> capabilities;
    std::optional<std::map<std::string, std::string>> headers;
  };
  struct Build {
    std::string frontend_dist;
    std::optional<std::string> dev_url;
  };
  struct Bundle {
    std::vector<std::string> icons;
  };

  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_binary_name;
  Application app;
  Security security;
  Build build;
  Bundle bundle;
  std::map<std::string, std::string> plugins;  // module name to its settings as JSON text
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

struct Context {
  Config config;
  AssetTable assets;
  std::optional<Icon> default_window_icon;
  PackageInfo package_info;
  PermissionTable permissions;
  PermissionCatalogue catalogue;
  std::vector<std::string> plugin_api_scripts;
};

}  // namespace shell
