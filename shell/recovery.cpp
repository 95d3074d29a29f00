#include "shell/recovery.h"

namespace shell {

Recovery RecoveryBudget::on_failure(EngineFailure failure, Clock::time_point now) {
  // Once given up under a final rule, for good: a failure reported late
  // brings nothing back.
  if (given_up_) return Recovery::give_up;
  while (!recent_.empty() && now - recent_.front() >= rule_.span) recent_.pop_front();
  if (static_cast<int>(recent_.size()) >= rule_.recoveries) {
    given_up_ = rule_.final;
    return rule_.final ? Recovery::give_up : Recovery::show;
  }
  recent_.push_back(now);
  return failure == EngineFailure::engine_exited ? Recovery::rebuild : Recovery::reload;
}

std::string engine_failure_text(EngineFailure last) {
  const char* what = last == EngineFailure::engine_exited       ? "The web engine stopped"
                     : last == EngineFailure::page_unresponsive ? "The page stopped responding"
                                                                : "The page's process ended";
  return std::string(what) + " " + std::to_string(kMaxRecoveries + 1) + " times within " +
         std::to_string(kRecoverySpan.count()) + " seconds. The program ends.";
}

std::string engine_restart_failed_text(std::string_view error) {
  return "The web engine stopped and could not be started again (" + std::string(error) +
         "). The program ends.";
}

}  // namespace shell
