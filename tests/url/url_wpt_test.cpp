// Every case of the Web Platform Tests' URL data, compared through the
// same getters the URL API exposes.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <iostream>
#include <string>

#include "paths.h"
#include "shell/url/url.h"

namespace {

using nlohmann::json;
using shell::url::Url;

enum class Platform { kLinux, kWindows };
#ifdef _WIN32
constexpr Platform kPlatform = Platform::kWindows;
#else
constexpr Platform kPlatform = Platform::kLinux;
#endif

// Cases where the platform's IDNA library disagrees with UTS #46 as the
// URL Standard configures it. Keyed by data file and input. Nothing else
// may go here.
struct KnownDifference {
  Platform platform;
  const char* file;
  const char* input;
  const char* reason;
};
constexpr KnownDifference kKnownDifferences[] = {
    {Platform::kWindows, "toascii.json",
     "\xD9\x86\xD8\xA7\xD9\x85\xD9\x87\xE2\x80\x8C\xD8\xA7\xDB\x8C",
     "IdnToAscii (Wine, IDNA2003) drops U+200C; kept and checked by us, but the system has no "
     "joining types "
     "for its Arabic context rule, so it is accepted only after a virama and this label fails"},
};

const KnownDifference* known_difference(std::string_view file, std::string_view input) {
  for (const auto& d : kKnownDifferences)
    if (d.platform == kPlatform && file == d.file && input == d.input) return &d;
  return nullptr;
}

json load(const char* name) {
  return json::parse(
      velmora::test::read_file(velmora::test::shared_path(std::string("wpt/") + name)));
}

// The URL API's getters.
std::string protocol(const Url& u) {
  return std::string(u.scheme()) + ":";
}
std::string hostname(const Url& u) {
  return std::string(u.host().value_or(""));
}
std::string port(const Url& u) {
  return u.port() ? std::to_string(*u.port()) : "";
}
std::string host(const Url& u) {
  return u.port() ? hostname(u) + ":" + port(u) : hostname(u);
}
std::string search(const Url& u) {
  const auto q = u.query();
  return q && !q->empty() ? "?" + std::string(*q) : "";
}
std::string hash(const Url& u) {
  const auto f = u.fragment();
  return f && !f->empty() ? "#" + std::string(*f) : "";
}

// Empty when the case passes, otherwise what went wrong.
std::string check_case(const json& c) {
  const std::string input = c["input"];
  std::optional<shell::Result<Url, shell::url::ParseError>> base;
  if (!c["base"].is_null()) base.emplace(Url::parse(c["base"].get<std::string>()));
  const bool expect_failure = c.value("failure", false);
  if (base && !base->ok()) return expect_failure ? "" : "base failed to parse";
  const auto r = Url::parse(input, base ? &base->value() : nullptr);
  if (!r.ok()) return expect_failure ? "" : "failed: " + std::string(r.error().name());
  if (expect_failure) return "parsed as " + std::string(r->href()) + ", expected failure";
  const Url& u = *r;
  std::string diff;
  auto expect = [&](const char* key, const std::string& got) {
    if (c[key].get<std::string>() != got)
      diff += std::string(key) + "=" + got + " (want " + c[key].get<std::string>() + ") ";
  };
  expect("href", std::string(u.href()));
  expect("protocol", protocol(u));
  expect("username", std::string(u.username()));
  expect("password", std::string(u.password()));
  expect("host", host(u));
  expect("hostname", hostname(u));
  expect("port", port(u));
  expect("pathname", std::string(u.path()));
  expect("search", search(u));
  expect("hash", hash(u));
  if (c.contains("origin")) expect("origin", u.origin().serialize());
  // The serialization must parse back to itself.
  const auto again = Url::parse(u.href());
  if (!again.ok() || again->href() != u.href()) diff += "href does not round-trip ";
  return diff;
}

struct Tally {
  int passed = 0, known = 0, total = 0;
};

void report(const char* file, const Tally& t) {
  std::cout << file << ": " << t.passed << "/" << t.total << " passed, " << t.known
            << " known platform IDNA differences" << std::endl;
}

void count(Tally& t, const char* file, const std::string& input, const std::string& problem) {
  ++t.total;
  const KnownDifference* known = known_difference(file, input);
  if (problem.empty()) {
    ++t.passed;
    EXPECT_EQ(known, nullptr) << file << ": listed as a known difference but passes: " << input;
  } else if (known) {
    ++t.known;
  } else {
    ADD_FAILURE() << file << ": " << input << ": " << problem;
  }
}

TEST(UrlWpt, UrlTestData) {
  Tally t;
  for (const json& c : load("urltestdata.json")) {
    if (!c.is_object()) continue;
    count(t, "urltestdata.json", c["input"], check_case(c));
  }
  report("urltestdata.json", t);
  EXPECT_GT(t.total, 800);
}

// As the WPT harness does it: the input as the host of an https URL, and
// directly through domain_to_ascii.
TEST(UrlWpt, ToAscii) {
  Tally t;
  for (const json& c : load("toascii.json")) {
    if (!c.is_object()) continue;
    const std::string input = c["input"];
    const bool expect_failure = c["output"].is_null();
    const std::string want = expect_failure ? "" : c["output"].get<std::string>();
    std::string problem;
    const auto r = Url::parse("https://" + input + "/x");
    if (expect_failure && r.ok())
      problem = "parsed host " + std::string(*r->host()) + ", expected failure";
    if (!expect_failure && !r.ok()) problem = "failed: " + std::string(r.error().name());
    if (!expect_failure && r.ok() && (r->host() != want || r->path() != "/x"))
      problem = "host " + std::string(*r->host()) + ", want " + want;
    // Percent-decoding and the forbidden code points belong to the host
    // parser, so the direct call only sees inputs without them.
    if (input.find('%') == std::string::npos) {
      const auto d = shell::url::domain_to_ascii(input);
      // A failure may also come from the host parser after the conversion
      // (forbidden code points, a last label that is a number).
      if (expect_failure && d.ok() && !r.ok() &&
          r.error().reason == shell::url::ParseError::Reason::kDomainToAscii)
        problem += " domain_to_ascii gave " + *d;
      if (!expect_failure && (!d.ok() || *d != want)) problem += " domain_to_ascii differs";
    }
    count(t, "toascii.json", input, problem);
  }
  report("toascii.json", t);
  EXPECT_GT(t.total, 40);
}

}  // namespace
