#pragma once

// A backend for tests of the shared shell: it records what the shell asks of
// it and answers as told. The real backends are proven by the engine tests.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/backend.h"

namespace test {

struct BackendLog {
  std::vector<std::string> events;
  std::vector<std::shared_ptr<shell::WebviewEvents>> windows;
  std::optional<std::string> fail_run;
  std::optional<std::string> fail_window;
};

class RecordingBackend final : public shell::Backend {
 public:
  explicit RecordingBackend(std::shared_ptr<BackendLog> log) : log_(std::move(log)) {}

  shell::Result<void> run(const shell::Context&, std::function<void()> ready) override {
    if (log_->fail_run) return shell::fail_with(*log_->fail_run);
    log_->events.push_back("loop ready");
    ready();
    log_->events.push_back("loop ended");
    return {};
  }

  shell::Result<void> create_window(std::shared_ptr<shell::WebviewEvents> events) override {
    log_->events.push_back("window " + events->attributes().label);
    if (log_->fail_window) return shell::fail_with(*log_->fail_window);
    log_->windows.push_back(std::move(events));
    return {};
  }

  shell::Result<shell::WindowState> window_state(std::string_view label) override {
    for (const auto& w : log_->windows)
      if (w->attributes().label == label) {
        shell::WindowState s;
        s.title = w->attributes().title;
        return s;
      }
    return shell::fail_with("no window labelled " + std::string(label));
  }

  std::vector<std::string> window_labels() override {
    std::vector<std::string> labels;
    for (const auto& w : log_->windows) labels.push_back(w->attributes().label);
    return labels;
  }

 private:
  std::shared_ptr<BackendLog> log_;
};

}  // namespace test
