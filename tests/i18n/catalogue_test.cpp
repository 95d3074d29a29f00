// The catalogue reader against what msgfmt writes (gettext's own reading of
// the .po, msgexec's, is the oracle) and against damaged files, and the
// language choice.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "shell/catalogue.h"
#include "shell/i18n.h"
#include "shell/platform/small_file.h"

namespace {

using shell::i18n::Catalogue;
using shell::i18n::Language;
using shell::i18n::Texts;

std::string read(const std::string& path) {
  auto bytes = shell::platform::read_small_file(path, 4 << 20);
  if (!bytes || !*bytes) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return **bytes;
}

TEST(Catalogue, ReadsEveryEntryMsgfmtWrote) {
  const auto& pairs = velmora::test::arabic_pairs();
  ASSERT_GT(pairs.size(), 30u);
  for (const char* file : {VELMORA_AR_MO, VELMORA_FIXTURES "/ar.big.mo"}) {
    SCOPED_TRACE(file);
    auto catalogue = Catalogue::parse(read(file));
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(catalogue->size(), pairs.size());
    for (const auto& [english, arabic] : pairs) {
      const char* found = catalogue->find(english);
      ASSERT_NE(found, nullptr) << english;
      EXPECT_EQ(std::string(found), arabic) << english;
    }
    EXPECT_EQ(catalogue->find("Not in the catalogue"), nullptr);
    EXPECT_EQ(catalogue->find(""), nullptr);
  }
}

// What the reader keeps of entries msgfmt writes but the program must not
// show: other printf conversions, contexts, plural forms, untranslated.
TEST(Catalogue, LeavesOutWhatCannotBeShownAsItStands) {
  auto catalogue = Catalogue::parse(read(VELMORA_FIXTURES "/edge.mo"));
  ASSERT_TRUE(catalogue);
  const struct {
    const char* english;
    const char* shown;  // nullptr: left out
  } cases[] = {
      {"Kept", "محفوظ"},
      {"100%% sure of %s", "متأكد 100%% من %s"},
      {"Matches: %u", nullptr},              // "%s%s%n" would read and write past its arguments
      {"Two in turn: %s then %d", nullptr},  // swapped without positions
      {"Open", nullptr},                     // only with its context
      {"file", nullptr},                     // a plural entry
      {"Left alone", nullptr},               // untranslated: not in the file
  };
  for (const auto& c : cases) {
    const char* found = catalogue->find(c.english);
    if (c.shown) {
      ASSERT_NE(found, nullptr) << c.english;
      EXPECT_STREQ(found, c.shown);
    } else {
      EXPECT_EQ(found, nullptr) << c.english;
    }
  }
}

std::uint32_t get32(const std::string& b, std::size_t at) {
  std::uint32_t w;
  std::memcpy(&w, b.data() + at, 4);
  return w;
}
void put32(std::string& b, std::size_t at, std::uint32_t w) {
  std::memcpy(b.data() + at, &w, 4);
}

// The table index of `english` in msgfmt's little-endian file.
std::uint32_t index_of(const std::string& b, std::string_view english) {
  const std::uint32_t count = get32(b, 8), originals = get32(b, 12);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t size = get32(b, originals + 8 * i), at = get32(b, originals + 8 * i + 4);
    if (std::string_view(b.data() + at, size) == english) return i;
  }
  ADD_FAILURE() << english << " is not in the file";
  return 0;
}

// A damaged or hostile file: refused whole, or the damaged entry left out,
// and either way the English is shown, never an empty text, and nothing is
// read outside the file (the sanitized build checks that).
TEST(Catalogue, DamagedFilesGiveEnglish) {
  const std::string good = read(VELMORA_AR_MO);
  ASSERT_GT(good.size(), 100u);
  const std::uint32_t translations = get32(good, 16);
  const std::uint32_t retry = index_of(good, "Try again");
  const std::size_t retry_entry = translations + 8 * retry;
  const std::uint32_t retry_at = get32(good, retry_entry + 4);
  const std::uint32_t retry_size = get32(good, retry_entry);
  using Damage = std::function<void(std::string&)>;
  const struct {
    const char* name;
    Damage damage;
    bool refused;  // else only "Try again" is left out
  } cases[] = {
      {"shorter than the header", [](std::string& b) { b.resize(20); }, true},
      {"cut inside the tables", [&](std::string& b) { b.resize(translations + 4); }, true},
      {"cut inside the last string", [](std::string& b) { b.resize(b.size() - 3); }, true},
      {"bad magic", [](std::string& b) { put32(b, 0, 0x12345678); }, true},
      {"a later major revision", [](std::string& b) { put32(b, 4, 2u << 16); }, true},
      {"a huge count", [](std::string& b) { put32(b, 8, 0x7fffffff); }, true},
      {"a count whose table size wraps", [](std::string& b) { put32(b, 8, 0x20000001); }, true},
      {"originals past the end", [](std::string& b) { put32(b, 12, std::uint32_t(b.size())); },
       true},
      {"translations past the end", [](std::string& b) { put32(b, 16, 0xfffffff0); }, true},
      {"a string's offset past the end",
       [&](std::string& b) { put32(b, retry_entry + 4, std::uint32_t(b.size()) + 100); }, true},
      {"a string's length to the end of memory",
       [&](std::string& b) { put32(b, retry_entry, 0xffffffff); }, true},
      {"a string without its NUL", [&](std::string& b) { b[retry_at + retry_size] = 'x'; }, true},
      {"originals out of order",
       [&](std::string& b) {
         // The first two keys' entries swapped.
         const std::uint32_t originals = get32(b, 12);
         std::string first = b.substr(originals, 8);
         b.replace(originals, 8, b.substr(originals + 8, 8));
         b.replace(originals + 8, 8, first);
       },
       true},
      {"a key twice",
       [&](std::string& b) {
         const std::uint32_t originals = get32(b, 12);
         b.replace(originals + 16, 8, b.substr(originals + 8, 8));
       },
       true},
      {"a header in another character set",
       [](std::string& b) {
         const std::size_t at = b.find("charset=UTF-8");
         ASSERT_NE(at, std::string::npos);
         b.replace(at, 13, "charset=CP720");
       },
       true},
      {"larger than the limit", [](std::string& b) { b.resize(Catalogue::kMaxBytes + 1, '\0'); },
       true},
      {"an empty translation",
       [&](std::string& b) {
         put32(b, retry_entry, 0);
         put32(b, retry_entry + 4, retry_at + retry_size);  // its NUL
       },
       false},
      {"a translation that is not UTF-8", [&](std::string& b) { b[retry_at] = '\xff'; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    c.damage(bytes);
    auto catalogue = Catalogue::parse(bytes);
    EXPECT_EQ(!catalogue, c.refused);
    if (catalogue) {
      EXPECT_EQ(catalogue->find("Try again"), nullptr);
      EXPECT_NE(catalogue->find("Close"), nullptr);
    }
    const Texts texts(Language::arabic, bytes);
    EXPECT_STREQ(texts.tr("Try again"), "Try again");
    EXPECT_EQ(texts.language(), c.refused ? Language::english : Language::arabic);
  }
}

TEST(Catalogue, SameConversions) {
  const struct {
    const char* english;
    const char* translation;
    bool same;
  } cases[] = {
      {"Matches: %u", "عدد النتائج: %u", true},
      {"Matches: %u", "%s", false},
      {"%s and %s", "%s", false},
      {"%s then %d", "%d then %s", false},
      {"100%% done", "تمّ 100%%", true},
      {"100%% done", "%s", false},
      {"%5.2f", "%5.2f", true},
      {"%5.2f", "%f", false},
      {"%ld", "%d", false},
      {"no conversion", "بلا تحويل", true},
      {"ends in %", "ينتهي بـ %", true},
      {"%s", "%s%n", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::i18n::same_conversions(c.english, c.translation), c.same)
        << c.english << " / " << c.translation;
}

TEST(Language, Choice) {
  const struct {
    std::vector<std::string> preferred;
    Language chosen;
  } cases[] = {
      {{"ar_EG.UTF-8"}, Language::arabic},
      {{"ar"}, Language::arabic},
      {{"ar-SA"}, Language::arabic},  // Windows' names
      {{"AR_eg.utf8"}, Language::arabic},
      {{"ar@latin"}, Language::arabic},
      {{"en_US.UTF-8"}, Language::english},
      {{"en-GB"}, Language::english},
      {{"fr_FR.UTF-8"}, Language::english},
      {{"arn_CL"}, Language::english},         // Mapuche, not Arabic
      {{"fr_FR", "ar_EG"}, Language::arabic},  // no French: the next one
      {{"en_GB", "ar"}, Language::english},
      {{"fr", "C", "ar"}, Language::english},  // the C locale is English
      {{"C"}, Language::english},
      {{"POSIX"}, Language::english},
      {{"C.UTF-8"}, Language::english},
      {{""}, Language::english},
      {{}, Language::english},
  };
  for (const auto& c : cases) {
    std::string list;
    for (const auto& p : c.preferred) list += "'" + p + "' ";
    EXPECT_EQ(shell::i18n::choose(c.preferred), c.chosen) << list;
  }
}

// Whatever the catalogue, a language without one, or one that fails to
// read, gives the English as written, and the direction with it.
TEST(Language, TextsFallBackToEnglish) {
  const std::string good = read(VELMORA_AR_MO);
  const struct {
    const char* name;
    std::vector<std::string> preferred;
    std::optional<std::string> file;
    Language language;
    const char* retry;
  } cases[] = {
      {"Arabic", {"ar_EG.UTF-8"}, good, Language::arabic, "إعادة المحاولة"},
      {"Arabic, no catalogue", {"ar_EG.UTF-8"}, std::nullopt, Language::english, "Try again"},
      {"Arabic, an empty file", {"ar_EG.UTF-8"}, std::string(), Language::english, "Try again"},
      {"English", {"en_US.UTF-8"}, good, Language::english, "Try again"},
      {"French", {"fr_FR.UTF-8"}, good, Language::english, "Try again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Texts texts(shell::i18n::choose(c.preferred), c.file);
    EXPECT_EQ(texts.language(), c.language);
    EXPECT_STREQ(texts.tr("Try again"), c.retry);
    EXPECT_STREQ(texts.tr("Not translated"), "Not translated");
  }
}

}  // namespace
