/*
 * Runs real threads through spawn and join: the stack size they get, the passing of a result to
 * the joiner, and the two ways to fail, in the body or at creation.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "shell/thread.h"

namespace {

constexpr std::size_t kStack = 8 * 1024 * 1024;

// Uses about `bytes` of stack; a thread with a smaller stack would crash.
std::size_t use_stack(std::size_t bytes) {
  // Volatile keeps the compiler from dropping the array, so each call really takes 64 KiB; 6 MiB
  // makes 96 nested calls.
  volatile char frame[64 * 1024];
  frame[0] = static_cast<char>(bytes);
  if (bytes <= sizeof frame) return frame[0];
  // Reading the frame after the call returns keeps it alive meanwhile, so the recursion can't be
  // turned into a loop that reuses one frame.
  return use_stack(bytes - sizeof frame) + frame[0];
}

TEST(Thread, RunsTheBodyOnAStackOfTheGivenReservation) {
  auto handle = shell::spawn_thread("stack-probe", kStack, [] {
    use_stack(6 * 1024 * 1024);
    return shell::current_thread_stack_reservation();
  });
  ASSERT_TRUE(handle) << handle.error().message;
  auto reserved = std::move(handle).value().join();
  ASSERT_TRUE(reserved);
  EXPECT_EQ(reserved.value(), kStack);
}

TEST(Thread, MovesTheResultOutThroughTheJoin) {
  // A unique_ptr can't be copied, so this compiles only if the result is moved all the way out.
  auto handle = shell::spawn_thread("mover", kStack, [] { return std::make_unique<int>(42); });
  ASSERT_TRUE(handle);
  auto value = std::move(handle).value().join();
  ASSERT_TRUE(value);
  EXPECT_EQ(*value.value(), 42);
}

TEST(Thread, AnUnhandledFailureIsReportedByTheWorkerAndTheJoin) {
  // Capture starts before the spawn because the worker may write its line at once, and ends after
  // the join, when the body is over.
  testing::internal::CaptureStderr();
  auto handle =
      shell::spawn_thread("doomed", kStack, []() -> int { throw std::runtime_error("boom"); });
  ASSERT_TRUE(handle);
  auto result = std::move(handle).value().join();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().name, "doomed");
  EXPECT_EQ(err, "thread 'doomed' failed: boom\n");
}

TEST(Thread, ACreationFailureCarriesTheSystemError) {
  // No system reserves this much address space for one stack.
  const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
  auto handle = shell::spawn_thread("too-big", huge, [] { return 0; });
  ASSERT_FALSE(handle);
  EXPECT_NE(handle.error().message.find("os error"), std::string::npos) << handle.error().message;
}

}  // namespace
