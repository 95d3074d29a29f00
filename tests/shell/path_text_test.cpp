#include "shell/commands_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using shell::path_text::Style;
namespace pt = shell::path_text;

// Each rule on the forms that tell the two platforms apart, checked for
// both styles on every platform.
TEST(PathText, ComponentsByStyle) {
  struct Case {
    Style style;
    const char* path;
    const char* name;
    const char* parent;  // nullptr: none
    const char* extension;
    bool absolute;
  };
  const auto P = Style::posix, W = Style::windows;
  const Case cases[] = {
      {P, "", "", nullptr, "", false},
      {W, "", "", nullptr, "", false},
      {P, "a/b/c.tar.gz", "c.tar.gz", "a/b", ".gz", false},
      {W, "a\\b/c.tar.gz", "c.tar.gz", "a\\b", ".gz", false},
      // Trailing separators: an empty last name; the parent drops only it.
      {P, "a/b//", "", "a/b", "", false},
      {W, "a\\b\\", "", "a\\b", "", false},
      {P, "a//b", "b", "a", "", false},
      // A root is its own parent and has no name.
      {P, "/", "", "/", "", true},
      {P, "//a", "a", "/", "", true},
      {W, "/", "", "/", "", false},
      {W, "C:\\", "", "C:\\", "", true},
      {W, "C:\\\\\\a", "a", "C:\\", "", true},
      // Drive-relative: a root name without a root directory.
      {W, "C:", "", "C:", "", false},
      {W, "C:a.txt", "a.txt", "C:", ".txt", false},
      {P, "C:a.txt", "C:a.txt", nullptr, ".txt", false},
      // Servers: "\\x" and "//x" name one; a mixed pair is a root directory.
      {W, "\\\\srv", "", "\\\\srv", "", false},
      {W, "//srv/share/f", "f", "//srv/share", "", true},
      {W, "\\\\srv\\", "", "\\\\srv\\", "", true},
      {W, "\\/srv", "srv", "\\", "", false},
      {W, "\\\\\\srv", "srv", "\\", "", false},
      {P, "\\\\srv\\f", "\\\\srv\\f", nullptr, "", false},
      // Dots.
      {P, ".", ".", nullptr, "", false},
      {P, "a/..", "..", "a", "", false},
      {P, ".profile", ".profile", nullptr, "", false},
      {P, "a.", "a.", nullptr, ".", false},
      {P, "..x", "..x", nullptr, ".x", false},
      // Non-ASCII: a character of the Basic Multilingual Plane may be a
      // drive's letter; one beyond it (two UTF-16 units) may not.
      {W, "\xC3\xA9:x.\xC3\xA9", "x.\xC3\xA9", "\xC3\xA9:", ".\xC3\xA9", false},
      {W, "\xE2\x82\xAC:\\", "", "\xE2\x82\xAC:\\", "", true},
      {W, "\xF0\x9D\x84\x9E:x", "\xF0\x9D\x84\x9E:x", nullptr, "", false},
      {P, "/d\xC3\xA9j\xC3\xA0/\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt",
       "/d\xC3\xA9j\xC3\xA0", ".txt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.style == W ? "windows " : "posix ") + c.path);
    EXPECT_EQ(pt::file_name(c.path, c.style), c.name);
    auto parent = pt::parent(c.path, c.style);
    if (c.parent) {
      EXPECT_EQ(parent, std::optional<std::string_view>(c.parent));
    } else {
      EXPECT_EQ(parent, std::nullopt);
    }
    EXPECT_EQ(pt::extension(c.path, c.style), c.extension);
    EXPECT_EQ(pt::is_absolute(c.path, c.style), c.absolute);
  }
}

TEST(PathText, JoinAndNormalByStyle) {
  struct Case {
    Style style;
    const char* base;
    const char* more;
    const char* joined;
    const char* normal;  // of the joined path
  };
  const auto P = Style::posix, W = Style::windows;
  const Case cases[] = {
      {P, "", "", "", ""},
      {W, "", "", "", ""},
      {P, "", "a", "a", "a"},
      {P, "a", "", "a/", "a/"},
      {P, "a/b", "../c", "a/b/../c", "a/c"},
      {W, "a/b", "../c", "a/b\\../c", "a\\c"},
      {P, "a", "/b", "/b", "/b"},
      {W, "a", "/b", "/b", "\\b"},
      {P, "./a/./b/.", "", "./a/./b/./", "a/b/"},
      // Separators alone are one root directory, kept as written.
      {P, "//", "", "//", "//"},
      {W, "//", "", "//", "\\\\"},
      // ".." at a root stays at the root; with no root it is kept.
      {P, "/", "../../a", "/../../a", "/a"},
      {W, "C:\\", "..\\..", "C:\\..\\..", "C:\\"},
      {W, "C:", "..", "C:..", "C:.."},
      {P, "..", "../a/../..", "../../a/../..", "../../.."},
      {P, "a/..", "", "a/../", "."},
      {P, "a", "../../", "a/../../", ".."},
      // Drive-relative and rooted parts on Windows keep or replace the drive.
      {W, "C:a", "b", "C:a\\b", "C:a\\b"},
      {W, "C:a", "\\b", "C:\\b", "C:\\b"},
      {W, "C:a", "D:b", "D:b", "D:b"},
      {W, "C:a", "C:b", "C:a\\b", "C:a\\b"},
      {W, "C:a", "c:b", "c:b", "c:b"},
      {W, "C:", "b", "C:b", "C:b"},
      {W, "C:\\a", "D:\\b", "D:\\b", "D:\\b"},
      // Servers.
      {W, "//srv/share", "../x", "//srv/share\\../x", "\\\\srv\\x"},
      {W, "//srv/", "..", "//srv/..", "\\\\srv\\"},
      {W, "\\\\srv\\a", "\\b", "\\\\srv\\b", "\\\\srv\\b"},
      // A name that looks like a drive is one only at the start.
      {W, ".", "C:x/..", "C:x/..", "C:"},
      {W, "x", "y:z", "y:z", "y:z"},
      {P, "x", "y:z", "x/y:z", "x/y:z"},
      // Non-ASCII names pass through unchanged.
      {P, "/d\xC3\xA9j\xC3\xA0", "./\xE2\x82\xAC", "/d\xC3\xA9j\xC3\xA0/./\xE2\x82\xAC",
       "/d\xC3\xA9j\xC3\xA0/\xE2\x82\xAC"},
      {W, "\xC3\xA9:", "\xF0\x9D\x84\x9E", "\xC3\xA9:\xF0\x9D\x84\x9E",
       "\xC3\xA9:\xF0\x9D\x84\x9E"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.style == W ? "windows " : "posix ") + c.base + " + " + c.more);
    EXPECT_EQ(pt::join(c.base, c.more, c.style), c.joined);
    EXPECT_EQ(pt::normal(c.joined, c.style), c.normal);
  }
}

std::string text_of(const fs::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

fs::path path_of(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// Paths made of pieces in every order up to three, for comparing with the
// standard library's path type: the rules were that type's until its cost in
// the Windows executable made them ours.
std::vector<std::string> corpus(std::size_t depth) {
  const char* pieces[] = {"a",
                          "b.txt",
                          ".",
                          "..",
                          "/",
                          "\\",
                          "//",
                          "C:",
                          "c:",
                          "srv",
                          ".x",
                          "x.",
                          ":",
                          " ",
                          "\xC3\xA9",
                          "\xC3\xA9:",
                          "\xF0\x9D\x84\x9E",
                          "\xF0\x9D\x84\x9E:"};
  std::vector<std::string> out{""}, level{""};
  for (std::size_t d = 0; d < depth; ++d) {
    std::vector<std::string> next;
    for (const auto& s : level)
      for (const char* p : pieces) next.push_back(s + p);
    out.insert(out.end(), next.begin(), next.end());
    level = std::move(next);
  }
  return out;
}

// MinGW's standard library reads "\\server\share" as a root directory and
// two names, so that normalising it loses the server and making it absolute
// puts it on the current drive. Ours reads a server name, as Windows does
// (the tables above); those paths are left out of the comparison.
bool names_a_server(std::string_view s) {
  const auto sep = [](char c) { return c == '/' || c == '\\'; };
  return pt::native_style() == Style::windows && s.size() > 2 && s[0] == s[1] && sep(s[0]) &&
         !sep(s[2]);
}

TEST(PathText, AgreesWithTheStandardPathTypeOnThisPlatform) {
  const Style style = pt::native_style();
  for (const auto& s : corpus(3)) {
    if (names_a_server(s)) continue;
    SCOPED_TRACE(s);
    const fs::path p = path_of(s);
    ASSERT_EQ(pt::file_name(s, style), text_of(p.filename()));
    ASSERT_EQ(pt::parent(s, style).has_value(), p.has_parent_path());
    if (p.has_parent_path()) {
      ASSERT_EQ(*pt::parent(s, style), text_of(p.parent_path()));
    }
    ASSERT_EQ(pt::extension(s, style), text_of(p.extension()));
    ASSERT_EQ(pt::is_absolute(s, style), p.is_absolute());
    ASSERT_EQ(pt::normal(s, style), text_of(p.lexically_normal()));
  }
  const auto operands = corpus(2);
  for (const auto& a : operands)
    for (const auto& b : operands) {
      if (names_a_server(a) || names_a_server(b)) continue;
      SCOPED_TRACE(a + " + " + b);
      ASSERT_EQ(pt::join(a, b, style), text_of(path_of(a) / path_of(b)));
    }
}

// Against the working folder (and on Windows the drive's root and its
// working folder), as the system makes a path absolute.
TEST(PathText, AbsoluteAgreesWithTheStandardLibrary) {
  for (const auto& s : corpus(2)) {
    if (names_a_server(s)) continue;
    SCOPED_TRACE(s);
    std::error_code ec;
    const fs::path expected = fs::absolute(path_of(s), ec);
    const auto got = pt::absolute(s);
    ASSERT_EQ(got.ok(), !ec) << (got ? *got : got.error().message);
    if (ec) {
      EXPECT_EQ(got.error().message, ec.message());
    } else {
      EXPECT_EQ(*got, text_of(expected.lexically_normal()));
    }
  }
}

}  // namespace
