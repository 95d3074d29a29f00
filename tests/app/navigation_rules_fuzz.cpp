// Any address that parses: the top-level rules made from the program's
// navigation table block it exactly when the table does not keep it in the
// window.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/navigation_table.h"
#include "content_rules.h"
#include "shell/gtk/navigation_rules.h"
#include "shell/local/local.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Long inputs only slow the expressions down; what matters fits in this.
  if (size > 512) return 0;
  static const auto& table = config::navigation_table();
  static const test::TopLevelRules rules(
      shell::gtk::top_level_rules(table, shell::local::origin_own_form()));
  auto url = shell::url::Url::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!url) return 0;
  // So is a long serialization (percent-encoding triples a byte), and the
  // library's expression matcher recurses per character: a serialization
  // of a few thousand overflows the stack under the sanitizers.
  if (url->href().size() > 512) return 0;
  // The local origin is the policy's to load, yet never the window's document.
  const bool shown = shell::stays_in_window(table, *url) && !shell::local::is_local_origin(*url);
  if (rules.blocks(std::string(url->href())) == shown) std::abort();
  return 0;
}
