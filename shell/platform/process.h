#pragma once

// What the whole process must have before the program starts any thread or
// reads any size.

#include <string>

namespace shell::platform {

// Makes those settings (on Windows, per-monitor DPI awareness: the system
// answers every later size by it, a thread's included) and tells what was
// done, for the log. Later calls change nothing and tell the same.
std::string prepare_process();

}  // namespace shell::platform
