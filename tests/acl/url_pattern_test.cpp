#include "shell/acl/url_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell::acl::Glob;
using shell::acl::UrlPattern;

UrlPattern pattern(std::string_view text) {
  auto p = UrlPattern::compile(text);
  EXPECT_TRUE(p) << text << ": " << (p ? "" : p.error().message);
  return std::move(p).value();
}

bool matches(const UrlPattern& p, std::string_view url) {
  auto u = shell::url::Url::parse(url);
  EXPECT_TRUE(u) << url;
  return u && p.matches(*u);
}

struct Case {
  std::string_view pattern, url;
  bool match;
};

TEST(UrlPattern, ComparesSchemeHostPortAndRest) {
  const Case cases[] = {
      // The hosted application's pattern: its hosts, any scheme, port, rest.
      {"*://app.test|app.example:*", "https://app.test/", true},
      {"*://app.test|app.example:*", "http://app.test:8080/a/b?c=d#e", true},
      {"*://app.test|app.example:*", "wss://app.example/", true},
      {"*://app.test|app.example:*", "https://APP.test/", true},  // hosts are serialized
      {"*://app.test|app.example:*", "https://user:pw@app.test/", true},
      {"*://app.test|app.example:*", "https://evil.test/", false},
      {"*://app.test|app.example:*", "https://app.test.evil.test/", false},
      {"*://app.test|app.example:*", "https://evil.app.test/", false},
      {"*://app.test|app.example:*", "https://app.test@evil.test/", false},
      {"*://app.test|app.example:*", "https://app.test./", false},
      {"*://app.test|app.example:*", "https://app.example.com/", false},
      {"*://app.test|app.example:*", "mailto:someone@app.test", false},  // no host
      // Without a port, only the scheme's default.
      {"https://a.test/*", "https://a.test/x", true},
      {"https://a.test/*", "https://a.test:443/x", true},
      {"https://a.test/*", "https://a.test:8443/x", false},
      {"https://a.test:8443/*", "https://a.test:8443/x", true},
      {"https://a.test:8443/*", "https://a.test/x", false},
      {"https://a.test:8*/*", "https://a.test:8080/", true},
      {"http://a.test:*/*", "https://a.test/", false},
      // The rest is path, query and fragment together.
      {"https://a.test/docs/*", "https://a.test/docs/x?y#z", true},
      {"https://a.test/docs/*", "https://a.test/doc", false},
      {"https://a.test/p?q", "https://a.test/p?q", true},
      {"https://a.test/p?q", "https://a.test/p?q#f", false},
      {"https://a.test/p", "https://a.test/p?", false},
      {"https://a.test", "https://a.test/anything?at=all#really", true},
      // Host globs.
      {"https://*.a.test/*", "https://x.y.a.test/", true},
      {"https://*.a.test/*", "https://a.test/", false},
      {"https://10.0.0.[0-9]/*", "https://10.0.0.7/", true},
      {"https://10.0.0.[0-9]/*", "https://0xa.0.0.7/", true},  // IPv4 serializes
      {"file://*", "file:///etc/hosts", true},                 // empty host
  };
  for (const Case& c : cases)
    EXPECT_EQ(matches(pattern(c.pattern), c.url), c.match) << c.pattern << " against " << c.url;
}

TEST(UrlPattern, TextFormSplitsOutsideGlobSets) {
  const UrlPattern p = pattern("x[:/]y://[|/:]z|w:1[:]/a/[|]");
  EXPECT_EQ(p.scheme().pattern(), "x[:/]y");
  ASSERT_EQ(p.hosts().size(), 2u);
  EXPECT_EQ(p.hosts()[0].pattern(), "[|/:]z");
  EXPECT_EQ(p.hosts()[1].pattern(), "w");
  EXPECT_EQ(p.port().pattern(), "1[:]");
  EXPECT_EQ(p.rest().pattern(), "/a/[|]");

  for (std::string_view text : {"*://a.test|b.test:*", "https://a.test/x?*", "http://*:80*/p"})
    EXPECT_EQ(pattern(text).text(), text);
}

TEST(UrlPattern, MalformedTextFormsDoNotCompile) {
  for (std::string_view text :
       {"a.test", "://a.test", "https:/a.test", "https://[a", "https://a:[1", "https://a/[x",
        "[https://a.test", "https://a.test|[b"}) {
    EXPECT_FALSE(UrlPattern::compile(text)) << text;
  }
}

TEST(UrlPattern, ComponentsReachWhatTheTextFormCannot) {
  auto glob = [](std::string_view p) { return std::move(Glob::compile(p)).value(); };
  const UrlPattern v6(glob("http"), {glob(Glob::escape("[::1]"))}, glob("*"), glob("*"));
  EXPECT_TRUE(matches(v6, "http://[::1]:8080/x"));
  EXPECT_FALSE(matches(v6, "http://[::2]/"));
  const UrlPattern none(glob("*"), {}, glob("*"), glob("*"));
  EXPECT_FALSE(matches(none, "https://a.test/"));
}

}  // namespace
