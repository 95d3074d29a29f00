/*
 * Compiles label patterns into byte tokens and tests text against them. Compilation parses the
 * pattern left to right, then picks a shape that lets matching skip the token walk for plain text
 * and for a lone star. Patterns must cover the whole text, and all comparison is by byte, so "?"
 * takes one byte of a multibyte UTF-8 character.
 */
#include "shell/acl/glob.h"

#include <cstddef>

namespace shell::acl {

shell::Result<Glob> Glob::compile(std::string_view p) {
  Glob g;
  g.pattern_ = std::string(p);
  const std::size_t n = p.size();
  std::size_t i = 0;
  while (i < n) {
    const char c = p[i];
    if (c == '*') {
      // Runs of stars match what one star matches.
      if (g.tokens_.empty() || g.tokens_.back().kind != Token::Kind::star)
        g.tokens_.push_back({Token::Kind::star, 0, 0});
      ++i;
    } else if (c == '?') {
      g.tokens_.push_back({Token::Kind::any, 0, 0});
      ++i;
    } else if (c == '[') {
      std::size_t j = i + 1;
      bool negated = false;
      if (j < n && p[j] == '!') {
        negated = true;
        ++j;
      }
      std::bitset<256> set;
      bool first = true;
      for (;;) {
        if (j >= n) {
          return shell::fail_with("unclosed \"[\" at byte " + std::to_string(i) + " of glob \"" +
                                  g.pattern_ + "\"");
        }
        const auto a = static_cast<unsigned char>(p[j]);
        // A "]" in first place, even after "!", is a member: "[]]" matches "]".
        if (a == ']' && !first) break;
        first = false;
        // A "-" just before the closing "]" is an ordinary member, so "[a-]" holds "a" and "-".
        if (j + 2 < n && p[j + 1] == '-' && p[j + 2] != ']') {
          const auto b = static_cast<unsigned char>(p[j + 2]);
          if (b < a) {
            return shell::fail_with("reversed range at byte " + std::to_string(j) + " of glob \"" +
                                    g.pattern_ + "\"");
          }
          // The counter is wider than a byte so that a range ending at 255 terminates instead of
          // wrapping to 0.
          for (unsigned x = a; x <= b; ++x) set.set(x);
          j += 3;
        } else {
          set.set(a);
          ++j;
        }
      }
      if (negated) set.flip();
      // The cast could wrap only in a pattern that the size check after the loop rejects.
      g.tokens_.push_back({Token::Kind::set, 0, static_cast<std::uint16_t>(g.sets_.size())});
      g.sets_.push_back(set);
      i = j + 1;
    } else {
      g.tokens_.push_back({Token::Kind::byte, static_cast<unsigned char>(c), 0});
      ++i;
    }
  }
  // A set index is 16 bits; a pattern with more sets than that is no label glob.
  if (g.sets_.size() > 0xFFFF) return shell::fail_with("glob has too many sets");

  // An empty pattern has no tokens and stays literal, matching only empty text.
  bool literal = true;
  for (const Token& t : g.tokens_) literal = literal && t.kind == Token::Kind::byte;
  if (literal) {
    g.shape_ = Shape::literal;
    g.literal_ = g.pattern_;
    g.tokens_.clear();
  } else if (g.tokens_.size() == 1 && g.tokens_[0].kind == Token::Kind::star) {
    g.shape_ = Shape::everything;
  }
  return g;
}

// Wraps each special byte in a one-member set, so "a*b" becomes "a[*]b". A "]" needs no wrapping
// because outside a set it compiles as a plain byte.
std::string Glob::escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '*' || c == '?' || c == '[') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

bool Glob::one(const Token& t, unsigned char c) const {
  switch (t.kind) {
    case Token::Kind::byte:
      return t.byte == c;
    case Token::Kind::any:
      return true;
    case Token::Kind::set:
      return sets_[t.set].test(c);
    case Token::Kind::star:
      break;
  }
  return false;
}

bool Glob::matches(std::string_view text) const {
  switch (shape_) {
    case Shape::literal:
      return text == literal_;
    case Shape::everything:
      return true;
    case Shape::general:
      break;
  }
  // Two pointers: on a mismatch, only the most recent star takes one more
  // byte. Earlier stars never need to be revisited, since whatever a later
  // star leaves unmatched it can also absorb.
  constexpr auto none = static_cast<std::size_t>(-1);
  const std::size_t m = tokens_.size();
  std::size_t p = 0, t = 0, star = none, resume = 0;
  while (t < text.size()) {
    if (p < m && tokens_[p].kind == Token::Kind::star) {
      star = p++;
      resume = t;
    } else if (p < m && one(tokens_[p], static_cast<unsigned char>(text[t]))) {
      ++p;
      ++t;
    } else if (star != none) {
      // With "a*bc" on "abbc", "c" fails at byte 2; the star then absorbs byte 1 and "bc" matches
      // from byte 2.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < m && tokens_[p].kind == Token::Kind::star) ++p;
  return p == m;
}

}  // namespace shell::acl
