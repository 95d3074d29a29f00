// The accessors the shell relies on, the error reasons, byte-level input
// handling and big inputs.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/url/internal.h"
#include "shell/url/url.h"

namespace {

using shell::url::Url;

void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  const int n = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  out.push_back(static_cast<char>((0xF00 >> n) | (c >> (6 * (n - 1)))));
  for (int k = n - 2; k >= 0; --k) out.push_back(static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F)));
}

struct AccessorCase {
  const char* input;
  const char* scheme;
  std::optional<std::string_view> host;
  std::optional<std::uint16_t> port;
  const char* path;
  const char* origin;
};

TEST(UrlAccessors, Table) {
  const AccessorCase cases[] = {
      {"HTTP://Example.COM/", "http", "example.com", std::nullopt, "/", "http://example.com"},
      {"https://B\xC3\x9C"
       "CHER.example:443/a",
       "https", "xn--bcher-kva.example", std::nullopt, "/a", "https://xn--bcher-kva.example"},
      {"https://xn--BCHER-KVA.Example/", "https", "xn--bcher-kva.example", std::nullopt, "/",
       "https://xn--bcher-kva.example"},
      {"http://a.example:80/", "http", "a.example", std::nullopt, "/", "http://a.example"},
      {"http://a.example:0080/", "http", "a.example", std::nullopt, "/", "http://a.example"},
      {"http://a.example:443/", "http", "a.example", 443, "/", "http://a.example:443"},
      {"https://a.example:8443/x?y#z", "https", "a.example", 8443, "/x", "https://a.example:8443"},
      {"ws://a.example:80/", "ws", "a.example", std::nullopt, "/", "ws://a.example"},
      {"wss://a.example:443/", "wss", "a.example", std::nullopt, "/", "wss://a.example"},
      {"ftp://a.example:21/", "ftp", "a.example", std::nullopt, "/", "ftp://a.example"},
      {"http://0x7F.1/", "http", "127.0.0.1", std::nullopt, "/", "http://127.0.0.1"},
      {"http://[0:0::1]:8080/", "http", "[::1]", 8080, "/", "http://[::1]:8080"},
      {"Foo://EXAMPLE:80/", "foo", "EXAMPLE", 80, "/", "null"},
      {"data:text/plain,Hi", "data", std::nullopt, std::nullopt, "text/plain,Hi", "null"},
      {"blob:https://a.example:8443/uuid", "blob", std::nullopt, std::nullopt,
       "https://a.example:8443/uuid", "https://a.example:8443"},
      {"blob:data:text/plain,x", "blob", std::nullopt, std::nullopt, "data:text/plain,x", "null"},
      {"file:///C:/dir/../x", "file", "", std::nullopt, "/C:/x", "null"},
      {"file://LOCALHOST/etc", "file", "", std::nullopt, "/etc", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto r = Url::parse(c.input);
    ASSERT_TRUE(r.ok()) << r.error().name();
    EXPECT_EQ(r->scheme(), c.scheme);
    EXPECT_EQ(r->host(), c.host);
    EXPECT_EQ(r->port(), c.port);
    EXPECT_EQ(r->path(), c.path);
    EXPECT_EQ(r->origin().serialize(), c.origin);
  }
}

TEST(UrlAccessors, QueryFragmentAndSerialization) {
  const auto with = Url::parse("https://u:p@a.example/p?#");
  ASSERT_TRUE(with.ok());
  EXPECT_EQ(with->username(), "u");
  EXPECT_EQ(with->password(), "p");
  EXPECT_EQ(with->query(), "");
  EXPECT_EQ(with->fragment(), "");
  EXPECT_EQ(with->serialize(true), "https://u:p@a.example/p?");
  EXPECT_EQ(with->serialize(false), with->href());

  const auto without = Url::parse("https://a.example/p");
  ASSERT_TRUE(without.ok());
  EXPECT_EQ(without->query(), std::nullopt);
  EXPECT_EQ(without->fragment(), std::nullopt);
  EXPECT_FALSE(without->has_opaque_path());

  const auto opaque = Url::parse("mailto:someone@a.example?subject=x#f");
  ASSERT_TRUE(opaque.ok());
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_EQ(opaque->path(), "someone@a.example");
  EXPECT_EQ(opaque->query(), "subject=x");
  EXPECT_EQ(opaque->serialize(true), "mailto:someone@a.example?subject=x");
}

TEST(UrlErrors, ReasonNames) {
  const struct {
    const char* input;
    const char* reason;
  } cases[] = {
      {"no-scheme", "missing-scheme-non-relative-URL"},
      {"http://", "host-missing"},
      {"http://user@/", "host-missing"},
      {"foo://a b/", "host-invalid-code-point"},
      {"http://a b/", "domain-invalid-code-point"},
      {"http://a%25b/", "domain-invalid-code-point"},
      {"https://xn--a.\xC3\x9F/", "domain-to-ASCII"},
      {"http://1.2.3.4.5/", "IPv4-too-many-parts"},
      {"http://1.2.x.4/", "IPv4-non-numeric-part"},
      {"http://1.256.3.4/", "IPv4-out-of-range-part"},
      {"http://4294967296/", "IPv4-out-of-range-part"},
      {"http://[::1/", "IPv6-unclosed"},
      {"http://[:1]/", "IPv6-invalid-compression"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "IPv6-too-many-pieces"},
      {"http://[1::2::3]/", "IPv6-multiple-compression"},
      {"http://[1:2:3:4:5:6:7:g]/", "IPv6-invalid-code-point"},
      {"http://[1:2:3]/", "IPv6-too-few-pieces"},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]/", "IPv4-in-IPv6-too-many-pieces"},
      {"http://[::1.2.x.4]/", "IPv4-in-IPv6-invalid-code-point"},
      {"http://[::1.2.300.4]/", "IPv4-in-IPv6-out-of-range-part"},
      {"http://[::1.2.3]/", "IPv4-in-IPv6-too-few-parts"},
      {"http://a:65536/", "port-out-of-range"},
      {"http://a:99999999999999999999/", "port-out-of-range"},
      {"http://a:8o/", "port-invalid"},
  };
  for (const auto& c : cases) {
    const auto r = Url::parse(c.input);
    ASSERT_FALSE(r.ok()) << c.input << " parsed as " << r->href();
    EXPECT_EQ(r.error().name(), c.reason) << c.input;
  }
}

TEST(UrlInput, Utf8DecodedWithReplacement) {
  const struct {
    const char* input;
    const char* path;
  } cases[] = {
      {"http://a/\xFF", "/%EF%BF%BD"},
      {"http://a/\xE2\x82", "/%EF%BF%BD"},  // truncated sequence: one U+FFFD
      {"http://a/\xE2\x82x", "/%EF%BF%BDx"},
      {"http://a/\xF0\x80", "/%EF%BF%BD%EF%BF%BD"},  // overlong lead: the next byte starts anew
      {"http://a/\xED\xA0\x80", "/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // surrogate
      {"http://a/\xC3\xA9", "/%C3%A9"},
      {"http://a/\t\n\rb c", "/b%20c"},
  };
  for (const auto& c : cases) {
    const auto r = Url::parse(c.input);
    ASSERT_TRUE(r.ok()) << c.input;
    EXPECT_EQ(r->path(), c.path);
  }
  // Invalid UTF-8 in a host decodes to U+FFFD, which IDNA rejects.
  EXPECT_FALSE(Url::parse("http://a\xFF"
                          "b/")
                   .ok());
  EXPECT_FALSE(Url::parse("http://a%FFb/").ok());
}

TEST(UrlDomainToAscii, Settings) {
  using shell::url::domain_to_ascii;
  const std::string long_label(64, 'a');
  const std::string over63 = std::string(70, 'A') + "\xC3\xBC";
  std::string hyphens;
  for (int i = 0; i < 20; ++i) hyphens += "ab1-";
  hyphens += "\xC3\x9F";
  const struct {
    const char* input;
    bool strict;
    std::optional<std::string> want;
  } cases[] = {
      {"EXAMPLE.com", false, "example.com"},
      {"B\xC3\xBC"
       "cher.de",
       false, "xn--bcher-kva.de"},
      {"fa\xC3\x9F.de", false, "xn--fa-hia.de"},  // non-transitional: U+00DF stays
      {"a_b.example", false, "a_b.example"},
      {"a_b.example", true, std::nullopt},  // STD3 rules only when strict
      {"-lead.example", false, "-lead.example"},
      {long_label.c_str(), false, long_label},
      {long_label.c_str(), true, std::nullopt},  // DNS length only when strict
      // Labels past 63 octets only fail when strict.
      {over63.c_str(), false,
       "xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-tih"},
      {over63.c_str(), true, std::nullopt},
      {hyphens.c_str(), false,
       "xn--ab1-ab1-ab1-ab1-ab1-ab1-ab1-ab1-ab1-ab1-ab1-ab1-ab1-ab1-ab1-ab1-ab1-ab1-ab1-ab1--fmg"},
      {"xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-tih", false,
       "xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-tih"},
      {"xn--zca", false, "xn--zca"},
      // CheckJoiners: U+200D stays after a virama and fails elsewhere.
      {"\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7", false, "xn--11b2ezcw70k"},
      {"a\xE2\x80\x8D"
       "b",
       false, std::nullopt},
      // U+00AD maps to nothing, which leaves an A-label to be checked as one.
      {"x\xC2\xAD"
       "n--zca",
       false, "xn--zca"},
      {"x\xC2\xAD"
       "n--a",
       false, std::nullopt},
      // An ASCII domain stays as it is, A-labels included; next to a label
      // that needs the conversion they are checked.
      {"xn--a", false, "xn--a"},
      {"XN--ZCA.example", false, "xn--zca.example"},
      {"xn--zca.\xC3\x9F", false, "xn--zca.xn--zca"},
      {"xn--a.\xC3\x9F", false, std::nullopt},
      {"xn--ascii-.\xC3\x9F", false, std::nullopt},        // decodes to ASCII only
      {"xn--xn---3ra.\xC3\x9F", false, std::nullopt},      // decodes to "xn--\u00FC"
      {"xn--A-SFA.\xC3\x9F", false, "xn--a-sfa.xn--zca"},  // mapped to lower case first
      {"xn--\xC3\xBC", false, std::nullopt},               // an A-label with non-ASCII
      // Punycode that overflows 32 bits is a failure, not a wrap.
      {"xn--99999999999999999a.\xC3\x9F", false, std::nullopt},
      // NFC: marks reordered by combining class, then composed; Hangul
      // jamo composed; an A-label must already be in NFC.
      {"a\xCC\x80\xCC\xA3", false, "xn--ksa952l"},
      {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", false, "xn--p39a"},
      {"xn--a-ecp", false, "xn--a-ecp"},            // ASCII: passes through
      {"xn--a-ecp.\xC3\x9F", false, std::nullopt},  // "a\u0308" is not NFC
      // A mark cannot start a label.
      {"\xCC\x88"
       "a",
       false, std::nullopt},
      // CheckJoiners: U+200C between joining letters, transparent ones
      // between them skipped; not after a letter that does not join.
      {"\xD8\xA8\xE2\x80\x8C\xD8\xA8", false, "xn--ngba799q"},
      {"\xD8\xA8\xD9\x8E\xE2\x80\x8C\xD8\xA8", false, "xn--ngba7iz95i"},
      {"a\xE2\x80\x8C\xD8\xA8", false, std::nullopt},
      {"\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8C\xE0\xA4\xB7", false, "xn--11b2ezcs70k"},
      // CheckBidi (RFC 5893) over the whole domain once a label is
      // right-to-left.
      {"\xD7\x90\xD7\x91", false, "xn--4dbc"},
      {"\xD7\x90"
       "1",
       false, "xn--1-zhc"},
      {"\xD7\x90"
       "a",
       false, std::nullopt},  // L in a right-to-left label
      {"a.\xD7\x90", false, "a.xn--4db"},
      {"1a.\xD7\x90", false, std::nullopt},  // starts with a digit
      {"\xD7\x90"
       "1\xD9\xA1",
       false, std::nullopt},  // European and Arabic digits
      {"a\xCC\x88.\xD7\x90", false, "xn--4ca.xn--4db"},
      // Unicode 17 characters map and convert; a mark added in 17, whose
      // combining class the data lack, is refused.
      {"\xF0\xB2\xA4\xB1", false, "xn--982o"},
      {"a\xE1\xAB\x8F", false, std::nullopt},      // U+1ACF
      {"\xE1\xBA\x9E.com", false, "xn--zca.com"},  // U+1E9E maps to U+00DF
      {"\xC2\xAD", false, std::nullopt},           // maps to nothing: empty result
      // Noncharacters fail in every mode; their neighbours convert.
      {"a\xEF\xB7\x90", false, std::nullopt},      // U+FDD0
      {"a\xEF\xB7\xAF", false, std::nullopt},      // U+FDEF
      {"a\xEF\xBF\xBE", false, std::nullopt},      // U+FFFE
      {"a\xF0\x9F\xBF\xBF", false, std::nullopt},  // U+1FFFF
      {"a\xF4\x8F\xBF\xBE", false, std::nullopt},  // U+10FFFE
      {"\xEF\xB7\x87", false, "xn--rgb5cn"},       // U+FDC7
      {"a\xEF\xBF\xA0", false, "xn--a-8ba"},       // U+FFE0
      {"\xEF\xBF\xAE", false, "xn--11h"},          // U+FFEE
      {"", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = domain_to_ascii(c.input, c.strict);
    if (c.want) {
      ASSERT_TRUE(r.ok()) << c.input;
      EXPECT_EQ(*r, *c.want) << c.input;
    } else {
      EXPECT_FALSE(r.ok()) << c.input << " gave " << *r;
      if (!r.ok()) {
        EXPECT_EQ(r.error().name(), "domain-to-ASCII");
      }
    }
  }
}

// Asking again, in another order and with the other strictness in between,
// gives the first answers; different labels keep different answers.
TEST(UrlDomainToAscii, RepeatedLabels) {
  using shell::url::domain_to_ascii;
  const std::string over63 = std::string(70, 'a') + "\xC3\xBC";
  std::vector<std::pair<std::string, bool>> asks;
  for (int i = 0; i < 48; ++i)
    asks.emplace_back("b\xC3\xBC" + std::to_string(i) + ".example", false);
  asks.emplace_back(over63, false);
  asks.emplace_back(over63, true);
  asks.emplace_back("xn--zca", false);
  asks.emplace_back("xn--a.\xC3\x9F", false);
  std::vector<std::optional<std::string>> first;
  for (const auto& [label, strict] : asks) {
    const auto r = domain_to_ascii(label, strict);
    first.push_back(r.ok() ? std::optional<std::string>(*r) : std::nullopt);
  }
  const std::set<std::optional<std::string>> distinct(first.begin(), first.begin() + 48);
  EXPECT_EQ(distinct.size(), 48u);
  EXPECT_TRUE(first[48].has_value());
  EXPECT_FALSE(first[49].has_value());  // past 63 octets only when not strict
  EXPECT_EQ(first[50], "xn--zca");
  EXPECT_FALSE(first[51].has_value());
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t k = asks.size(); k-- > 0;) {
      const auto r = domain_to_ascii(asks[k].first, asks[k].second);
      SCOPED_TRACE(asks[k].first);
      EXPECT_EQ(r.ok() ? std::optional<std::string>(*r) : std::nullopt, first[k]);
    }
  }
}

TEST(UrlBase, RelativeResolution) {
  const auto base = Url::parse("https://u@a.example:8443/d/e/f?q#h");
  ASSERT_TRUE(base.ok());
  const struct {
    const char* input;
    const char* href;
  } cases[] = {
      {"g", "https://u@a.example:8443/d/e/g"},
      {"../../../g", "https://u@a.example:8443/g"},
      {"./%2e/g", "https://u@a.example:8443/d/e/g"},
      {"?x", "https://u@a.example:8443/d/e/f?x"},
      {"#y", "https://u@a.example:8443/d/e/f?q#y"},
      {"", "https://u@a.example:8443/d/e/f?q"},
      {"//b.example/g", "https://b.example/g"},
      {"\\g", "https://u@a.example:8443/g"},
      {"http:g", "http://g/"},
  };
  for (const auto& c : cases) {
    const auto r = Url::parse(c.input, &*base);
    ASSERT_TRUE(r.ok()) << c.input;
    EXPECT_EQ(r->href(), c.href) << c.input;
  }
}

// Multi-megabyte inputs of every shape the parser loops over; they must
// simply come out right.
TEST(UrlInput, BigInputs) {
  constexpr std::size_t kBig = 4 << 20;
  std::string segments = "http://a.example/";
  while (segments.size() < kBig) segments += "seg/";
  auto r = Url::parse(segments);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->path().size(), segments.size() - 16);

  std::string dots = "http://a.example/x";
  while (dots.size() < kBig) dots += "/y/..";
  r = Url::parse(dots);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->path(), "/x/");

  std::string query = "https://a.example/?";
  while (query.size() < kBig) query += "k=v w&";
  r = Url::parse(query);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->query()->size(), (query.size() - 19) / 6 * 8);

  std::string labels = "http://";
  while (labels.size() < kBig) labels += "Ab.";
  r = Url::parse(labels + "x/");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->host()->size(), labels.size() - 7 + 1);

  std::string idn = "http://";
  for (int i = 0; i < 20000; ++i)
    idn +=
        "b\xC3\xBC"
        "cher.";
  r = Url::parse(idn + "x/");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->host()->substr(0, 17), "xn--bcher-kva.xn-");

  const std::string tabs = "http://a.example/" + std::string(kBig, '\t') + "x";
  r = Url::parse(tabs);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->path(), "/x");

  EXPECT_FALSE(Url::parse("http://[" + std::string(kBig, ':') + "]/").ok());
  EXPECT_FALSE(Url::parse("http://a:" + std::string(kBig, '9')).ok());
  EXPECT_FALSE(Url::parse("http://" + std::string(kBig, '@')).ok());
  EXPECT_FALSE(Url::parse(std::string(kBig, '\xFF')).ok());
}

// Hosts no resolver takes still get an answer: a label that needs Punycode
// converts up to 1,000 code points and fails past them, however its length
// came about; labels that need none have no limit.
TEST(UrlDomainToAscii, BigHosts) {
  using shell::url::domain_to_ascii;
  const std::string u_umlaut = "\xC3\xBC";
  std::string at_limit, over_limit;
  for (int i = 0; i < 1000; ++i) at_limit += u_umlaut;
  over_limit = at_limit + u_umlaut;
  EXPECT_TRUE(domain_to_ascii(at_limit).ok());
  EXPECT_FALSE(domain_to_ascii(over_limit).ok());
  // However the label's letters come: ASCII after the first non-ASCII count.
  EXPECT_FALSE(domain_to_ascii(u_umlaut + std::string(1000, 'a')).ok());
  EXPECT_TRUE(domain_to_ascii(u_umlaut + std::string(999, 'a')).ok());
  // U+FDFA maps to 18 code points: 60 of them are past the limit.
  std::string expands;
  for (int i = 0; i < 60; ++i) expands += "\xEF\xB7\xBA";
  EXPECT_FALSE(domain_to_ascii(expands).ok());
  EXPECT_FALSE(domain_to_ascii("xn--" + std::string(1001, 'a') + "." + u_umlaut).ok());
  // The limit is on code points: an A-label longer than 1,000 characters
  // whose label is within it converts to itself.
  const auto long_ace = domain_to_ascii(std::string(999, 'a') + u_umlaut);
  ASSERT_TRUE(long_ace.ok());
  EXPECT_GT(long_ace->size(), 1000u);
  const auto again = domain_to_ascii(*long_ace + "." + u_umlaut);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *long_ace + ".xn--tda");

  // A 1 MB label, of letters that map to ASCII and of ones that do not.
  std::string wide, plain;
  while (wide.size() < (1 << 20)) wide += "\xEF\xBC\xA1";  // U+FF21, to "a"
  const auto r = domain_to_ascii(wide + "." + u_umlaut);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size(), wide.size() / 3 + 1 + 7);
  while (plain.size() < (1 << 20)) plain += u_umlaut;
  EXPECT_FALSE(domain_to_ascii(plain).ok());

  // 10,000 labels, each converted.
  std::string many;
  for (int i = 0; i < 10000; ++i) many += (i == 0 ? "" : ".") + u_umlaut + std::to_string(i);
  const auto m = domain_to_ascii(many);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->substr(0, 14), "xn--0-dha.xn--");
}

// Every code point, alone and after a letter: an answer or a failure, and
// an answer converts to itself again. The answers' digest is the same on
// every platform (the test prints the one it got when it differs).
TEST(UrlDomainToAscii, EveryCodePoint) {
  constexpr std::uint64_t kDigest = 0x74E0620DBC9E225DULL;
  std::uint64_t digest = 0xCBF29CE484222325ULL;
  const auto fold = [&](std::string_view s) {
    for (const char c : s) digest = (digest ^ static_cast<unsigned char>(c)) * 0x100000001B3ULL;
    digest = (digest ^ 0xFF) * 0x100000001B3ULL;
  };
  std::string domain, once, twice;
  int converted = 0;
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    for (const bool after_letter : {false, true}) {
      domain.assign(after_letter ? "a" : "");
      append_utf8(c, domain);
      if (!shell::url::detail::uts46_to_ascii(domain, false, once)) {
        fold("-");
        continue;
      }
      ++converted;
      fold(once);
      ASSERT_TRUE(shell::url::detail::uts46_to_ascii(once, false, twice)) << once;
      ASSERT_EQ(twice, once) << static_cast<std::uint32_t>(c);
    }
  }
  // Unicode 17 has about 300,000 code points that convert.
  EXPECT_GT(converted, 250000) << converted;
  EXPECT_EQ(digest, kDigest) << std::hex << "0x" << digest;
}

// RFC 3492 decoding with 64-bit arithmetic, where an overflow of 32 bits is
// a comparison rather than a wrap: the 32-bit decoder must fail exactly
// where this one sees a value past 32 bits.
bool wide_punycode_decode(std::string_view in, std::u32string& out) {
  constexpr std::uint64_t kLimit = 0xFFFFFFFFULL;
  out.clear();
  std::size_t pos = 0;
  const std::size_t delim = in.rfind('-');
  if (delim != std::string_view::npos && delim > 0) {
    for (std::size_t k = 0; k < delim; ++k) {
      if (static_cast<unsigned char>(in[k]) >= 0x80) return false;
      out.push_back(static_cast<unsigned char>(in[k]));
    }
    pos = delim + 1;
  }
  const auto digit = [](char c) -> int {
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= '0' && c <= '9') return c - '0' + 26;
    return -1;
  };
  std::uint64_t n = 128, i = 0, bias = 72;
  while (pos < in.size()) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (std::uint64_t k = 36;; k += 36) {
      if (pos >= in.size()) return false;
      const int d = digit(in[pos++]);
      if (d < 0) return false;
      i += static_cast<std::uint64_t>(d) * w;
      if (i > kLimit) return false;
      const std::uint64_t t = k <= bias ? 1 : k >= bias + 26 ? 26 : k - bias;
      if (static_cast<std::uint64_t>(d) < t) break;
      w *= 36 - t;
      if (w > kLimit) return false;
    }
    const std::uint64_t len = out.size() + 1;
    std::uint64_t delta = old_i == 0 ? (i - old_i) / 700 : (i - old_i) / 2;
    delta += delta / len;
    std::uint64_t k = 0;
    for (; delta > 455; k += 36) delta /= 35;
    bias = k + 36 * delta / (delta + 38);
    n += i / len;
    if (n > kLimit) return false;
    i %= len;
    if (n < 0x80 || (n >= 0xD800 && n <= 0xDFFF) || n > 0x10FFFF) return false;
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  return true;
}

TEST(UrlPunycode, RfcSamplesAndOverflow) {
  namespace detail = shell::url::detail;
  // RFC 3492 section 7.1, (A) Arabic (Egyptian) and (L) "3<nen>B<gumi><kinpachi><sensei>".
  const struct {
    std::string_view encoded;
    std::u32string decoded;
  } samples[] = {
      {"egbpdaj6bu4bxfgehfvwxn",
       U"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628"
       U"\u064A\u061F"},
      {"3B-ww4c5e180e575a65lsy2b", U"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F"},
  };
  for (const auto& s : samples) {
    std::u32string decoded;
    ASSERT_TRUE(detail::punycode_decode(s.encoded, decoded)) << s.encoded;
    EXPECT_TRUE(decoded == s.decoded) << s.encoded;
    std::string encoded;
    ASSERT_TRUE(detail::punycode_encode(s.decoded, encoded));
    // The sample keeps the case of its basic code points.
    EXPECT_EQ(encoded, s.encoded);
  }
  // Past 32 bits in the position (a wrap would give U+6AFD2), in the
  // weight, and a basic code point that is not ASCII.
  for (const std::string_view bad : {"vw732061z", "99999999999", "\xC3\xA9-a"}) {
    std::u32string decoded;
    EXPECT_FALSE(detail::punycode_decode(bad, decoded)) << bad;
  }
  // Strings of digits that make every step's value large, against the wide
  // decoder; and what decodes encodes back.
  std::uint32_t seed = 1;
  const std::string_view alphabet = "9z8y0a-";
  int failed = 0, decoded_ok = 0;
  for (int round = 0; round < 200000; ++round) {
    std::string in;
    seed = seed * 1103515245U + 12345U;
    const std::size_t length = 1 + (seed >> 16) % 14;
    for (std::size_t k = 0; k < length; ++k) {
      seed = seed * 1103515245U + 12345U;
      in.push_back(alphabet[(seed >> 16) % alphabet.size()]);
    }
    std::u32string narrow, wide;
    const bool ok = detail::punycode_decode(in, narrow);
    ASSERT_EQ(ok, wide_punycode_decode(in, wide)) << in;
    if (!ok) {
      ++failed;
      continue;
    }
    ++decoded_ok;
    ASSERT_TRUE(narrow == wide) << in;
    std::string back;
    ASSERT_TRUE(detail::punycode_encode(narrow, back)) << in;
    std::u32string again;
    ASSERT_TRUE(detail::punycode_decode(back, again) && again == narrow) << in;
  }
  EXPECT_GT(failed, 1000);
  EXPECT_GT(decoded_ok, 1000);
}

}  // namespace
