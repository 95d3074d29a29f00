#include "shell/download_name.h"

namespace shell::download_name {
namespace {

constexpr std::string_view kFallback = "download";

// The length of the UTF-8 sequence at `s[i]` and its code point, or 0 when
// it is not a valid one.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  if (b < 0x80) {
    n = 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
  }
  if (n == 0 || i + n > s.size()) return 0;
  cp = n == 1 ? b : b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong forms, surrogates and beyond Unicode.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

bool replaced(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;  // control characters
  // What Windows refuses in a name (the separators are gone already).
  if (std::u32string_view(U"<>:\"|?*").find(cp) != std::u32string_view::npos) return true;
  // Direction overrides and isolates: they make a name read as another
  // ("txt.exe" shown as "exe.txt").
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E ||
         cp == 0x200F || cp == 0x061C;
}

bool trimmed(char c) {
  return c == '.' || c == ' ';
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, with any extension: Windows opens
// the device instead of the file.
bool reserved(std::string_view name) {
  std::string base(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = upper(c);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

// The start of the extension (its dot), or npos; a leading dot starts none.
std::size_t extension_at(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == 0 || dot == std::string_view::npos ? std::string_view::npos : dot;
}

// `s` cut to at most `bytes` bytes, at a character's boundary.
std::string_view cut(std::string_view s, std::size_t bytes) {
  if (s.size() <= bytes) return s;
  while (bytes > 0 && (static_cast<unsigned char>(s[bytes]) & 0xC0) == 0x80) --bytes;
  return s.substr(0, bytes);
}

}  // namespace

std::string safe(std::string_view suggested) {
  // The last component only: no way out of the folder, on either system.
  const std::size_t sep = suggested.find_last_of("/\\");
  if (sep != std::string_view::npos) suggested.remove_prefix(sep + 1);

  std::string name;
  for (std::size_t i = 0; i < suggested.size();) {
    char32_t cp = 0;
    const std::size_t n = decode(suggested, i, cp);
    if (n == 0 || replaced(cp)) {
      name += '_';
      i += n == 0 ? 1 : n;
    } else {
      name.append(suggested.substr(i, n));
      i += n;
    }
  }
  // Leading dots hide the file; trailing ones and spaces Windows drops.
  const std::size_t first = name.find_first_not_of(". ");
  if (first == std::string::npos) return std::string(kFallback);
  name.erase(0, first);
  while (trimmed(name.back())) name.pop_back();
  if (reserved(name)) name.insert(0, "_");

  if (name.size() > kMaxBytes) {
    const std::size_t dot = extension_at(name);
    const std::string_view ext = dot != std::string::npos && name.size() - dot <= 16
                                     ? std::string_view(name).substr(dot)
                                     : std::string_view();
    std::string shorter(
        cut(std::string_view(name).substr(0, name.size() - ext.size()), kMaxBytes - ext.size()));
    while (!shorter.empty() && trimmed(shorter.back())) shorter.pop_back();
    name = shorter + std::string(ext);
  }
  return name;
}

std::string numbered(std::string_view name, unsigned attempt) {
  if (attempt == 0) return std::string(name);
  const std::size_t dot = extension_at(name);
  const std::string_view stem = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot);
  return std::string(stem) + " (" + std::to_string(attempt) + ")" + std::string(ext);
}

}  // namespace shell::download_name
