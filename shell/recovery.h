#pragma once

// What a web view does when its engine's processes fail or stop answering,
// the same on every engine. A page whose process ended is loaded again at
// the address the user was on; an engine that ended is built again. A
// second end soon after the first is shown in the window, with a way to
// try again, rather than brought back: never a loop, never the end of the
// program. A page that stops answering is waited for, and the user is
// asked whether to go on waiting.

#include <chrono>
#include <deque>

namespace shell {

enum class EngineFailure {
  page_exited,    // the top document's process ended
  engine_exited,  // the engine's main process ended; the web view is gone
};

// show: the failure is shown in the window, which may be tried again.
enum class Recovery { reload, rebuild, show };

// At most `recoveries` within `span`; a failure past them is shown, and the
// failures that leave the span are forgiven.
struct RecoveryRule {
  int recoveries;
  std::chrono::seconds span;
};

// One reload, and a second end within the span is shown rather than
// reloaded. A page that takes its process down as it loads does so within
// a few seconds of the reload; ten seconds holds that on a slow machine,
// while a process that ends later, after use, is simply reloaded again.
inline constexpr RecoveryRule kPageRecovery{1, std::chrono::seconds{10}};

class RecoveryBudget {
 public:
  using Clock = std::chrono::steady_clock;
  explicit RecoveryBudget(RecoveryRule rule = kPageRecovery) : rule_(rule) {}
  Recovery on_failure(EngineFailure failure, Clock::time_point now);

 private:
  RecoveryRule rule_;
  std::deque<Clock::time_point> recent_;
};

// A page that stopped answering. The engine says so once it has not
// answered for a few seconds (WebKitGTK once, WebView2 again every few
// seconds until it answers); the user is asked at once, and asked again
// only when the page is still not answering a while after they chose to
// wait.
class Hang {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kAskAgainAfter{10};
  // The engine's report: true when the question is to be shown now.
  bool unresponsive(Clock::time_point now);
  // The user chose to wait: the next report that may ask again is due
  // after kAskAgainAfter.
  void wait(Clock::time_point now);
  // The page answers again, or was reloaded: true when a question was up
  // or waited on, and goes now.
  bool answered();
  bool asking() const { return asking_; }
  bool hung() const { return hung_; }

 private:
  bool hung_ = false, asking_ = false;
  Clock::time_point waited_{};
};

}  // namespace shell
