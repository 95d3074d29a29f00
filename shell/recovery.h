#pragma once

// What a web view does when its engine's processes fail: the page's
// process is replaced by reloading, the engine itself by building the web
// view again. A page that brings either down again and again gets a
// bounded number of tries, then the failure is shown and the program ends.

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace shell {

enum class EngineFailure {
  page_exited,        // the top document's process ended
  page_unresponsive,  // it stopped answering
  engine_exited,      // the engine's main process ended; the web view is gone
};

enum class Recovery { reload, rebuild, give_up };

// At most this many recoveries within this span; one more failure in it
// ends the program.
inline constexpr int kMaxRecoveries = 3;
inline constexpr std::chrono::seconds kRecoverySpan{60};

class RecoveryBudget {
 public:
  using Clock = std::chrono::steady_clock;
  Recovery on_failure(EngineFailure failure, Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;
  bool given_up_ = false;
};

// What the user is told when the web view cannot be brought back: after
// too many failures, or when building it again failed with `error`.
std::string engine_failure_text(EngineFailure last);
std::string engine_restart_failed_text(std::string_view error);

}  // namespace shell
