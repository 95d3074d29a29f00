#pragma once

// Path rules of the platform the program runs on.

#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell {

// Joins the identifier to the user's data or cache folder as one path
// component; nothing when the base folder is unknown or not absolute.
std::optional<std::string> web_data_folder(std::string_view base, std::string_view identifier);

namespace platform {

// The characters that separate path segments: "/" (and "\" on Windows).
std::string_view path_separators();

// A relative path made absolute as the system does it: joined to the working
// folder on POSIX; by GetFullPathNameW on Windows, which also knows each
// drive's own working folder. The error is the system's message.
Result<std::string> full_path(std::string_view relative);

// The folder for temporary files, if it is one.
std::optional<std::string> temp_folder();

}  // namespace platform

}  // namespace shell
