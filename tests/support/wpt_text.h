#pragma once

// Reading WPT's JSON data as a browser's tests read it.

#include <cstdlib>
#include <string>

namespace test {

// The JSON text with each unpaired surrogate escape made U+FFFD, as a
// browser's URL parser sees such a string (a USVString).
inline std::string replace_lone_surrogates(std::string text) {
  const auto unit = [&](std::size_t at) -> long {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    return std::strtol(text.substr(at + 2, 4).c_str(), nullptr, 16);
  };
  for (std::size_t at = text.find("\\u"); at != std::string::npos; at = text.find("\\u", at + 6)) {
    // An escaped backslash before it makes it text, not an escape.
    std::size_t slashes = 0;
    while (at > slashes && text[at - 1 - slashes] == '\\') ++slashes;
    if (slashes % 2 != 0) continue;
    const long u = unit(at);
    if (u >= 0xD800 && u < 0xDC00) {
      const long next = unit(at + 6);
      if (next >= 0xDC00 && next < 0xE000) {
        at += 6;
        continue;
      }
    } else if (u < 0xDC00 || u >= 0xE000) {
      continue;
    }
    text.replace(at, 6, "\\uFFFD");
  }
  return text;
}

}  // namespace test
