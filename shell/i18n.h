#pragma once

// The program's own words in the user's language. Each text is written in
// English at its call site, as `tr("…")`; the English text is its key in
// the catalogues, and any language without a catalogue gets it as written.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/catalogue.h"

namespace shell::i18n {

// `english` in the chosen language; the pointer lives as long as the
// program. Never empty for a non-empty `english`.
const char* tr(const char* english);

// Marks a text for the catalogues where it is written, for a tr() where it
// is shown.
constexpr const char* tr_later(const char* english) {
  return english;
}

// Whether the chosen language is written right to left.
bool right_to_left();

// The chosen language as an HTML lang attribute: "ar" or "en".
const char* language_tag();

// ---- the choice, for the platform layer and the tests ----

// The languages the program has texts in; English is the texts as written.
enum class Language { english, arabic };

// The language for the user's, most preferred first, as the system names
// them ("ar_EG.UTF-8", "ar-EG", "en", "C"): the first the program has a
// catalogue for wins, and English, "C" or "POSIX" end the search with
// English, as gettext does. English when none is known.
Language choose(const std::vector<std::string>& preferred);

// The catalogue's language code ("ar"); nullptr for English.
const char* catalogue_name(Language language);

// The texts of one language.
class Texts {
 public:
  // `catalogue`: the bytes of the language's compiled catalogue, if any. A
  // catalogue that is missing or cannot be read gives English.
  Texts(Language wanted, std::optional<std::string> catalogue);

  const char* tr(const char* english) const;
  Language language() const { return language_; }

 private:
  Language language_ = Language::english;
  std::optional<Catalogue> catalogue_;
};

}  // namespace shell::i18n
