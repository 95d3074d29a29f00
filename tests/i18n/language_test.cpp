// The texts a program picks from its environment, through the platform's
// own report of the user's languages and the catalogue that comes with it:
// on Linux the locale variables and the file beside the executable, on
// Windows the user's UI language (Wine takes it from LANG) and the copy in
// the executable. VELMORA_TEST_LANGUAGE says which language the run expects;
// the Arabic expected is gettext's own reading of po/ar.po.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shell/i18n.h"
#include "shell/platform/languages.h"
#include "shell/platform/small_file.h"

namespace {

std::vector<std::pair<std::string, std::string>> ar_pairs() {
  auto bytes = shell::platform::read_small_file(VELMORA_AR_PAIRS, 1 << 20);
  std::vector<std::pair<std::string, std::string>> out;
  if (!bytes || !*bytes) {
    ADD_FAILURE() << "cannot read " << VELMORA_AR_PAIRS;
    return out;
  }
  const std::string& text = **bytes;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t key_end = text.find('\0', at);
    const std::size_t value_end = text.find('\0', key_end + 1);
    if (key_end == std::string::npos || value_end == std::string::npos) break;
    if (key_end > at)
      out.emplace_back(text.substr(at, key_end - at),
                       text.substr(key_end + 1, value_end - key_end - 1));
    at = value_end + 1;
  }
  return out;
}

TEST(ProgramLanguage, TextsAndDirectionFollowTheUsersLanguage) {
  const char* expected = std::getenv("VELMORA_TEST_LANGUAGE");
  ASSERT_NE(expected, nullptr) << "run by CTest, which names the language";
  const bool arabic = std::string(expected) == "ar";
  std::string seen;
  for (const auto& l : shell::platform::user_languages()) seen += "'" + l + "' ";
  SCOPED_TRACE("the system's languages: " + seen);

  EXPECT_EQ(shell::i18n::right_to_left(), arabic);
  EXPECT_STREQ(shell::i18n::language_tag(), arabic ? "ar" : "en");
  const auto pairs = ar_pairs();
  ASSERT_GT(pairs.size(), 30u);
  for (const auto& [english, translation] : pairs) {
    const char* shown = shell::i18n::tr(english.c_str());
    EXPECT_EQ(std::string(shown), arabic ? translation : english);
  }
  EXPECT_STREQ(shell::i18n::tr("Not in any catalogue"), "Not in any catalogue");
}

}  // namespace
