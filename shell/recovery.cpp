#include "shell/recovery.h"

namespace shell {

Recovery RecoveryBudget::on_failure(EngineFailure failure, Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= rule_.span) recent_.pop_front();
  if (static_cast<int>(recent_.size()) >= rule_.recoveries) return Recovery::show;
  recent_.push_back(now);
  return failure == EngineFailure::engine_exited ? Recovery::rebuild : Recovery::reload;
}

bool Hang::unresponsive(Clock::time_point now) {
  if (asking_) return false;
  if (hung_ && now - waited_ < kAskAgainAfter) return false;
  hung_ = true;
  asking_ = true;
  return true;
}

void Hang::wait(Clock::time_point now) {
  asking_ = false;
  waited_ = now;
}

bool Hang::answered() {
  const bool was = hung_;
  hung_ = asking_ = false;
  return was;
}

}  // namespace shell
