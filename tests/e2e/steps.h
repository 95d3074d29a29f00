#pragma once

// Engine tests as tables of steps: the program runs once per suite, its
// steps run one after another on its loop, and each step's outcome is kept
// for a test case of its own. A step whose outcome never comes is noted and
// the run goes on, so one failed step does not hide the later ones.

#include <gtest/gtest.h>
#include <webkit/webkit.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// What the engine reported to a view, in order: the policy questions it
// asked ("navigation", "new window", "response"), loads that started,
// committed, failed and finished, each with its address.
struct Event {
  std::string kind;
  std::string uri;
};

class Journal {
 public:
  Journal();
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  // Load events of `view`, and from the first view on until the journal
  // goes, every view's policy questions and load failures (emission hooks:
  // they run before any handler, and the application's handlers stop these
  // emissions once they have decided).
  void watch(WebKitWebView* view);

  // Whether an event of `kind` (and `uri`, unless empty) came since `from`.
  bool since(std::size_t from, const std::string& kind, const std::string& uri = {}) const;
  std::string describe(std::size_t from) const;
  std::size_t size() const { return events_.size(); }
  const std::vector<Event>& events() const { return events_; }

 private:
  std::vector<Event> events_;
  std::vector<std::pair<guint, gulong>> hooks_;  // signal, emission hook
};

// How long a wait of a step lasts before the step fails.
constexpr int kStepBoundMs = 5000;

// One thing a step waits for: `done` polled on the loop, after `start`.
// `quiet`: the step fails if it began a load in the window.
struct Until {
  std::string what;
  std::function<bool()> done;
  std::function<void()> start = {};
  bool quiet = false;
  int bound_ms = kStepBoundMs;
};

// What a step did: its own result text, the page shown after it, or why it
// failed (empty when it did not).
struct Outcome {
  bool ran = false;
  std::string result;
  std::string page;
  std::string failure;
};

class Steps {
 public:
  // Acts, then hands its result text on.
  using Act = std::function<void(std::function<void(std::string)>)>;

  // With `shown`, the step's result is what it gives once the waits are
  // over, not what `act` handed on.
  void add(std::string name, Act act, std::vector<Until> untils = {},
           std::function<std::string()> shown = {});
  // Runs every step in order, each on a fresh turn of the loop; `finished`
  // after the last.
  void run(std::function<void()> finished);

  // Called as each step begins.
  std::function<void()> on_begin = [] {};
  // The page shown, noted after each step.
  std::function<std::string()> page = [] { return std::string(); };
  // Whether the step began a load in the window (for a quiet wait).
  std::function<bool()> load_began = [] { return false; };
  // What the view saw during the step, added to a failure.
  std::function<std::string()> describe = [] { return std::string(); };

  const Outcome& outcome(const std::string& name) const;

 private:
  struct Step {
    std::string name;
    Act act;
    std::vector<Until> untils;
    std::function<std::string()> shown;
  };
  void next();
  void await(std::size_t i, std::function<void(const Until*)> done);
  std::vector<Step> steps_;
  std::size_t current_ = 0;
  std::function<void()> finished_;
  std::map<std::string, Outcome> outcomes_;
};

// A step's name as a test's name: letters, digits and underscores.
std::string case_name(const std::string& name);

// Runs `body` in `view`, with `arg` as `calls` (engine.h's call_js), as a
// step's act.
Steps::Act script(WebKitWebView* const& view, std::string body, std::string arg = {});

// The one run of the program that a suite's cases read, made before the
// first of them and kept for the rest.
template <class Run>
const Run& the_run() {
  static const Run run;
  return run;
}

template <class Run, class Case>
class CasesOfOneRun : public ::testing::TestWithParam<Case> {
 public:
  static void SetUpTestSuite() { the_run<Run>(); }
};

// Whether the run reached a step and the step itself went through; if not,
// why: the step's failure, or what ended the run first.
inline ::testing::AssertionResult reached(const Outcome& o, const std::string& run_failure) {
  if (!o.ran) return ::testing::AssertionFailure() << "never reached: " << run_failure;
  if (!o.failure.empty()) return ::testing::AssertionFailure() << o.failure;
  return ::testing::AssertionSuccess();
}

}  // namespace e2e
