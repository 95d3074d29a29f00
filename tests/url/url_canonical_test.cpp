// The one-scan parse of canonical URLs against the state machine, which
// stays the authority: on every WPT input (with and without its base), on
// every serialization the WPT data expects, and on those serializations
// with one byte or token put in anywhere.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "paths.h"
#include "shell/url/internal.h"
#include "url_same.h"

namespace {

using shell::url::Url;
namespace detail = shell::url::detail;

struct Tally {
  int taken = 0;
};

// Empty when the one-scan parse declines or agrees with the state machine.
std::string disagreement(const std::string& input, const Url* base, Tally& tally) {
  const auto fast = detail::parse_canonical(input);
  if (!fast) return "";
  ++tally.taken;
  const auto full = detail::parse_full(input, base);
  if (!full.ok()) return "state machine fails: " + std::string(full.error().name());
  return velmora::test::url_differences(*fast, *full);
}

struct WptInputs {
  std::vector<std::string> inputs, bases, hrefs;
};

WptInputs wpt_inputs() {
  WptInputs w;
  const auto data = nlohmann::json::parse(
      velmora::test::read_file(velmora::test::shared_path("wpt/2026-07/urltestdata.json")));
  for (const auto& c : data) {
    if (!c.is_object()) continue;
    w.inputs.push_back(c["input"]);
    w.bases.push_back(c["base"].is_null() ? "" : c["base"].get<std::string>());
    if (c.contains("href")) w.hrefs.push_back(c["href"]);
  }
  return w;
}

TEST(UrlCanonical, AgreesOnWptInputsAndSerializations) {
  const WptInputs w = wpt_inputs();
  ASSERT_GT(w.inputs.size(), 800u);
  Tally tally;
  for (std::size_t i = 0; i < w.inputs.size(); ++i) {
    EXPECT_EQ(disagreement(w.inputs[i], nullptr, tally), "") << w.inputs[i];
    if (w.bases[i].empty()) continue;
    const auto base = detail::parse_full(w.bases[i]);
    if (base.ok()) {
      EXPECT_EQ(disagreement(w.inputs[i], &*base, tally), "") << w.inputs[i];
    }
  }
  for (const std::string& href : w.hrefs) EXPECT_EQ(disagreement(href, nullptr, tally), "") << href;
  // Otherwise this would hold for a one-scan parse that declines everything.
  EXPECT_GT(tally.taken, 200);
}

// Each byte or token at each place of each serialization the one-scan parse
// takes: where it must decline, or agree.
TEST(UrlCanonical, AgreesOnEditedSerializations) {
  const char* const kTokens[] = {"A",   "X",   "0",  "1",  "9",    ".",  "..",   "/.",       "/..",
                                 "%2e", "%2E", ":",  ":0", ":80",  "@",  "\\",   "?",        "#",
                                 " ",   "\t",  "\"", "'",  "`",    "{",  "^",    "|",        "%",
                                 "[",   "]",   "_",  "-",  "xn--", "0x", "\x7F", "\xC3\xA9", "/"};
  const WptInputs w = wpt_inputs();
  Tally tally;
  int edits = 0;
  for (const std::string& href : w.hrefs) {
    if (!detail::parse_canonical(href)) continue;
    for (std::size_t at = 0; at <= href.size(); ++at) {
      for (const char* token : kTokens) {
        std::string edited = href;
        edited.insert(at, token);
        ++edits;
        EXPECT_EQ(disagreement(edited, nullptr, tally), "") << edited;
      }
      if (at < href.size()) {
        std::string cut = href;
        cut.erase(at, 1);
        EXPECT_EQ(disagreement(cut, nullptr, tally), "") << cut;
      }
    }
  }
  EXPECT_GT(edits, 100000);
  EXPECT_GT(tally.taken, 20000);
}

// What the one-scan parse is for: it must take these, and hand the rest of
// the common shapes to the state machine.
TEST(UrlCanonical, TakesCanonicalAndDeclinesTheRest) {
  const char* const kTaken[] = {
      "https://workbay.velmora.com/",
      "https://workbay.velmora.com",
      "https://workbay.velmora.com?q",
      "http://a.example:8080/x/y?q=1&r=%20#frag#more",
      "wss://a.example:4430/",
      "ws://a_b-c.example./",
      "ftp://a.example:0/",
      "https://a.example/%2e%2e%2f/.x/..y/",
      "https://xn--a.com/",  // an ASCII domain keeps its A-labels unchecked
  };
  const char* const kDeclined[] = {
      "HTTPS://a.example/",
      "https://A.example/",
      "https://a.example:443/",
      "http://a.example:80/",
      "http://a.example:080/",
      "http://a.example:/",
      "https://1.2.3.4/",
      "https://a.0x10/",
      "https://a.1./",
      "https://u@a.example/",
      "https://a.example/./b",
      "https://a.example/b/..",
      "https://a.example/%2E/",
      "https://a.example\\b",
      "https://a.example/b c",
      "https://a.example/?'",
      "https://a.example/#`",
      "https:///a.example/",
      "https:a.example/",
      "file:///etc/",
      " https://a.example/",
      "https://a.exa\tmple/",
      "https://a.example/\xC3\xA9",
      "https://[::1]/",
      "https://a.example:65536/",
  };
  for (const char* input : kTaken) {
    SCOPED_TRACE(input);
    const auto fast = detail::parse_canonical(input);
    ASSERT_TRUE(fast.has_value());
    const auto full = detail::parse_full(input);
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(velmora::test::url_differences(*fast, *full), "");
  }
  for (const char* input : kDeclined) EXPECT_FALSE(detail::parse_canonical(input)) << input;
}

}  // namespace
