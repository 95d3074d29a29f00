#pragma once

// A running application with one local web view in the window "main", on a
// backend that only records: for driving the bridge from tests, fuzzers and
// benchmarks without an engine. The real engine path is in tests/e2e.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/assets.h"
#include "config/context.h"
#include "loop_backend.h"
#include "shell/app.h"
#include "shell/backend.h"
#include "shell/window.h"

namespace test {

class BridgeFixture {
 public:
  explicit BridgeFixture(std::string label = "main") {
    thread_ = std::thread([this, label] {
      shell::AppBuilder builder;
      builder.setup([label](shell::App& app) -> shell::Result<void> {
        auto url = shell::url::Url::parse(local_page());
        shell::WindowBuilder w(app, label, shell::WebviewUrl::external(*url));
        w.title("fixture");
        return std::move(w).build().ok() ? shell::Result<void>{} : shell::fail_with("no window");
      });
      auto backend = std::make_unique<Backend>(this);
      (void)std::move(builder).run(config::create_context(config::embedded_assets()).value(),
                                   std::move(backend));
    });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return events_ != nullptr; });
  }

  ~BridgeFixture() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // What call() returns when no answer came in time, so a lost reply fails
  // the comparison that follows instead of hanging the run.
  static constexpr const char* kNoAnswer = "no answer within 30 s";

  // Sends one message and waits for its one answer.
  std::string call(std::string_view message) { return call(message, local_page()); }
  std::string call(std::string_view message, std::string_view document) {
    struct Wait {
      std::mutex m;
      std::condition_variable cv;
      int answers = 0;
      std::string text;
    };
    auto wait = std::make_shared<Wait>();
    events_->bridge_message(message, {std::nullopt, std::string(document)},
                            [wait](std::string text) {
                              std::lock_guard lock(wait->m);
                              ++wait->answers;
                              wait->text = std::move(text);
                              wait->cv.notify_all();
                            });
    std::unique_lock lock(wait->m);
    if (!wait->cv.wait_for(lock, std::chrono::seconds(30), [&] { return wait->answers > 0; }))
      return kNoAnswer;
    return wait->text;
  }

  shell::WebviewEvents& events() { return *events_; }
  static std::string local_page() { return shell::local::origin() + "/"; }

  // The scripts the shell ran in the page so far.
  std::vector<std::string> scripts() {
    std::lock_guard lock(mutex_);
    return scripts_;
  }

  static constexpr const char* kHome = LoopBackend::kHome;

 private:
  class Backend final : public LoopBackend {
   public:
    explicit Backend(BridgeFixture* f) : f_(f) {}
    ~Backend() override {
      if (closer_.joinable()) closer_.join();
    }

   protected:
    void after_ready() override {
      // The fixture's end is the user's close.
      closer_ = std::thread([this] {
        std::unique_lock lock(f_->mutex_);
        f_->changed_.wait(lock, [this] { return f_->stop_; });
        lock.unlock();
        post([this] { close_all_windows(); });
      });
    }
    shell::Result<void> open_window(std::shared_ptr<shell::WebviewEvents> events) override {
      // The fixture is ready once the window counts: a call made before the
      // backend knows its window would be refused as from a gone document.
      shell::WebviewEvents* opened = events.get();
      auto made = LoopBackend::open_window(std::move(events));
      std::lock_guard lock(f_->mutex_);
      f_->events_ = opened;
      f_->changed_.notify_all();
      return made;
    }
    shell::WindowState read_window_state(std::string_view) override {
      shell::WindowState s;
      s.title = "fixture";
      return s;
    }
    void script_run(std::string_view, const std::string& script) override {
      std::lock_guard lock(f_->mutex_);
      f_->scripts_.push_back(script);
    }

   private:
    BridgeFixture* f_;
    std::thread closer_;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  shell::WebviewEvents* events_ = nullptr;
  bool stop_ = false;
  std::vector<std::string> scripts_;
  std::thread thread_;
};

}  // namespace test
