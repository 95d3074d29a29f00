// Round-trip stability: whatever parses must serialize to a string that
// parses back to the same serialization. The data holds one input or, split
// at the first NUL, a base and an input resolved against it. The data as a
// domain: what converts to ASCII converts to itself again, through UTS #46
// itself rather than the ASCII pass-through.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <string>

#include "shell/url/internal.h"
#include "shell/url/url.h"

namespace {

using shell::url::Url;

void check_stable(const Url& url) {
  const auto again = Url::parse(url.href());
  if (!again.ok() || again->href() != url.href()) std::abort();
  // The component views must cover the serialization consistently.
  if (again->scheme() != url.scheme() || again->host() != url.host() ||
      again->port() != url.port() || again->path() != url.path() || again->query() != url.query() ||
      again->fragment() != url.fragment() || again->has_opaque_path() != url.has_opaque_path())
    std::abort();
  const std::string without = url.serialize(true);
  if (url.fragment() ? without.size() + 1 + url.fragment()->size() != url.href().size()
                     : without != url.href())
    std::abort();
  (void)url.origin().serialize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  {
    const std::string domain = shell::url::utf8_decode_lossy(all);
    std::string once, twice;
    if (shell::url::detail::uts46_to_ascii(domain, false, once) &&
        (!shell::url::detail::uts46_to_ascii(once, false, twice) || twice != once))
      std::abort();
  }
  const auto whole = Url::parse(all);
  if (whole.ok()) check_stable(*whole);

  const std::size_t nul = all.find('\0');
  if (nul == std::string_view::npos) return 0;
  const auto base = Url::parse(all.substr(0, nul));
  if (!base.ok()) return 0;
  const auto relative = Url::parse(all.substr(nul + 1), &*base);
  if (relative.ok()) check_stable(*relative);
  return 0;
}
