#include "shell/win32/ui_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <vector>

namespace {

using shell::win32::UiQueue;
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

std::shared_ptr<UiQueue> make_queue() {
  auto queue = UiQueue::create();
  EXPECT_TRUE(queue) << (queue ? "" : queue.error().message);
  return queue ? *queue : nullptr;
}

// Jobs from many threads all run on the loop's thread, each thread's in the
// order it posted them.
TEST(UiQueue, JobsFromWorkersRunOnTheLoopInOrder) {
  auto queue = make_queue();
  ASSERT_TRUE(queue);
  constexpr int kThreads = 6, kJobs = 200;
  const DWORD loop_thread = GetCurrentThreadId();
  std::map<int, std::vector<int>> seen;  // touched on the loop only
  std::atomic<int> off_loop{0}, ran{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < kJobs; ++i)
        EXPECT_TRUE(queue->post([&, t, i] {
          if (GetCurrentThreadId() != loop_thread) ++off_loop;
          seen[t].push_back(i);
          ++ran;
        }));
    });
  EXPECT_TRUE(pump_until([&] { return ran == kThreads * kJobs; }));
  for (auto& w : workers) w.join();
  EXPECT_EQ(off_loop, 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), std::size_t{kJobs});
    for (int i = 0; i < kJobs; ++i) EXPECT_EQ(seen[t][i], i);
  }
  queue->close();
}

// A worker waits for its answer, computed on the loop; the loop's own thread
// gets it at once, without a message.
TEST(UiQueue, CallsAnswerFromTheLoop) {
  auto queue = make_queue();
  ASSERT_TRUE(queue);
  EXPECT_EQ(queue->call<DWORD>([] { return GetCurrentThreadId(); }), GetCurrentThreadId());

  std::optional<DWORD> answered;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    answered = queue->call<DWORD>([] { return GetCurrentThreadId(); });
    done = true;
  });
  EXPECT_TRUE(pump_until([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(answered, GetCurrentThreadId());
  queue->close();
}

// At the end, what was queued still runs; after it nothing is taken, and a
// worker that asks is told there is no answer instead of waiting for ever.
TEST(UiQueue, ClosingRunsWhatIsQueuedAndRefusesMore) {
  auto queue = make_queue();
  ASSERT_TRUE(queue);
  int ran = 0;
  ASSERT_TRUE(queue->post([&] { ++ran; }));
  ASSERT_TRUE(queue->post([&] { ++ran; }));
  queue->close();
  EXPECT_EQ(ran, 2);
  EXPECT_FALSE(queue->post([&] { ++ran; }));
  std::optional<int> answer = 1;
  std::thread worker([&] { answer = queue->call<int>([] { return 7; }); });
  worker.join();
  EXPECT_EQ(answer, std::nullopt);
  EXPECT_EQ(ran, 2);
}

// A job that throws does not stop the ones after it.
TEST(UiQueue, AFailingJobLeavesTheRest) {
  auto queue = make_queue();
  ASSERT_TRUE(queue);
  int ran = 0;
  ASSERT_TRUE(queue->post([] { throw std::runtime_error("job failed"); }));
  ASSERT_TRUE(queue->post([&] { ++ran; }));
  EXPECT_TRUE(pump_until([&] { return ran == 1; }));
  queue->close();
}

}  // namespace
