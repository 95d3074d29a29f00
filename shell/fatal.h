#pragma once

#include <string_view>

namespace shell {

// Exit status of a start-up failure.
inline constexpr int kFailureExitStatus = 101;

// Writes one line to standard error and ends the process at once with
// kFailureExitStatus. Used for the failures that stop start-up.
[[noreturn]] void fatal(std::string_view message);
// The same, with `tell` given the message between the line and the end.
[[noreturn]] void fatal(std::string_view message, void (*tell)(std::string_view));

}  // namespace shell
