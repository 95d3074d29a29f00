#pragma once

// Path text as the "path" commands read it: a root name ("C:", "\\server"
// on Windows), a root directory, then file names. Purely lexical, and by the
// rules of the standard library's path type, which the commands used to
// answer with; except that on Windows "\\server" is a root name, as Windows
// reads it (MinGW's library took it for a root directory and lost the server).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace shell::path_text {

enum class Style { posix, windows };

// The style of the platform the program runs on.
Style native_style();

// The last file name; empty when the path ends in a separator or is only a
// root.
std::string_view file_name(std::string_view path, Style style);
// The path without its last component; nothing when there is no parent. A
// path that is only a root is its own parent.
std::optional<std::string_view> parent(std::string_view path, Style style);
// The last file name's extension with its dot; empty when it has none.
std::string_view extension(std::string_view path, Style style);
bool is_absolute(std::string_view path, Style style);
// `more` appended to `base` with one separator between them; an absolute
// `more`, or on Windows one with another root name, replaces `base`.
std::string join(std::string_view base, std::string_view more, Style style);
// The parts joined in order, from an empty path.
std::string join(const std::vector<std::string>& parts, Style style);
// Without "." components or a name followed by "..", with the platform's
// preferred separator; "." when nothing is left.
std::string normal(std::string_view path, Style style);

// The path made absolute by the system (against the working folder, or on
// Windows the drive's), then normal; the error is the system's message.
Result<std::string> absolute(std::string_view path);

}  // namespace shell::path_text
