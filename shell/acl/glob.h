#pragma once

// Shell-style wildcard patterns, compiled once and matched many times: the
// access check matches window and web-view labels with them, the URL opener
// whole URLs.
//
//   *       any run of bytes, "/" included, possibly empty
//   ?       exactly one byte
//   [abc]   one byte of the set; ranges "[a-z]", negation "[!a-z]"; a "]"
//           right after "[" or "[!" and a "-" first or last are literal
//   other   itself
//
// There is no escape character: "[*]", "[?]" and "[[]" match the
// metacharacters themselves (see escape()). Matching is byte for byte and
// case-sensitive, and a pattern must cover the whole text. The texts matched
// here (labels, serialized URLs) are ASCII, so a byte is a character.

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace shell::acl {

class Glob {
 public:
  // Fails on an unclosed "[" or a reversed range such as "[z-a]".
  static shell::Result<Glob> compile(std::string_view pattern);

  // A pattern that matches exactly `text`, metacharacters included.
  static std::string escape(std::string_view text);

  // Whole-text match. Time is at most proportional to text length times
  // pattern length, whatever the pattern: no backtracking beyond the last "*".
  bool matches(std::string_view text) const;

  const std::string& pattern() const { return pattern_; }

  friend bool operator==(const Glob& a, const Glob& b) { return a.pattern_ == b.pattern_; }

 private:
  struct Token {
    enum class Kind : std::uint8_t { byte, any, star, set };
    Kind kind;
    unsigned char byte;  // Kind::byte
    std::uint16_t set;   // Kind::set: index into sets_
  };
  // Patterns without metacharacters, and "*", skip the general loop.
  enum class Shape : std::uint8_t { literal, everything, general };

  Glob() = default;
  bool one(const Token& t, unsigned char c) const;

  std::string pattern_;
  std::string literal_;  // Shape::literal: the text to compare with
  std::vector<Token> tokens_;
  std::vector<std::bitset<256>> sets_;
  Shape shape_ = Shape::general;
};

}  // namespace shell::acl
