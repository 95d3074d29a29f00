#pragma once

// The window thread's wake-up: a hidden message-only window whose message
// runs the backend's queued jobs. A window message, not a thread message, so
// that a modal loop (a message box, a window being moved) runs them too.

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>

#include "shell/result.h"

namespace shell::win32 {

class LoopWaker {
 public:
  // Made on the thread whose message loop runs `on_wake`.
  static Result<std::unique_ptr<LoopWaker>> create(std::function<void()> on_wake);
  ~LoopWaker();
  LoopWaker(const LoopWaker&) = delete;
  LoopWaker& operator=(const LoopWaker&) = delete;

  // From any thread: have the loop call `on_wake` soon. False once closed.
  bool wake();
  // On the window thread: no more wake-ups.
  void close();

 private:
  LoopWaker(HWND window, std::function<void()> on_wake)
      : window_(window), on_wake_(std::move(on_wake)) {}
  static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);

  std::mutex mutex_;
  HWND window_;
  std::function<void()> on_wake_;
};

}  // namespace shell::win32
