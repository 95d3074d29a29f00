#pragma once

// Work handed to the window thread from any thread: a hidden message-only
// window that runs queued jobs, in order, when its message arrives.

#include <windows.h>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "shell/result.h"

namespace shell::win32 {

class UiQueue {
 public:
  using Job = std::function<void()>;

  // Made on the thread whose message loop runs the jobs.
  static Result<std::shared_ptr<UiQueue>> create();
  ~UiQueue();
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;

  // Queues `job`; false (and the job dropped) once the queue is closed.
  bool post(Job job);

  // Whether the caller is the window thread.
  bool on_ui_thread() const { return GetCurrentThreadId() == thread_; }

  // Runs `fn` on the window thread and waits for its answer; at once when
  // called there. Nothing when the queue closed before it ran.
  template <class T>
  std::optional<T> call(std::function<T()> fn) {
    if (on_ui_thread()) return fn();
    auto done = std::make_shared<std::promise<std::optional<T>>>();
    auto answer = done->get_future();
    // A job dropped unrun answers "nothing" from its destructor.
    auto guard = std::shared_ptr<void>(nullptr, [done](void*) {
      try {
        done->set_value(std::nullopt);
      } catch (const std::future_error&) {
      }
    });
    if (!post([fn = std::move(fn), done, guard]() mutable {
          try {
            done->set_value(fn());
          } catch (const std::future_error&) {
          }
        }))
      return std::nullopt;
    guard.reset();
    return answer.get();
  }

  // Runs what is queued and refuses more; on the window thread.
  void close();

 private:
  UiQueue(HWND window, DWORD thread) : window_(window), thread_(thread) {}
  static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
  void drain();

  HWND window_;
  DWORD thread_;
  std::mutex mutex_;
  std::deque<Job> jobs_;
  bool closed_ = false;
  bool signalled_ = false;
};

}  // namespace shell::win32
