#pragma once

// A bridge command held in the program until the test lets it go, so that
// the page can be made to change while its call is under way.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>

#include "shell/app.h"
#include "shell/plugin.h"

namespace e2e {

// Holds one command until the test lets it go.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  std::atomic<bool> entered{false};
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
};

// Answers the application's name only once the gate opens (bounded), in
// place of the shell's own command of that name.
class HeldName final : public shell::Plugin {
 public:
  explicit HeldName(Gate* gate) : gate_(gate) {}
  std::string_view name() const override { return "held-name"; }
  shell::Result<void> initialize(shell::App& app) override {
    app.register_command(
        "plugin:app|name",
        [gate = gate_](const shell::CommandCall&) -> shell::Result<nlohmann::json> {
          gate->entered = true;
          std::unique_lock lock(gate->mutex);
          gate->cv.wait_for(lock, std::chrono::seconds(10), [gate] { return gate->open; });
          return nlohmann::json("held");
        });
    return {};
  }

 private:
  Gate* gate_;
};

}  // namespace e2e
