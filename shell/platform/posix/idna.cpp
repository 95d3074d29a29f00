// libidn2 (IDNA2008 with the UTS #46 mapping). It checks the bidi and joiner
// rules itself and maps the deviation characters as UTS #46 does.

#include "shell/platform/idna.h"

#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "shell/url/internal.h"

namespace shell::platform {

namespace {

// U+00DF, U+03C2, U+200C, U+200D: the code points transitional processing
// maps differently.
bool has_deviation(std::string_view s) {
  static constexpr std::array<std::string_view, 4> kDeviations = {"\xC3\x9F", "\xCF\x82",
                                                                  "\xE2\x80\x8C", "\xE2\x80\x8D"};
  return std::ranges::any_of(
      kDeviations, [s](std::string_view d) { return s.find(d) != std::string_view::npos; });
}

}  // namespace

bool idna_label_to_ascii(const std::string& label, bool strict, std::string& out) {
  // Non-transitional processing also applies the IDNA2008 table of
  // disallowed code points, which UTS #46 does not (U+2603, U+2020 are
  // valid there). Transitional processing does not, and differs from
  // non-transitional only for the deviation characters, so labels without
  // them get a second try that way. Only after that one error and without
  // right-to-left text, since transitional processing skips the bidi rules.
  for (const int mode : {IDN2_NONTRANSITIONAL, IDN2_TRANSITIONAL}) {
    if (mode == IDN2_TRANSITIONAL && (has_deviation(label) || url::detail::has_rtl(label))) break;
    char* result = nullptr;
    const int flags = mode | (strict ? IDN2_USE_STD3_ASCII_RULES : 0);
    const int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(label.c_str()),
                                  reinterpret_cast<std::uint8_t**>(&result), flags);
    if (rc == IDN2_OK) {
      out.append(result);
      idn2_free(result);
      return true;
    }
    if (rc != IDN2_DISALLOWED) break;
  }
  return false;
}

bool idna_maps_deviations() {
  return false;
}

bool idna_leaves_label_rules() {
  return false;
}

bool idna_label_rules_ok(std::u32string_view) {
  return true;
}

}  // namespace shell::platform
