#include "shell/platform/languages.h"

#include <windows.h>

#include "shell/brotli/brotli.h"
#include "shell/platform/win32/text.h"

// The compiled catalogues, generated from the .mo files at build time and
// Brotli-compressed.
namespace shell::platform::catalogues {
extern const unsigned char kArabic[];
extern const std::size_t kArabicSize;
}  // namespace shell::platform::catalogues

namespace shell::platform {

std::vector<std::string> user_languages() {
  std::vector<std::string> out;
  // Windows 6.0 and later: the user's UI languages, a list of names ending
  // in an empty one.
  ULONG count = 0, size = 0;
  if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) && size > 0) {
    std::wstring names(size, L'\0');
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size)) {
      for (const wchar_t* p = names.c_str(); *p; p += wcslen(p) + 1)
        out.push_back(win32::narrow(p));
    }
  }
  if (out.empty()) {
    // The one language the user's UI is in.
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                         LOCALE_NAME_MAX_LENGTH, 0) > 0)
      out.push_back(win32::narrow(name));
  }
  return out;
}

std::optional<std::string> catalogue(std::string_view name) {
  if (name != "ar") return std::nullopt;
  constexpr std::size_t kLimit = 1 << 20;
  auto bytes = brotli::decode({catalogues::kArabic, catalogues::kArabicSize}, kLimit);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace shell::platform
