// Any address that parses: the top-level rules block it exactly when the
// navigation policy does not keep it in the window.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "content_rules.h"
#include "shell/local/local.h"
#include "src/lib/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Long inputs only slow the expressions down; what matters fits in this.
  if (size > 512) return 0;
  static const test::TopLevelRules rules(app::top_level_rules());
  auto url = shell::url::Url::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!url) return 0;
  const bool shown = app::stays_in_window(*url) && !shell::local::is_local_origin(*url);
  if (rules.blocks(std::string(url->href())) == shown) std::abort();
  return 0;
}
