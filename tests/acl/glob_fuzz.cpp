// Glob against the reference matcher: the first byte splits the input into
// pattern and text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "glob_reference.h"
#include "shell/acl/glob.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // The reference is quadratic in memory; keep inputs small.
  if (rest.size() > 512) return 0;
  const std::size_t split = data[0] < rest.size() ? data[0] : rest.size();
  const std::string_view pattern = rest.substr(0, split), text = rest.substr(split);

  const auto want = acl_test::ReferenceGlob::matches(pattern, text);
  const auto glob = shell::acl::Glob::compile(pattern);
  if (glob.ok() != want.has_value()) std::abort();
  if (glob && glob->matches(text) != *want) std::abort();

  const auto exact = shell::acl::Glob::compile(shell::acl::Glob::escape(text));
  if (!exact || !exact->matches(text)) std::abort();
  return 0;
}
