#pragma once

// What the whole process must have before the program starts any thread or
// reads any size.

#include <string>
#include <string_view>

namespace shell::platform {

// Makes those settings (on Windows, per-monitor DPI awareness: the system
// answers every later size by it, a thread's included) and tells what was
// done, for the log. Later calls change nothing and tell the same.
std::string prepare_process();

// A failure that ends the program, told where its user sees it. Standard
// error is read on Linux; a Windows program started from its shortcut has
// none, so there `text` is shown in a box titled `caption`, which returns
// once the user has closed it.
void tell_failure(std::string_view caption, std::string_view text);

}  // namespace shell::platform
