#pragma once

// A thread with an explicit stack reservation. std::thread cannot set one,
// and the platform default depends on the environment (ulimit -s, the
// executable header), so the size is always given here.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "shell/platform/thread.h"
#include "shell/result.h"

namespace shell {

namespace detail {

using platform::NativeThread;
struct NativeThreadDeleter {
  void operator()(NativeThread* thread) const { platform::free_thread(thread); }
};
using NativeThreadPtr = std::unique_ptr<NativeThread, NativeThreadDeleter>;

struct ThreadBody {
  virtual ~ThreadBody() = default;
  virtual void run() = 0;
  std::string name;
  bool failed = false;
};

// Starts body->run() on a new thread with the given stack reservation; the
// error text describes the operating-system error.
Result<NativeThreadPtr> start_thread(ThreadBody& body, std::size_t stack_size);
using platform::join_thread;

// The worker's own report of an unhandled failure, on standard error.
void report_thread_failure(const std::string& name, const std::exception_ptr& error);

}  // namespace detail

// A worker's report of the failure it ended with, on standard error:
// "thread '<name>' failed: <what>". Unhandled failures get it on their own.
void report_thread_failure(const std::string& name, std::string_view what);

// What a join gives when the body ended by an unhandled failure.
struct ThreadFailed {
  std::string name;
};

template <class T>
class JoinHandle {
 public:
  struct Body final : detail::ThreadBody {
    std::function<T()> fn;
    std::optional<T> result;
    void run() override {
      try {
        result.emplace(fn());
      } catch (...) {
        failed = true;
        detail::report_thread_failure(name, std::current_exception());
      }
    }
  };

  JoinHandle(std::unique_ptr<Body> body, detail::NativeThreadPtr thread)
      : body_(std::move(body)), thread_(std::move(thread)) {}
  JoinHandle(JoinHandle&&) noexcept = default;
  JoinHandle& operator=(JoinHandle&&) = delete;
  ~JoinHandle() {
    if (thread_) detail::join_thread(*thread_);
  }

  // Waits without a time limit; the body's result, or ThreadFailed.
  Result<T, ThreadFailed> join() && {
    detail::join_thread(*thread_);
    thread_.reset();
    if (body_->failed || !body_->result) return fail(ThreadFailed{body_->name});
    return std::move(*body_->result);
  }

 private:
  std::unique_ptr<Body> body_;
  detail::NativeThreadPtr thread_;
};

// Starts `body` on a thread named `name` whose stack reserves `stack_size`
// bytes (reserved, not committed, where the platform distinguishes them).
// `name` is moved below; clang-tidy 14 misses a move into a dependent type.
template <class F>
// NOLINTNEXTLINE(performance-unnecessary-value-param)
Result<JoinHandle<std::invoke_result_t<F&>>> spawn_thread(std::string name, std::size_t stack_size,
                                                          F body) {
  using T = std::invoke_result_t<F&>;
  auto state = std::make_unique<typename JoinHandle<T>::Body>();
  state->name = std::move(name);
  state->fn = std::move(body);
  auto thread = detail::start_thread(*state, stack_size);
  if (!thread) return fail(std::move(thread).error());
  return JoinHandle<T>(std::move(state), std::move(thread).value());
}

// The stack reservation of the calling thread, in bytes (0 if unknown).
using platform::current_thread_stack_reservation;

}  // namespace shell
