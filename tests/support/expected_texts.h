#pragma once

// The program's own texts as a test expects to see them in the language its
// run names (VELMORA_TEST_LANGUAGE: "ar", else English), the Arabic as
// gettext's msgexec read po/ar.po: an outside reading, not the program's.

#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

bool expects_arabic();

// Each msgid of po/ar.po and its msgstr; the header left out.
const std::vector<std::pair<std::string, std::string>>& arabic_pairs();

// The Arabic of `english` in po/ar.po; a text ar.po lacks fails the test.
std::string arabic_of(const char* english);

// What the program should show for `english`; a text ar.po lacks fails
// the test.
std::string expected_text(const char* english);

// The direction the program's own texts should take: "rtl" or "ltr".
const char* expected_direction();

}  // namespace velmora::test
