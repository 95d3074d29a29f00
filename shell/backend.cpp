#include "shell/backend.h"

#include <future>

#include "shell/app.h"
#include "shell/bridge/bridge.h"
#include "shell/commands.h"
#include "shell/events.h"
#include "shell/log.h"
#include "shell/task_pool.h"

namespace shell {

std::string texts::no_window(std::string_view label) {
  return "no window labelled " + std::string(label);
}

std::optional<KnownFolder> known_folder_named(std::string_view name) {
  static constexpr std::pair<std::string_view, KnownFolder> kNames[] = {
      {"home", KnownFolder::home},
      {"data", KnownFolder::data},
      {"localData", KnownFolder::local_data},
      {"cache", KnownFolder::cache},
      {"config", KnownFolder::config},
      {"runtime", KnownFolder::runtime},
      {"desktop", KnownFolder::desktop},
      {"document", KnownFolder::document},
      {"download", KnownFolder::download},
      {"audio", KnownFolder::audio},
      {"picture", KnownFolder::picture},
      {"public", KnownFolder::public_share},
      {"template", KnownFolder::templates},
      {"video", KnownFolder::video},
  };
  for (const auto& [n, folder] : kNames)
    if (n == name) return folder;
  return std::nullopt;
}

// ---- the backend's shared half -------------------------------------------------

Backend::~Backend() {
  drop_jobs();
}

namespace {
thread_local bool loop_thread = false;
}  // namespace

bool Backend::loop_runs_here() {
  return loop_thread;
}

Result<void> Backend::run(const Context& context, std::function<Result<void>()> ready) {
  ready_ = std::move(ready);
  loop_thread = true;
  auto result = run_loop(context);
  loop_thread = false;
  // What was queued for the loop is answered: it will never run.
  stop();
  if (!result) return result;
  if (ended_with_) return fail(*ended_with_);
  return {};
}

void Backend::loop_ready() {
  if (auto ready = std::move(ready_)) {
    if (auto r = ready(); !r) {
      end_with(std::move(r).error());
      return;
    }
  }
  // Nothing to wait for if the set-up opened no window.
  bool none;
  {
    std::lock_guard lock(mutex_);
    none = windows_.empty();
    if (none) closing_ = true;
  }
  if (none) quit_loop();
}

void Backend::end_with(Error error) {
  if (!ended_with_) ended_with_ = std::move(error);
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  quit_loop();
}

void Backend::stop() {
  std::deque<Job> left;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    left.swap(jobs_);
  }
  for (auto& job : left)
    if (job.refuse) job.refuse();
  std::lock_guard lock(mutex_);
  for (auto& job : left)
    if (!job.refuse) dropped_.push_back(std::move(job));
}

void Backend::drop_jobs() {
  std::vector<Job> dropped;
  std::deque<Job> queued;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(dropped_);
    queued.swap(jobs_);
  }
  for (auto& job : queued)
    if (job.refuse) job.refuse();
}

bool Backend::closing() const {
  std::lock_guard lock(mutex_);
  return closing_;
}

// Takes the job only when it is queued.
bool Backend::queue(Job&& job) {
  bool first;
  {
    std::lock_guard lock(mutex_);
    if (closing_) return false;
    first = jobs_.empty();
    jobs_.push_back(std::move(job));
  }
  if (first) wake();
  return true;
}

bool Backend::post(std::function<void()> job) {
  Job queued{std::move(job), {}};
  if (queue(std::move(queued))) return true;
  // Kept until drop_jobs, so that what it holds goes on the window thread.
  std::lock_guard lock(mutex_);
  // queue() moves from it only when it returns true.
  // NOLINTNEXTLINE(bugprone-use-after-move)
  dropped_.push_back(std::move(queued));
  return false;
}

void Backend::run_jobs() {
  std::deque<Job> now;
  {
    std::lock_guard lock(mutex_);
    now.swap(jobs_);
  }
  for (auto& job : now) {
    try {
      job.run();
    } catch (...) {
      // A job's failure is its own; the loop carries on.
    }
  }
}

template <class T>
Result<T> Backend::on_loop(std::function<Result<T>()> fn) {
  if (closing()) return fail_with(std::string(texts::kClosing));
  if (loop_runs_here()) return fn();
  auto done = std::make_shared<std::promise<Result<T>>>();
  auto answer = done->get_future();
  auto settle = [done](Result<T> r) {
    try {
      done->set_value(std::move(r));
    } catch (const std::future_error&) {
    }
  };
  Job job{[fn = std::move(fn), settle] { settle(fn()); },
          [settle] { settle(fail_with(std::string(texts::kClosing))); }};
  if (!queue(std::move(job))) return fail_with(std::string(texts::kClosing));
  return answer.get();
}

Result<void> Backend::create_window(std::shared_ptr<WebviewEvents> events) {
  if (closing()) return fail_with(std::string(texts::kClosing));
  return open_window(std::move(events));
}

void Backend::window_opened(std::shared_ptr<WebviewEvents> events) {
  std::lock_guard lock(mutex_);
  const std::string label = events->label();
  windows_[label] = std::move(events);
}

void Backend::window_closed(std::string_view label) {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    windows_.erase(it);
    last = windows_.empty();
    // The program ends with its last window.
    if (last) closing_ = true;
  }
  if (last) quit_loop();
}

std::shared_ptr<WebviewEvents> Backend::events_of(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// A window that is not there: gone with the rest when the program is ending.
Error Backend::missing_window(const std::string& label) const {
  return Error{closing() ? std::string(texts::kClosing) : texts::no_window(label)};
}

Result<WindowState> Backend::window_state(std::string_view label) {
  std::string name(label);
  return on_loop<WindowState>([this, name]() -> Result<WindowState> {
    if (!events_of(name)) return fail(missing_window(name));
    return read_window_state(name);
  });
}

Result<void> Backend::toggle_maximize(std::string_view label) {
  std::string name(label);
  auto r = on_loop<std::monostate>([this, name]() -> Result<std::monostate> {
    if (!events_of(name)) return fail(missing_window(name));
    toggle_maximized(name);
    return std::monostate{};
  });
  if (!r) return fail(std::move(r).error());
  return {};
}

bool developer_tools_built() {
#ifdef VELMORA_DEV_TOOLS
  return true;
#else
  return false;
#endif
}

Result<void> Backend::toggle_devtools(std::string_view label) {
  if (!dev_tools_) return fail_with(std::string(texts::kDevToolsOff));
  std::string name(label);
  auto r = on_loop<std::monostate>([this, name]() -> Result<std::monostate> {
    if (!events_of(name)) return fail(missing_window(name));
    if (auto shown = show_devtools(name); !shown) return fail(std::move(shown).error());
    return std::monostate{};
  });
  if (!r) return fail(std::move(r).error());
  return {};
}

Result<void> Backend::show_devtools(std::string_view) {
  return fail_with("developer tools are not available on this platform");
}

std::vector<std::string> Backend::window_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  if (closing_) return labels;
  for (const auto& [label, events] : windows_) labels.push_back(label);
  return labels;
}

Result<void> Backend::run_page_script(std::string_view label, std::string script,
                                      std::optional<std::uint64_t> document) {
  std::string name(label);
  auto r = on_loop<std::monostate>(
      [this, name, script = std::move(script), document]() -> Result<std::monostate> {
        auto events = events_of(name);
        if (!events) return fail(missing_window(name));
        if (document && events->document() != *document)
          return fail_with("the document of window " + name + " is gone");
        if (auto done = evaluate_script(name, script); !done) return fail(std::move(done).error());
        return std::monostate{};
      });
  if (!r) return fail(std::move(r).error());
  return {};
}

std::optional<std::string> Backend::known_folder(std::string_view name) {
  auto folder = known_folder_named(name);
  if (!folder) return std::nullopt;
  return folder_path(*folder);
}

}  // namespace shell
