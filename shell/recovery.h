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

// show: the failure is shown in the window, which may be tried again;
// give_up: the program ends.
enum class Recovery { reload, rebuild, show, give_up };

// At most `recoveries` within `span`; one more failure in it gives up.
// A final rule gives up for good; otherwise the failure is shown, and the
// failures that leave the span are forgiven.
struct RecoveryRule {
  int recoveries;
  std::chrono::seconds span;
  bool final;
};

// Where the program ends once it gives up (Windows).
inline constexpr int kMaxRecoveries = 3;
inline constexpr std::chrono::seconds kRecoverySpan{60};
inline constexpr RecoveryRule kEngineRecovery{kMaxRecoveries, kRecoverySpan, true};

// Where the window shows the failure with a way to try again (Linux): one
// reload, and a second end within the span is shown rather than reloaded.
// A page that takes its process down as it loads does so within a few
// seconds of the reload; ten seconds holds that on a slow machine, while a
// process that ends later, after use, is simply reloaded again.
inline constexpr RecoveryRule kPageRecovery{1, std::chrono::seconds{10}, false};

class RecoveryBudget {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RecoveryBudget(RecoveryRule rule = kEngineRecovery) : rule_(rule) {}
  Recovery on_failure(EngineFailure failure, Clock::time_point now);

 private:
  RecoveryRule rule_;
  std::deque<Clock::time_point> recent_;
  bool given_up_ = false;
};

// What the user is told when the web view cannot be brought back: after
// too many failures, or when building it again failed with `error`.
std::string engine_failure_text(EngineFailure last);
std::string engine_restart_failed_text(std::string_view error);

}  // namespace shell
