#include "shell/win32/wake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using shell::win32::LoopWaker;
using namespace std::chrono_literals;

// Pumps this thread's messages until `done` or about ten seconds.
template <class F>
bool pump_until(F done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  MSG msg;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

// Wake-ups from many threads each run the callback on the loop's thread;
// once closed, a wake-up is refused and runs nothing.
TEST(LoopWaker, WakesFromWorkersRunOnTheLoopAndNoneAfterClosing) {
  const DWORD loop_thread = GetCurrentThreadId();
  std::atomic<int> woken{0}, off_loop{0};
  auto waker = LoopWaker::create([&] {
    if (GetCurrentThreadId() != loop_thread) ++off_loop;
    ++woken;
  });
  ASSERT_TRUE(waker) << waker.error().message;
  constexpr int kThreads = 6, kWakes = 50;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < kWakes; ++i) EXPECT_TRUE((*waker)->wake());
    });
  for (auto& w : workers) w.join();
  EXPECT_TRUE(pump_until([&] { return woken == kThreads * kWakes; }));
  EXPECT_EQ(off_loop, 0);

  (*waker)->close();
  EXPECT_FALSE((*waker)->wake());
  // A message already on its way when it closed finds nothing to run.
  const int before = woken;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(woken, before);
}

}  // namespace
