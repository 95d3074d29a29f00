#include "shell/semver.h"

#include <limits>

namespace shell {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric part: digits, no leading zero, fits 64 bits.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return false;
    auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

bool split_identifiers(std::string_view s, bool numeric_rule, std::vector<std::string>& out) {
  while (true) {
    auto dot = s.find('.');
    std::string_view id = s.substr(0, dot);
    if (id.empty()) return false;
    bool all_digits = true;
    for (char c : id) {
      if (!is_ident_char(c)) return false;
      all_digits = all_digits && is_digit(c);
    }
    // Pre-release numbers may not have leading zeros; build metadata may.
    if (numeric_rule && all_digits && id.size() > 1 && id[0] == '0') return false;
    out.emplace_back(id);
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) {
  auto invalid = [&](const char* why) {
    return fail_with("invalid semantic version \"" + std::string(text) + "\": " + why);
  };
  SemVer v;
  std::string_view rest = text;
  auto plus = rest.find('+');
  if (plus != std::string_view::npos) {
    if (!split_identifiers(rest.substr(plus + 1), false, v.build))
      return invalid("bad build metadata");
    rest = rest.substr(0, plus);
  }
  auto dash = rest.find('-');
  if (dash != std::string_view::npos) {
    if (!split_identifiers(rest.substr(dash + 1), true, v.pre)) return invalid("bad pre-release");
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = rest.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return invalid("expected MAJOR.MINOR.PATCH");
    if (!parse_number(rest.substr(0, dot), *parts[i])) return invalid("bad version number");
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) s += (i ? "." : "-") + pre[i];
  for (std::size_t i = 0; i < build.size(); ++i) s += (i ? "." : "+") + build[i];
  return s;
}

}  // namespace shell
