#pragma once

// What the system says of the user's languages, and the compiled catalogues
// that come with the program.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::platform {

// The user's languages, most preferred first, as the system names them:
// on Linux the locale variables in gettext's order (LANGUAGE's list, unless
// the locale is "C", then LC_ALL, LC_MESSAGES or LANG), on Windows the
// user's UI languages.
std::vector<std::string> user_languages();

// The bytes of the compiled catalogue named `name` ("ar") that comes with
// the program: on Linux the file installed with it
// (<prefix>/share/locale/<name>/LC_MESSAGES/<domain>.mo for a program in
// <prefix>/bin, else share/locale/... in the executable's own folder, as in
// the build tree), on Windows the copy built into the executable. Nothing
// when there is none or it cannot be read.
std::optional<std::string> catalogue(std::string_view name);

}  // namespace shell::platform
