#pragma once

// The program's own words in the user's language. Each text is written in
// English at its call site, as `tr("…")`; the English text is its key in
// the catalogues, and any language without a catalogue gets it as written.

namespace shell::i18n {

// `english` in the chosen language; the pointer lives as long as the
// program. Never empty for a non-empty `english`.
const char* tr(const char* english);

// Whether the chosen language is written right to left.
bool right_to_left();

}  // namespace shell::i18n
