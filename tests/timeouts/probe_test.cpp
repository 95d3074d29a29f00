#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

// A test that hangs when asked to, for the check that a hang is stopped. The
// hang still ends after two minutes, so that no stray probe outlives a run.
TEST(TimeoutProbe, HangsOnlyWhenAsked) {
  if (!std::getenv("VELMORA_HANG_PROBE")) return;
  std::this_thread::sleep_for(std::chrono::minutes(2));
  FAIL() << "the probe was not stopped";
}
