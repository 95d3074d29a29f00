/*
 * Decides what a web view may do and carries work from other threads to the window thread.
 * WebviewEvents judges navigations, answers local requests and takes bridge calls through
 * decoding, closing, document, access and handler checks to the task pool. A command there that
 * needs a window goes through Backend::on_loop, which queues a job, wakes the loop and waits for
 * the answer. mutex_ guards the job queue, the dropped jobs, the window table and closing_;
 * platform code and job callbacks are called outside it, as they may come back into the backend.
 * Once closing_ is set, no further job is queued.
 */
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

// Names are compared exactly, case included: "localData" is found, "localdata" gives nullopt.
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

// ---- one web view's decisions ------------------------------------------------

WebviewEvents::WebviewEvents(AppHandle app, WindowAttributes attrs)
    : app_(std::make_unique<AppHandle>(std::move(app))),
      attrs_(std::move(attrs)),
      window_origin_(local::window_origin(attrs_.url.url)) {}

// Runs when the last holder of the shared pointer lets go, which can be later than window_closed()
// if a caller still has the result of events_of().
WebviewEvents::~WebviewEvents() {
  app_->events().forget_window(attrs_.label);
}

std::vector<DocumentScript> ordered_document_scripts(std::string_view relay,
                                                     std::vector<std::string> plugin_scripts) {
  // The order is part of the result: the bridge's page script, the relay, then the plug-in scripts
  // in the order their plug-ins were added. The relay alone goes into the bridge world.
  std::vector<DocumentScript> scripts;
  scripts.push_back({std::string(bridge::page_script()), DocumentScript::World::page, true});
  scripts.push_back({std::string(relay), DocumentScript::World::bridge, true});
  for (auto& s : plugin_scripts)
    scripts.push_back({std::move(s), DocumentScript::World::page, true});
  return scripts;
}

std::vector<DocumentScript> WebviewEvents::document_scripts(std::string_view relay) const {
  std::vector<std::string> plugin_scripts;
  for (const auto& plugin : app_->plugins())
    for (auto& s : plugin->page_scripts()) plugin_scripts.push_back(std::move(s));
  return ordered_document_scripts(relay, std::move(plugin_scripts));
}

bool WebviewEvents::navigation_starting(std::string_view address) {
  auto parsed = url::Url::parse(address);
  // An address that is no URL cannot be judged, so it does not load.
  if (!parsed) {
    if (log::enabled()) log::debug("navigation to " + std::string(address) + ": cancelled, no URL");
    return false;
  }
  // A window without a hook loads any address that parses, subject to the plug-ins below.
  NavigationVerdict verdict =
      attrs_.on_navigation ? attrs_.on_navigation(*parsed) : NavigationVerdict::load();
  bool loads = false;
  const char* what = "cancelled";
  switch (verdict.kind) {
    case NavigationVerdict::Kind::load:
      loads = true;
      what = "loads";
      // Plug-ins can turn a load into a cancel but not the reverse. The loop does not stop at the
      // first refusal, so later plug-ins still see the address.
      for (const auto& plugin : app_->plugins())
        if (!plugin->on_navigation(*parsed)) {
          loads = false;
          what = "cancelled by a plug-in";
        }
      break;
    case NavigationVerdict::Kind::cancel:
      break;
    case NavigationVerdict::Kind::hand_off:
      what = "handed to the system";
      // After the engine's handler: the system's handler may take a while.
      if (verdict.hand_off) (void)app_->backend().post(std::move(verdict.hand_off));
      break;
    case NavigationVerdict::Kind::stop:
      what = "cancelled, the program ends";
      // The error becomes the result of run(), unless an earlier one was already recorded.
      app_->backend().end_with(std::move(verdict.error));
      break;
  }
  if (log::enabled()) log::debug("navigation to " + std::string(parsed->href()) + ": " + what);
  return loads;
}

Recovery WebviewEvents::engine_failed(EngineFailure failure) {
  Recovery r = recovery_.on_failure(failure, RecoveryBudget::Clock::now());
  if (log::enabled())
    log::debug(std::string("the engine failed under ") + attrs_.label +
               (r == Recovery::reload    ? ": reloading"
                : r == Recovery::rebuild ? ": building the web view again"
                                         : ": giving up"));
  return r;
}

// Asks the window's hook without acting on the verdict: its hand_off job and its error are
// discarded, and plug-ins are not consulted. The hook can therefore run more than once for one
// address and should leave its effects to the verdict. For the same reason loads() may say yes to
// an address that a plug-in later cancels.
std::optional<NavigationVerdict::Kind> WebviewEvents::hook_says(std::string_view address) const {
  auto parsed = url::Url::parse(address);
  if (!parsed) return std::nullopt;
  return attrs_.on_navigation ? attrs_.on_navigation(*parsed).kind : NavigationVerdict::Kind::load;
}

bool WebviewEvents::loads(std::string_view address) const {
  return hook_says(address) == NavigationVerdict::Kind::load;
}

bool WebviewEvents::hands_off(std::string_view address) const {
  auto kind = hook_says(address);
  // A stop counts too: like a hand-off, it means that the address does not load here but something
  // else has to happen.
  return kind == NavigationVerdict::Kind::hand_off || kind == NavigationVerdict::Kind::stop;
}

NewWindow WebviewEvents::new_window_requested(std::string_view address) {
  if (log::enabled()) log::debug("a new window for " + std::string(address) + " was refused");
  return NewWindow::refuse;
}

void WebviewEvents::document_created() {
  std::uint64_t document = 0;
  {
    std::lock_guard lock(document_mutex_);
    // Each new document gets the next number, which lets run_page_script() tell a script meant for
    // an earlier page. The number is copied out so that the event bus is called without the lock.
    document = ++document_;
  }
  app_->events().document_committed(attrs_.label, document);
}

std::uint64_t WebviewEvents::document() const {
  std::lock_guard lock(document_mutex_);
  return document_;
}

local::Response WebviewEvents::local_request(std::string_view request_url) const {
  return local::handle_request(app_->context().assets, request_url, window_origin_);
}

local::Response WebviewEvents::local_request(std::string_view request_url,
                                             std::string_view method) const {
  if (method == "OPTIONS") return local::preflight_response(window_origin_);
  return local_request(request_url);
}

local::Response WebviewEvents::local_failure(std::string_view why) const {
  return local::failure_response(window_origin_,
                                 "the request could not be answered: " + std::string(why));
}

void WebviewEvents::bridge_message(std::string_view message, const BridgeSender& sender,
                                   Reply answer) const {
  app_->count_call_received();
  // Wraps the answer so that refusals and results alike are counted, for the comparison at the end
  // of AppBuilder::run. It is called on this thread for refusals and on a pool thread for results,
  // so the answer callback has to work from both.
  Reply reply = [app = *app_, answer = std::move(answer)](std::string text) {
    app.count_call_answered();
    answer(std::move(text));
  };
  auto request = bridge::decode(message);
  if (!request) {
    reply(bridge::encode_error(request.error().id, request.error().message));
    return;
  }
  const std::uint64_t id = request->id;
  // Also keeps late calls away from the task pool, which run() destroys before it puts a closing
  // backend in place.
  if (app_->backend().closing()) {
    reply(bridge::encode_error(id, texts::kClosing));
    return;
  }
  // Judged by the document that made the call: one that is no longer shown
  // (a navigation under way), or whose address is no URL, is refused.
  const std::string& document = sender.attested ? *sender.attested : request->document_url;
  if (!bridge::same_document(document, sender.current)) {
    reply(bridge::encode_error(id, bridge::no_longer_shown(request->command)));
    return;
  }
  // Takes the document number now, when the call arrives, because the page may have moved on by
  // the time the command runs.
  Caller caller{attrs_.label, attrs_.label, bridge::origin_of(document), this->document()};
  auto grants =
      app_->access().check(request->command, caller.window, caller.webview, caller.origin);
  if (!grants) {
    reply(bridge::encode_error(id, acl::refusal_text(request->command)));
    return;
  }
  // Looked up after the access check, so a command that is not granted gets the refusal text
  // whether or not a handler exists.
  const CommandHandler* handler = app_->command(request->command);
  if (!handler) {
    reply(bridge::encode_error(id, not_provided_text(request->command)));
    return;
  }
  // The job takes the request with it, so the name is copied for the message below, as the id was
  // above.
  const std::string command = request->command;
  // The job owns the caller, the grants and the request, since this function returns before it
  // runs. The handler is a plain pointer into the command registry: its entry must stay in place
  // until the job is done.
  auto job = [app = *app_, caller = std::move(caller), grants = std::move(*grants),
              request = std::move(request).value(), handler, reply] {
    CommandCall call{app, caller, grants, request.command, request.args};
    Result<nlohmann::json> result = fail_with("command failed");
    try {
      result = (*handler)(call);
    } catch (const std::exception& e) {
      result = fail_with(std::string("Command ") + request.command + " failed: " + e.what());
    }
    reply(result ? bridge::encode_result(request.id, *result)
                 : bridge::encode_error(request.id, result.error().message));
  };
  if (!app_->tasks().post(std::move(job)))
    reply(bridge::encode_error(id,
                               "too many calls are waiting; command " + command + " was not run"));
}

// ---- the backend's shared half -------------------------------------------------

Backend::~Backend() {
  drop_jobs();
}

namespace {
// Kept per thread, not per backend: it tells whether the current thread is inside run().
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
  // A failure of the loop itself takes precedence over an error recorded by end_with().
  if (!result) return result;
  if (ended_with_) return fail(*ended_with_);
  return {};
}

// The platform's run_loop calls this on its own thread once jobs and windows can be handled. A
// window counts from its window_opened() call, so one opened by the set-up has to be registered
// before ready() returns, or the program ends here.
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
  // The first error wins. ended_with_ is not under the mutex and run() reads it after the loop, so
  // call this on the loop's thread. quit_loop() can be reached again when the last window then
  // closes and has to bear the repeat.
  if (!ended_with_) ended_with_ = std::move(error);
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  quit_loop();
}

// Ends the queue: callers waiting in on_loop are refused, while posted jobs, which have no refuse,
// are kept unrun for drop_jobs(). With one window_state() call and one posted job waiting, the
// first gets the closing error and the second moves to dropped_.
void Backend::stop() {
  // Declared before the locks, so the refused jobs and what they hold are destroyed after the
  // mutex is released.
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

// Destroys the kept jobs without running them, on the calling thread, which therefore has to be
// the window thread. Both lists are swapped out first, so a destructor that calls back into the
// backend does not meet a held mutex.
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
    // One wake per batch is enough, because run_jobs() takes the whole queue: three jobs queued
    // before the loop gets round to them cause one wake.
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
    // Jobs queued while these run go into the emptied queue, which causes a new wake, so they wait
    // for the next round and the loop can handle other events in between.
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

// Runs fn on the loop's thread and returns its result. On that thread it is called directly, since
// waiting there for a queued job would block the loop that has to run it. Other threads block
// until the job is run or refused, so once the loop stops taking jobs, stop() has to be reached:
// AppBuilder::run waits for the pool's commands before it destroys the backend.
template <class T>
Result<T> Backend::on_loop(std::function<Result<T>()> fn) {
  if (closing()) return fail_with(std::string(texts::kClosing));
  if (on_loop_thread()) return fn();
  auto done = std::make_shared<std::promise<Result<T>>>();
  auto answer = done->get_future();
  // Shared by the run and refuse sides; the first to settle gives the answer and a second attempt
  // is ignored.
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

// Opens on the calling thread and not through on_loop, so the caller has to be on the window
// thread already.
Result<void> Backend::create_window(std::shared_ptr<WebviewEvents> events) {
  if (closing()) return fail_with(std::string(texts::kClosing));
  return open_window(std::move(events));
}

void Backend::window_opened(std::shared_ptr<WebviewEvents> events) {
  std::lock_guard lock(mutex_);
  const std::string label = events->label();
  // A label that is already in the table gets its entry replaced.
  windows_[label] = std::move(events);
}

void Backend::window_closed(std::string_view label) {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    windows_.erase(it);
    // The table is checked and closing_ set under one lock, so no job is queued between the last
    // window's going and the refusal of new work. A label that is not in the table changes
    // nothing.
    last = windows_.empty();
    // The program ends with its last window.
    if (last) closing_ = true;
  }
  if (last) quit_loop();
}

// The shared pointer keeps the events object usable after the lock is released, even if its window
// closes meanwhile.
std::shared_ptr<WebviewEvents> Backend::events_of(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// A window that is not there: gone with the rest when the program is ending.
Error Backend::missing_window(const std::string& label) const {
  // closing() takes mutex_, so this must be called without it.
  return Error{closing() ? std::string(texts::kClosing) : texts::no_window(label)};
}

Result<WindowState> Backend::window_state(std::string_view label) {
  std::string name(label);
  return on_loop<WindowState>([this, name]() -> Result<WindowState> {
    // Looked up inside the job, not before queueing, because the window may close while the job
    // waits.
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

// What a backend that does not override this answers; toggle_devtools() passes the error on to its
// caller.
Result<void> Backend::show_devtools(std::string_view) {
  return fail_with("developer tools are not available on this platform");
}

std::vector<std::string> Backend::window_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> labels;
  // Windows may still be in the table while the program is closing, but none are listed, in line
  // with the refusal of calls on them.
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
        // Compared on the loop's thread just before the script runs: a script meant for document 3
        // is refused once the window shows document 4. Without a number it runs in whatever
        // document is there.
        if (document && events->document() != *document)
          return fail_with("the document of window " + name + " is gone");
        if (auto done = evaluate_script(name, script); !done) return fail(std::move(done).error());
        return std::monostate{};
      });
  if (!r) return fail(std::move(r).error());
  return {};
}

// nullopt stands both for a name that is not known and for a folder the platform does not give.
// folder_path() runs on the calling thread, with no hop to the loop.
std::optional<std::string> Backend::known_folder(std::string_view name) {
  auto folder = known_folder_named(name);
  if (!folder) return std::nullopt;
  return folder_path(*folder);
}

}  // namespace shell
