#pragma once

// The program's own failure texts, in one place (the tests read them too).

#include <string_view>

namespace app::messages {

inline constexpr std::string_view kThreadSpawnFailed = "unable to create thread with 8MiB stack";
inline constexpr std::string_view kContextCreationFailed =
    "the generated application context failed during creation";
inline constexpr std::string_view kRunFailedPrefix = "error while running Velmora Workbay";
inline constexpr std::string_view kInvalidAppUrl = "valid app URL";

}  // namespace app::messages
