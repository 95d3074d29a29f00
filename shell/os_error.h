#pragma once

#include <string>

namespace shell {

// The system's message for an operating-system error code, with the code:
// "Access is denied. (os error 5)". Windows only.
std::string os_error_text(unsigned long code);

}  // namespace shell
