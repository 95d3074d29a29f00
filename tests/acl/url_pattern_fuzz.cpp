// URL patterns from arbitrary text: the text form reads back as itself, and
// matching any parsed URL is safe. The first byte splits pattern and URL.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/acl/url_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = data[0] < rest.size() ? data[0] : rest.size();
  const auto pattern = shell::acl::UrlPattern::compile(rest.substr(0, split));
  if (!pattern) return 0;

  const auto again = shell::acl::UrlPattern::compile(pattern->text());
  if (!again || again->text() != pattern->text()) std::abort();

  if (const auto url = shell::url::Url::parse(rest.substr(split))) {
    if (pattern->matches(*url) != again->matches(*url)) std::abort();
  }
  return 0;
}
