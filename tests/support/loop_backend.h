#pragma once

// A backend with a real loop and no windowing system, for tests of the
// shared shell: the loop runs the jobs handed to it on the thread that runs
// it, windows are records, and a window closes when the test says so. The
// real backends are proven by the engine tests.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/backend.h"

namespace test {

class LoopBackend : public shell::Backend {
 public:
  // Closes `label` on the loop, as the user's click on its close box would.
  void close_window(std::string label) {
    post([this, label] { window_closed(label); });
  }
  void close_all_windows() {
    for (const auto& label : window_labels()) window_closed(label);
  }

 protected:
  // Runs on the loop right after the set-up.
  virtual void after_ready() {}
  // The scripts the shell ran in each window, in order.
  virtual void script_run(std::string_view /*label*/, const std::string& /*script*/) {}

  shell::Result<void> run_loop(const shell::Context&) override {
    loop_ready();
    after_ready();
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return quit_ || woken_; });
      if (quit_) break;
      woken_ = false;
      lock.unlock();
      run_jobs();
      lock.lock();
    }
    return {};
  }
  void quit_loop() override {
    std::lock_guard lock(mutex_);
    quit_ = true;
    wake_.notify_all();
  }
  void wake() override {
    std::lock_guard lock(mutex_);
    woken_ = true;
    wake_.notify_all();
  }
  shell::Result<void> open_window(std::shared_ptr<shell::WebviewEvents> events) override {
    window_opened(std::move(events));
    return {};
  }
  shell::WindowState read_window_state(std::string_view label) override {
    shell::WindowState s;
    s.title = events_of(label)->attributes().title;
    return s;
  }
  void toggle_maximized(std::string_view) override {}
  shell::Result<void> evaluate_script(std::string_view label, const std::string& script) override {
    script_run(label, script);
    return {};
  }
  std::optional<std::string> folder_path(shell::KnownFolder folder) override {
    if (folder == shell::KnownFolder::home) return std::string(kHome);
    return std::nullopt;
  }

 public:
#ifdef _WIN32
  static constexpr const char* kHome = "C:\\Users\\test";
#else
  static constexpr const char* kHome = "/home/test";
#endif

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  bool woken_ = false;
};

}  // namespace test
