#pragma once

// Pieces shared by the parser, the IDNA code and their tests.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/url/url.h"

namespace shell::url::detail {

// The two halves of Url::parse, apart for the tests that hold them to the
// same answers: the one-scan parse of an already canonical special URL
// (none when the input is not one), and the state machine for everything.
std::optional<Url> parse_canonical(std::string_view input);
shell::Result<Url, ParseError> parse_full(std::string_view input, const Url* base = nullptr);

// Length of the UTF-8 sequence at b (1-4), 0 when it is not a valid one.
std::size_t utf8_sequence_length(const unsigned char* b, std::size_t avail);
// Length of the longest valid UTF-8 prefix.
std::size_t utf8_valid_prefix(std::string_view s);
// Appends s with every invalid sequence replaced by U+FFFD, as the WHATWG
// UTF-8 decoder does.
void utf8_append_replacing(std::string_view s, std::string& out);

// Calls f with each part of s between dots, empty parts included, in order;
// false as soon as f gives false.
template <class F>
bool each_label(std::string_view s, F&& f) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    if (!f(s.substr(start, dot == std::string_view::npos ? dot : dot - start))) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// percent_decode appending to out.
void percent_decode_into(std::string_view s, std::string& out);

// RFC 3492 on code points; false on malformed input, overflow, or an
// answer longer than max_points.
bool punycode_decode(std::string_view in, std::u32string& out,
                     std::size_t max_points = static_cast<std::size_t>(-1));
bool punycode_encode(std::u32string_view in, std::string& out);

// UTS #46 ToASCII itself, for ASCII domains too (which domain_to_ascii
// passes through when not strict). Input is valid UTF-8.
bool uts46_to_ascii(std::string_view domain, bool strict, std::string& out);

// domain_to_ascii writing into out; the parser reuses its buffers.
bool domain_to_ascii_into(std::string_view domain, bool be_strict, std::string& out,
                          ParseError::Reason& err);

}  // namespace shell::url::detail
