// The languages the Linux program reads from the locale variables, in
// gettext's order, and the one it then chooses.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shell/i18n.h"
#include "shell/platform/languages.h"

namespace {

using shell::i18n::Language;

TEST(Language, LocaleVariablesInGettextsOrder) {
  const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  const struct {
    std::vector<const char*> values;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG; nullptr unset
    std::vector<std::string> languages;
    Language chosen;
  } cases[] = {
      {{nullptr, nullptr, nullptr, "ar_EG.UTF-8"}, {"ar_EG.UTF-8"}, Language::arabic},
      {{nullptr, nullptr, nullptr, "en_US.UTF-8"}, {"en_US.UTF-8"}, Language::english},
      {{nullptr, "en_US.UTF-8", nullptr, "ar_EG.UTF-8"}, {"en_US.UTF-8"}, Language::english},
      {{nullptr, nullptr, "ar_EG.UTF-8", "en_US.UTF-8"}, {"ar_EG.UTF-8"}, Language::arabic},
      {{nullptr, "ar_SA.UTF-8", "en_US.UTF-8", "en_US.UTF-8"}, {"ar_SA.UTF-8"}, Language::arabic},
      {{nullptr, "", nullptr, "ar_EG.UTF-8"}, {"ar_EG.UTF-8"}, Language::arabic},
      {{"ar:en", nullptr, nullptr, "en_US.UTF-8"}, {"ar", "en", "en_US.UTF-8"}, Language::arabic},
      {{"fr::ar", nullptr, nullptr, "en_US.UTF-8"}, {"fr", "ar", "en_US.UTF-8"}, Language::arabic},
      // gettext ignores LANGUAGE in the C locale.
      {{"ar", nullptr, nullptr, "C"}, {"C"}, Language::english},
      {{"ar", nullptr, nullptr, nullptr}, {"C"}, Language::english},
      {{nullptr, nullptr, nullptr, nullptr}, {"C"}, Language::english},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (std::size_t i = 0; i < 4; ++i) {
      if (c.values[i]) {
        setenv(names[i], c.values[i], 1);
        trace += std::string(names[i]) + "=" + c.values[i] + " ";
      } else {
        unsetenv(names[i]);
      }
    }
    SCOPED_TRACE(trace);
    const auto languages = shell::platform::user_languages();
    EXPECT_EQ(languages, c.languages);
    EXPECT_EQ(shell::i18n::choose(languages), c.chosen);
  }
}

}  // namespace
