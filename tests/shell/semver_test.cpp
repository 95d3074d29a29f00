/*
 * Checks the version parser from both sides: accepted texts are compared field by field and must
 * print back unchanged, while each malformed text must give an error whose message quotes it.
 */
#include <gtest/gtest.h>

#include "shell/semver.h"

namespace {

TEST(SemVer, ParsesValidVersions) {
  struct Case {
    const char* text;
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
  };
  // The last row is 2^64 - 1, the largest value a field holds; the list below rejects the number
  // one higher. Only the first hyphen opens the pre-release, so "rc-1" stays one identifier. Build
  // "05" keeps its leading zero, which a numeric pre-release such as "1.2.3-01" may not have.
  const Case cases[] = {
      {"0.1.0", 0, 1, 0, {}, {}},
      {"1.2.3-alpha.1+build.05", 1, 2, 3, {"alpha", "1"}, {"build", "05"}},
      {"10.20.30-rc-1", 10, 20, 30, {"rc-1"}, {}},
      {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    auto v = shell::SemVer::parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().message;
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    EXPECT_EQ(v->pre, c.pre) << c.text;
    EXPECT_EQ(v->build, c.build) << c.text;
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(SemVer, RejectsInvalidVersions) {
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3+",
                           "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "v1.2.3",
                           "18446744073709551616.0.0", "-1.2.3", "1.2.-3"}) {
    auto v = shell::SemVer::parse(text);
    EXPECT_FALSE(v) << '"' << text << "\" parsed";
    if (!v) {
      EXPECT_NE(v.error().message.find(text), std::string::npos);
    }
  }
}

}  // namespace
