#include "shell/catalogue.h"

#include <algorithm>
#include <cstring>

namespace shell::i18n {
namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::size_t kHeaderBytes = 28;

struct Reader {
  std::string_view bytes;
  bool swapped;

  // The caller has checked that the four bytes are inside the file.
  std::uint32_t word(std::uint64_t at) const {
    std::uint32_t w;
    std::memcpy(&w, bytes.data() + at, sizeof w);
    if (swapped) w = (w >> 24) | ((w >> 8) & 0xff00) | ((w << 8) & 0xff0000) | (w << 24);
    return w;
  }

  // The string a table's entry `index` names, if it lies inside the file
  // with its terminating NUL.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> string(std::uint32_t table,
                                                                std::uint32_t index) const {
    const std::uint64_t at = std::uint64_t{table} + std::uint64_t{index} * 8;
    const std::uint32_t size = word(at), offset = word(at + 4);
    if (std::uint64_t{offset} + size + 1 > bytes.size() || bytes[offset + size] != '\0')
      return std::nullopt;
    return std::pair{offset, size};
  }
};

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0xc2 && c <= 0xdf) {
      n = 1, cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      n = 2, cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3f);
    }
    // Overlong forms, surrogates and past U+10FFFF.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff))
      return false;
    i += n + 1;
  }
  return true;
}

// The next conversion of a printf format from `at` on, as written from its
// '%' to its conversion letter ("%%" is none), and `at` moved past it; empty
// at the end.
std::string_view next_conversion(std::string_view format, std::size_t& at) {
  for (; at < format.size(); ++at) {
    if (format[at] != '%') continue;
    std::size_t j = at + 1;
    if (j < format.size() && format[j] == '%') {
      at = j;
      continue;
    }
    while (j < format.size() && std::strchr("0123456789$#-+ '.*hlLqjzt", format[j])) ++j;
    // An unfinished conversion stands as itself, to the end.
    const std::size_t end = j < format.size() ? j + 1 : j;
    const std::string_view conversion = format.substr(at, end - at);
    at = end;
    return conversion;
  }
  return {};
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return low(x) == low(y);
  });
}

// The header's character set, if it names one.
bool header_says_utf8(std::string_view header) {
  const std::size_t at = header.find("charset=");
  if (at == std::string_view::npos) return true;
  std::string_view rest = header.substr(at + 8);
  rest = rest.substr(0, rest.find_first_of(" ;\n"));
  return ascii_iequal(rest, "UTF-8") || ascii_iequal(rest, "UTF8");
}

}  // namespace

bool same_conversions(std::string_view english, std::string_view translation) {
  std::size_t a = 0, b = 0;
  for (;;) {
    const std::string_view x = next_conversion(english, a), y = next_conversion(translation, b);
    if (x != y) return false;
    if (x.empty()) return true;
  }
}

std::optional<Catalogue> Catalogue::parse(std::string bytes) {
  if (bytes.size() < kHeaderBytes || bytes.size() > kMaxBytes) return std::nullopt;
  Reader r{bytes, false};
  if (r.word(0) != kMagic) {
    r.swapped = true;
    if (r.word(0) != kMagic) return std::nullopt;
  }
  // Revision 1 adds strings that depend on the system after the tables
  // read here; any later one may change the tables themselves.
  if ((r.word(4) >> 16) > 1) return std::nullopt;
  const std::uint32_t count = r.word(8), originals = r.word(12), translations = r.word(16);
  for (std::uint32_t table : {originals, translations})
    if (std::uint64_t{table} + std::uint64_t{count} * 8 > bytes.size()) return std::nullopt;

  Catalogue c;
  std::string_view previous;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto key = r.string(originals, i);
    auto value = r.string(translations, i);
    if (!key || !value) return std::nullopt;
    const std::string_view english(bytes.data() + key->first, key->second);
    const std::string_view text(bytes.data() + value->first, value->second);
    // The format keeps the originals sorted, which the look-up relies on.
    if (i > 0 && !(previous < english)) return std::nullopt;
    previous = english;
    if (english.empty()) {
      if (!header_says_utf8(text)) return std::nullopt;
      continue;
    }
    // Plural forms and texts with a context hold a NUL or an EOT: the
    // program asks for neither.
    if (english.find_first_of(std::string_view("\0\4", 2)) != std::string_view::npos) continue;
    if (text.empty() || text.find('\0') != std::string_view::npos || !valid_utf8(text) ||
        !same_conversions(english, text))
      continue;
    c.entries_.push_back({key->first, key->second, value->first});
  }
  c.bytes_ = std::move(bytes);
  return c;
}

const char* Catalogue::find(std::string_view english) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), english,
                             [this](const Entry& e, std::string_view k) { return key(e) < k; });
  if (it == entries_.end() || key(*it) != english) return nullptr;
  return bytes_.data() + it->value;
}

}  // namespace shell::i18n
