#pragma once

// A slow, obviously right glob matcher: recursion over pattern and text
// positions, memoised. The oracle that Glob is compared with.

#include <optional>
#include <string_view>
#include <vector>

namespace acl_test {

class ReferenceGlob {
 public:
  // None when the pattern is malformed (unclosed "[", reversed range).
  static std::optional<bool> matches(std::string_view pattern, std::string_view text) {
    ReferenceGlob r(pattern, text);
    if (!r.valid()) return std::nullopt;
    return r.at(0, 0);
  }

 private:
  ReferenceGlob(std::string_view p, std::string_view t)
      : p_(p), t_(t), memo_((p.size() + 1) * (t.size() + 1), -1) {}

  // The set opening at i: where it ends (past "]") and whether c is in it.
  struct Set {
    bool closed = false, reversed = false, contains = false;
    std::size_t end = 0;
  };
  Set set_at(std::size_t i, unsigned char c) const {
    Set s;
    std::size_t j = i + 1;
    bool negated = false;
    if (j < p_.size() && p_[j] == '!') {
      negated = true;
      ++j;
    }
    bool in = false;
    for (bool first = true; j < p_.size(); first = false) {
      if (p_[j] == ']' && !first) {
        s.closed = true;
        s.end = j + 1;
        break;
      }
      const auto lo = static_cast<unsigned char>(p_[j]);
      if (j + 2 < p_.size() && p_[j + 1] == '-' && p_[j + 2] != ']') {
        const auto hi = static_cast<unsigned char>(p_[j + 2]);
        if (hi < lo) s.reversed = true;
        in = in || (lo <= c && c <= hi);
        j += 3;
      } else {
        in = in || lo == c;
        ++j;
      }
    }
    s.contains = in != negated;
    return s;
  }

  bool valid() const {
    for (std::size_t i = 0; i < p_.size();) {
      if (p_[i] != '[') {
        ++i;
        continue;
      }
      const Set s = set_at(i, 0);
      if (!s.closed || s.reversed) return false;
      i = s.end;
    }
    return true;
  }

  bool at(std::size_t i, std::size_t j) {
    signed char& m = memo_[i * (t_.size() + 1) + j];
    if (m < 0) m = compute(i, j) ? 1 : 0;
    return m == 1;
  }

  bool compute(std::size_t i, std::size_t j) {
    if (i == p_.size()) return j == t_.size();
    const char c = p_[i];
    if (c == '*') return at(i + 1, j) || (j < t_.size() && at(i, j + 1));
    if (j == t_.size()) return false;
    if (c == '?') return at(i + 1, j + 1);
    if (c == '[') {
      const Set s = set_at(i, static_cast<unsigned char>(t_[j]));
      return s.contains && at(s.end, j + 1);
    }
    return c == t_[j] && at(i + 1, j + 1);
  }

  std::string_view p_, t_;
  std::vector<signed char> memo_;
};

}  // namespace acl_test
