#include "shell/acl/glob.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "glob_reference.h"

namespace {

using shell::acl::Glob;

Glob glob(std::string_view p) {
  auto g = Glob::compile(p);
  EXPECT_TRUE(g) << p << ": " << (g ? "" : g.error().message);
  return std::move(g).value();
}

struct MatchCase {
  std::string_view pattern, text;
  bool match;
};

TEST(Glob, MatchesWholeTextByteForByte) {
  const MatchCase cases[] = {
      {"", "", true},
      {"", "a", false},
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "mainx", false},
      {"main", "xmain", false},
      {"main", "mai", false},
      // Stars: any run, slashes included, anchored at both ends.
      {"*", "", true},
      {"*", "a/b/c", true},
      {"**", "abc", true},
      {"https://*", "https://x/y?z#f", true},
      {"https://*", "http://x", false},
      {"https://*", "xhttps://", false},
      {"a*b", "ab", true},
      {"a*b", "a/x/b", true},
      {"a*b", "axxbx", false},
      {"*.txt", "a.b.txt", true},
      {"*.txt", "a.txt.gz", false},
      {"*a", "bbba", true},
      {"a*", "a", true},
      {"a*", "ba", false},
      {"*ab*ab", "xabab", true},
      {"*ab*ab", "xaabxab", true},
      {"*ab*ab", "xabxa", false},
      {"a*b*c", "acbc", true},
      {"a*b*c", "acb", false},
      // Question marks: exactly one byte.
      {"?", "", false},
      {"?", "a", true},
      {"?", "ab", false},
      {"a?c", "a/c", true},
      {"*?", "", false},
      {"*?*", "x", true},
      {"?", "\xc3\xa9", false},  // two bytes
      // Sets.
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[abc]", "", false},
      {"[a-z]x", "qx", true},
      {"[a-z]", "A", false},
      {"[0-9a-f][0-9a-f]", "7e", true},
      {"[!a]", "a", false},
      {"[!a]", "b", true},
      {"[!a-c]", "b", false},
      {"[!a-c]", "d", true},
      {"[]a]", "]", true},
      {"[]a]", "a", true},
      {"[!]]", "]", false},
      {"[!]]", "x", true},
      {"[a-]", "-", true},
      {"[-a]", "-", true},
      {"[a-]", "b", false},
      {"[*]", "*", true},
      {"[*]", "x", false},
      {"[?]", "?", true},
      {"[[]", "[", true},
      {"a]", "a]", true},
      {"[\x80-\xff][\x80-\xff]", "\xc3\xa9", true},
      {"*[0-9]", "window-12", true},
      {"*[0-9]", "window-x", false},
      {"\\*", "\\x", true},  // no escape character: a backslash is itself
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(glob(c.pattern).matches(c.text), c.match)
        << "\"" << c.pattern << "\" against \"" << c.text << "\"";
  }
}

TEST(Glob, UnclosedSetsAndReversedRangesDoNotCompile) {
  for (std::string_view p : {"[", "[abc", "a[!", "[]", "[!]", "x*[a-", "[z-a]", "[9-0]"}) {
    auto g = Glob::compile(p);
    ASSERT_FALSE(g) << p;
    EXPECT_NE(g.error().message.find(std::string(p)), std::string::npos) << g.error().message;
  }
}

TEST(Glob, EscapedTextMatchesOnlyItself) {
  const std::string_view texts[] = {"plain", "a*b", "?", "[x]", "[!a-z]", "*", "host.test"};
  for (std::string_view t : texts) {
    const Glob g = glob(Glob::escape(t));
    EXPECT_TRUE(g.matches(t)) << t;
    for (std::string_view other : texts) {
      if (other == t) continue;
      EXPECT_FALSE(g.matches(other)) << Glob::escape(t) << " against " << other;
    }
  }
  EXPECT_FALSE(glob(Glob::escape("a?")).matches("ab"));
  EXPECT_FALSE(glob(Glob::escape("a*")).matches("abc"));
}

TEST(Glob, PathologicalStarPatternsFinish) {
  // Exponential with naive backtracking; linear-ish here.
  const std::string as(200000, 'a');
  EXPECT_FALSE(glob("a*a*a*a*a*a*a*a*a*a*a*b").matches(as));
  EXPECT_TRUE(glob("a*a*a*a*a*a*a*a*a*a*a*b").matches(as + "b"));
  EXPECT_FALSE(glob("*a*a*a*a*a*a*?b").matches(as));
  EXPECT_TRUE(glob("*a*a*a*a*a*a*?").matches(as));
}

// Short patterns over the metacharacters and a tiny alphabet reach every
// corner of the grammar; texts over the same bytes make them match often.
TEST(Glob, AgreesWithAReferenceMatcher) {
  std::mt19937 rng(20261231);
  const std::string_view pattern_bytes = "ab*?[]!-";
  const std::string_view text_bytes = "ab]-!";
  const auto draw = [&](std::string_view alphabet, std::size_t max) {
    std::string s(rng() % (max + 1), ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
  int compiled = 0, matched = 0;
  for (int round = 0; round < 50000; ++round) {
    const std::string p = draw(pattern_bytes, 9);
    const std::string t = draw(text_bytes, 10);
    const std::optional<bool> want = acl_test::ReferenceGlob::matches(p, t);
    auto g = Glob::compile(p);
    ASSERT_EQ(g.ok(), want.has_value()) << "\"" << p << "\"";
    if (!g) continue;
    ++compiled;
    matched += *want;
    ASSERT_EQ(g->matches(t), *want) << "\"" << p << "\" against \"" << t << "\"";
  }
  // The draw must exercise both outcomes, or the comparison says little.
  EXPECT_GT(compiled, 10000);
  EXPECT_GT(matched, 1000);
}

}  // namespace
