// The one-scan parse of canonical URLs against the state machine: whatever
// the one-scan parse accepts, the state machine must parse to the same URL,
// with or without a base. The data holds one input or, split at the first
// NUL, a base and an input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/url/internal.h"
#include "url_same.h"

namespace {

namespace detail = shell::url::detail;

void check(std::string_view input, const shell::url::Url* base) {
  const auto fast = detail::parse_canonical(input);
  if (!fast) return;
  const auto full = detail::parse_full(input, base);
  if (!full.ok()) {
    std::fprintf(stderr, "state machine fails: %s\n", std::string(full.error().name()).c_str());
    std::abort();
  }
  const std::string diff = velmora::test::url_differences(*fast, *full);
  if (!diff.empty()) {
    std::fprintf(stderr, "differs: %s\n", diff.c_str());
    std::abort();
  }
  // And the public entry point gives that answer too.
  const auto parsed = shell::url::Url::parse(input, base);
  if (!parsed.ok() || parsed->href() != fast->href()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  check(all, nullptr);
  const std::size_t nul = all.find('\0');
  if (nul == std::string_view::npos) return 0;
  const auto base = detail::parse_full(all.substr(0, nul));
  if (base.ok()) check(all.substr(nul + 1), &*base);
  return 0;
}
