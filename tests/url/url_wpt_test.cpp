// Every case of the Web Platform Tests' URL and IDNA data, compared through
// the same getters the URL API exposes; each file's failures in one table.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "paths.h"
#include "shell/url/url.h"
#include "wpt_text.h"

namespace {

using nlohmann::json;
using shell::url::Url;

// The WPT data as synced in July 2026.
json load(const char* name) {
  return json::parse(test::replace_lone_surrogates(
      velmora::test::read_file(velmora::test::shared_path(std::string("wpt/2026-07/") + name))));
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

// A file's cases: how many, and a line for each that failed.
class Tally {
 public:
  explicit Tally(const char* file) : file_(file) {}
  void add(const std::string& input, const std::string& problem) {
    ++total_;
    if (!problem.empty())
      failures_ += "  " + json(input).dump() + ": " + problem + "\n";
    else
      ++passed_;
  }
  void skip() { ++skipped_; }
  // Every case passes, and the file has `expected` of them.
  void check(int expected) const {
    std::cout << file_ << ": " << passed_ << "/" << total_ << " passed";
    if (skipped_ > 0) std::cout << ", " << skipped_ << " skipped as WPT skips it";
    std::cout << std::endl;
    EXPECT_EQ(passed_, total_) << file_ << ": " << total_ - passed_ << " failed:\n" << failures_;
    EXPECT_EQ(total_ + skipped_, expected) << file_;
  }

 private:
  const char* file_;
  int passed_ = 0, total_ = 0, skipped_ = 0;
  std::string failures_;
};

// Every case of a file of URL test objects.
void run_url_test_data(const char* file, int expected) {
  Tally t(file);
  for (const json& c : load(file))
    if (c.is_object()) t.add(c["input"], check_case(c));
  t.check(expected);
}

TEST(UrlWpt, UrlTestData) {
  run_url_test_data("urltestdata.json", 891);
}

TEST(UrlWpt, UrlTestDataJavascriptOnly) {
  run_url_test_data("urltestdata-javascript-only.json", 1);
}

// The input as the host of an https URL, as WPT's own tests of these files
// do; empty when that gives `output` (null: failure).
std::string check_host(const std::string& input, const json& output) {
  const auto r = Url::parse("https://" + input + "/x");
  if (output.is_null())
    return r.ok() ? "parsed host " + std::string(*r->host()) + ", expected failure" : "";
  if (!r.ok()) return "failed: " + std::string(r.error().name());
  if (r->host() != output.get<std::string>() || r->path() != "/x")
    return "host " + std::string(*r->host()) + ", want " + output.get<std::string>();
  return "";
}

// As the WPT harness does it, and directly through domain_to_ascii.
TEST(UrlWpt, ToAscii) {
  Tally t("toascii.json");
  for (const json& c : load("toascii.json")) {
    if (!c.is_object()) continue;
    const std::string input = c["input"];
    const bool expect_failure = c["output"].is_null();
    std::string problem = check_host(input, c["output"]);
    // Percent-decoding and the forbidden code points belong to the host
    // parser, so the direct call only sees inputs without them.
    if (input.find('%') == std::string::npos) {
      const auto d = shell::url::domain_to_ascii(input);
      const auto r = Url::parse("https://" + input + "/x");
      // A failure may also come from the host parser after the conversion
      // (forbidden code points, a last label that is a number).
      if (expect_failure && d.ok() && !r.ok() &&
          r.error().reason == shell::url::ParseError::Reason::kDomainToAscii)
        problem += " domain_to_ascii gave " + *d;
      if (!expect_failure && (!d.ok() || *d != c["output"].get<std::string>()))
        problem += " domain_to_ascii differs";
    }
    t.add(input, problem);
  }
  t.check(87);
}

// Every case of a file of IDNA cases through the host parser.
void run_idna_test_data(const char* file, int expected) {
  Tally t(file);
  for (const json& c : load(file)) {
    if (!c.is_object()) continue;
    // As WPT's test does: an empty host cannot be written into a URL, and
    // the URL Standard turns UTS #46's empty answer into a failure.
    if (c["input"] == "") {
      t.skip();
      continue;
    }
    t.add(c["input"], check_host(c["input"], c["output"]));
  }
  t.check(expected);
}

TEST(UrlWpt, IdnaTestV2) {
  run_idna_test_data("IdnaTestV2.json", 2671);
}

TEST(UrlWpt, IdnaTestV2Removed) {
  run_idna_test_data("IdnaTestV2-removed.json", 20);
}

// What this platform makes of a host: the URL parser's host and
// domain_to_ascii's answer, or their failures by name.
std::string answer(const std::string& input) {
  const auto r = Url::parse("https://" + input + "/x");
  const auto d = shell::url::domain_to_ascii(input);
  return (r.ok() ? std::string(*r->host()) : "failure " + std::string(r.error().name())) + "\t" +
         (d.ok() ? *d : "failure " + std::string(d.error().name()));
}

// 200 hosts spread over IdnaTestV2's inputs give, byte for byte, the answers
// in tests/url/idna_hosts.txt on every platform; that file's hosts agree
// with the data. With VELMORA_WRITE_IDNA_HOSTS set to a path the test
// writes the file there instead.
TEST(UrlWpt, SameHostsOnEveryPlatform) {
  std::vector<const json*> cases;
  const json data = load("IdnaTestV2.json");
  for (const json& c : data)
    if (c.is_object() && c["input"] != "") cases.push_back(&c);
  ASSERT_GE(cases.size(), 200u);
  std::string lines;
  for (std::size_t k = 0; k < 200; ++k) {
    const json& c = *cases[k * cases.size() / 200];
    lines += json(c["input"]).dump() + "\t" + answer(c["input"]) + "\n";
    // The file's answer for the URL host is the data's.
    EXPECT_EQ(check_host(c["input"], c["output"]), "") << c["input"];
  }
  if (const char* out = std::getenv("VELMORA_WRITE_IDNA_HOSTS")) {
    std::ofstream(out, std::ios::binary) << lines;
    return;
  }
  const std::string want =
      velmora::test::read_file(velmora::test::source_path("tests/url/idna_hosts.txt"));
  if (lines == want) return;
  std::size_t at = 0;
  while (at < lines.size() && at < want.size() && lines[at] == want[at]) ++at;
  const std::size_t line_start =
      lines.rfind('\n', at) == std::string::npos ? 0 : lines.rfind('\n', at) + 1;
  ADD_FAILURE() << "first difference in the line of:\n  here:   "
                << lines.substr(line_start, lines.find('\n', at) - line_start) << "\n  file:   "
                << want.substr(line_start, want.find('\n', line_start) - line_start);
}

}  // namespace
