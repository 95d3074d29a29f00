// Arbitrary bytes as a compiled catalogue: the reader never reads outside
// them, and what it keeps of them can always be shown in place of its
// English: a non-empty text taking the same printf arguments.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "shell/catalogue.h"

namespace {

// The keys a catalogue may hold, read out of the same bytes the way the
// format lays them out, so that the look-ups below find what was kept.
void check_keys(const shell::i18n::Catalogue& c, const std::string& bytes) {
  if (bytes.size() < 20) return;
  auto get32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  const std::uint32_t count = get32(8), originals = get32(12);
  for (std::uint32_t i = 0; i < count && i < 256; ++i) {
    const std::uint64_t at = std::uint64_t{originals} + 8ull * i;
    if (at + 8 > bytes.size()) break;
    const std::uint32_t size = get32(at), where = get32(at + 4);
    if (std::uint64_t{where} + size > bytes.size()) continue;
    const std::string_view english(bytes.data() + where, size);
    const char* shown = c.find(english);
    if (!shown) continue;
    if (*shown == '\0' || !shell::i18n::same_conversions(english, shown)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  auto catalogue = shell::i18n::Catalogue::parse(bytes);
  if (!catalogue) return 0;
  check_keys(*catalogue, bytes);
  return 0;
}
