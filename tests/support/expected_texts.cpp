/*
 * Picks the texts and direction a test expects from the environment's language. The Arabic comes
 * from a file of NUL-terminated strings, key then value, parsed on first use and kept for the
 * whole run.
 */
#include "expected_texts.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "paths.h"

namespace velmora::test {

bool expects_arabic() {
  const char* language = std::getenv("VELMORA_TEST_LANGUAGE");
  return language && std::string(language) == "ar";
}

const std::vector<std::pair<std::string, std::string>>& arabic_pairs() {
  static const auto pairs = [] {
    const std::string text = read_file(VELMORA_AR_PAIRS);
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t key_end = text.find('\0', at);
      // When no key end was found, npos + 1 wraps to 0; the result is then unused, as the next
      // check stops the loop.
      const std::size_t value_end = text.find('\0', key_end + 1);
      if (key_end == std::string::npos || value_end == std::string::npos) break;
      // The header is the entry with an empty key, so it is skipped here.
      if (key_end > at)
        out.emplace_back(text.substr(at, key_end - at),
                         text.substr(key_end + 1, value_end - key_end - 1));
      at = value_end + 1;
    }
    return out;
  }();
  return pairs;
}

std::string expected_text(const char* english) {
  return expects_arabic() ? arabic_of(english) : english;
}

std::string arabic_of(const char* english) {
  for (const auto& [key, value] : arabic_pairs())
    if (key == english) return value;
  // Records the failure without ending the test, so the caller still gets a usable string.
  ADD_FAILURE() << "po/ar.po has no Arabic for: " << english;
  return english;
}

const char* expected_direction() {
  return expects_arabic() ? "rtl" : "ltr";
}

}  // namespace velmora::test
