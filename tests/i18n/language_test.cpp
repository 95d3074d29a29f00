// The texts a program picks from its environment, through the platform's
// own report of the user's languages and the catalogue that comes with it:
// on Linux the locale variables and the file beside the executable, on
// Windows the user's UI language (Wine takes it from LANG) and the copy in
// the executable. VELMORA_TEST_LANGUAGE says which language the run expects;
// the Arabic expected is gettext's own reading of po/ar.po
// (tests/support/expected_texts.h).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "expected_texts.h"
#include "shell/i18n.h"
#include "shell/platform/languages.h"

namespace {

using velmora::test::arabic_pairs;
using velmora::test::expects_arabic;

TEST(ProgramLanguage, TextsAndDirectionFollowTheUsersLanguage) {
  ASSERT_NE(std::getenv("VELMORA_TEST_LANGUAGE"), nullptr) << "run by CTest, which names it";
  const bool arabic = expects_arabic();
  std::string seen;
  for (const auto& l : shell::platform::user_languages()) seen += "'" + l + "' ";
  SCOPED_TRACE("the system's languages: " + seen);

  EXPECT_EQ(shell::i18n::right_to_left(), arabic);
  EXPECT_STREQ(shell::i18n::language_tag(), arabic ? "ar" : "en");
  const auto& pairs = arabic_pairs();
  ASSERT_GT(pairs.size(), 30u);
  for (const auto& [english, translation] : pairs) {
    const char* shown = shell::i18n::tr(english.c_str());
    EXPECT_EQ(std::string(shown), arabic ? translation : english);
  }
  EXPECT_STREQ(shell::i18n::tr("Not in any catalogue"), "Not in any catalogue");
}

}  // namespace
