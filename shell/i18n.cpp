#include "shell/i18n.h"

#include "shell/log.h"
#include "shell/platform/languages.h"

namespace shell::i18n {
namespace {

// "ar_EG.UTF-8", "ar-EG", "ar@latin" → "ar", lower case.
std::string language_part(std::string_view name) {
  std::string out;
  for (char c : name.substr(0, name.find_first_of("_-.@"))) {
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return out;
}

const Texts& texts() {
  static const Texts chosen = [] {
    const Language wanted = choose(platform::user_languages());
    const char* name = catalogue_name(wanted);
    return Texts(wanted, name ? platform::catalogue(name) : std::nullopt);
  }();
  return chosen;
}

}  // namespace

Language choose(const std::vector<std::string>& preferred) {
  for (const std::string& name : preferred) {
    const std::string language = language_part(name);
    if (language == "ar") return Language::arabic;
    if (language == "en" || name == "C" || name == "POSIX") return Language::english;
  }
  return Language::english;
}

const char* catalogue_name(Language language) {
  return language == Language::arabic ? "ar" : nullptr;
}

Texts::Texts(Language wanted, std::optional<std::string> catalogue) {
  const char* name = catalogue_name(wanted);
  if (!name) return;
  if (catalogue) catalogue_ = Catalogue::parse(std::move(*catalogue));
  if (!catalogue_) {
    log::warning(std::string("the texts for language '") + name +
                 "' are missing or damaged; English is shown");
    return;
  }
  language_ = wanted;
}

const char* Texts::tr(const char* english) const {
  if (!catalogue_ || !english) return english;
  const char* text = catalogue_->find(english);
  return text ? text : english;
}

const char* tr(const char* english) {
  return texts().tr(english);
}

bool right_to_left() {
  return texts().language() == Language::arabic;
}

const char* language_tag() {
  return texts().language() == Language::arabic ? "ar" : "en";
}

}  // namespace shell::i18n
