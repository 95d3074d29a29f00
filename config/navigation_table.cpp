#include "config/navigation_table.h"

#include "config/build_settings.h"
#include "shell/local/local.h"

namespace config {

const shell::NavigationTable& navigation_table() {
  static const shell::NavigationTable table{
      {"data", "blob", std::string(shell::local::kScheme), "asset", "about"},
      {"http", "https", "mailto", "tel"},
      {std::string(kAppHost), std::string(kSecondaryHost)},
  };
  return table;
}

}  // namespace config
