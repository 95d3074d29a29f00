/*
 * Builds the application core, runs the backend's loop over it and takes it down in a fixed order.
 * Copies of AppHandle share one AppCore and forward to its members; the states have a mutex and
 * the call counters are atomic, since bridge calls are received and answered on different threads.
 * Plug-ins are initialised before the loop starts, while the setup hook runs inside it. Afterwards
 * the task pool goes before the backend, because running commands may still call the backend. A
 * backend that refuses work then takes its place for handles that live longer.
 */
#include "shell/app.h"

#include <atomic>
#include <map>
#include <mutex>

#include "shell/backend.h"
#include "shell/bridge/bridge.h"
#include "shell/events.h"
#include "shell/log.h"
#include "shell/task_pool.h"

namespace shell {

struct AppCore {
  Context context;
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::unique_ptr<Backend> backend;
  CommandRegistry commands;
  std::unique_ptr<acl::AccessControl> access;
  std::unique_ptr<TaskPool> tasks;
  EventBus events;
  std::atomic<std::uint64_t> calls_received{0}, calls_answered{0};
  mutable std::mutex state_mutex;
  std::map<std::type_index, std::shared_ptr<void>> states;
};

namespace detail {

std::string state_missing_text(std::string_view type) {
  // GCC's spelling of an unnamed namespace, in the demangled form that
  // Clang also writes.
  std::string name(type);
  // "{anonymous}::Counter" becomes "(anonymous namespace)::Counter". The search goes on from the
  // replacement, which does not contain the GCC form, so the loop ends.
  constexpr std::string_view gcc = "{anonymous}", demangled = "(anonymous namespace)";
  for (auto at = name.find(gcc); at != std::string::npos; at = name.find(gcc, at))
    name.replace(at, gcc.size(), demangled);
  return "state of type " + name +
         " was asked for before it was registered; register it with manage() first";
}

}  // namespace detail

bool AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(core_->state_mutex);
  // emplace leaves an existing entry alone, so pointers already handed out by find_erased stay
  // good when a type is registered twice.
  return core_->states.emplace(type, std::move(value)).second;
}

void* AppHandle::find_erased(std::type_index type) const {
  // The lock covers the lookup, not the use of the object: state that several threads change needs
  // its own locking.
  std::lock_guard lock(core_->state_mutex);
  auto it = core_->states.find(type);
  return it == core_->states.end() ? nullptr : it->second.get();
}

const Context& AppHandle::context() const {
  return core_->context;
}
const std::vector<std::unique_ptr<Plugin>>& AppHandle::plugins() const {
  return core_->plugins;
}
Backend& AppHandle::backend() const {
  return *core_->backend;
}

void AppHandle::register_command(std::string identifier, CommandHandler handler) {
  core_->commands.add(std::move(identifier), std::move(handler));
}

const CommandHandler* AppHandle::command(std::string_view identifier) const {
  return core_->commands.find(identifier);
}

const acl::AccessControl& AppHandle::access() const {
  return *core_->access;
}

// The pool exists until run() resets it after the loop, so this must not be called later. Bridge
// calls that come later are answered by the closing check before they get here.
TaskPool& AppHandle::tasks() const {
  return *core_->tasks;
}

EventBus& AppHandle::events() const {
  return core_->events;
}

AppHandle::BridgeCalls AppHandle::bridge_calls() const {
  return {core_->calls_received.load(), core_->calls_answered.load()};
}
void AppHandle::count_call_received() const {
  ++core_->calls_received;
}
void AppHandle::count_call_answered() const {
  ++core_->calls_answered;
}

namespace {

// What the application's handles reach once the real backend is gone:
// every call is refused as the closing window's.
class EndedBackend final : public Backend {
 public:
  // Marks the backend as closing from the start, so the shared half refuses calls before they
  // reach the overrides below.
  EndedBackend() { stop(); }

 protected:
  Result<void> run_loop(const Context&) override { return {}; }
  void quit_loop() override {}
  Result<void> open_window(std::shared_ptr<WebviewEvents>) override {
    return fail_with(std::string(texts::kClosing));
  }
  void wake() override {}
  WindowState read_window_state(std::string_view) override { return {}; }
  void toggle_maximized(std::string_view) override {}
  Result<void> evaluate_script(std::string_view, const std::string&) override {
    return fail_with(std::string(texts::kClosing));
  }
  std::optional<std::string> folder_path(KnownFolder) override { return std::nullopt; }
};

std::unique_ptr<Backend> ended_backend() {
  return std::make_unique<EndedBackend>();
}

}  // namespace

AppBuilder::AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;
AppBuilder::~AppBuilder() = default;

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Result<void> AppBuilder::run(Context context, std::unique_ptr<Backend> backend) && {
  if (!backend) return fail_with("no backend for this platform");
  if (!context.config.app.windows.empty())
    return fail_with("windows declared in the configuration are not supported");

  auto core = std::make_shared<AppCore>();
  core->context = std::move(context);
  core->plugins = std::move(plugins_);
  core->backend = std::move(backend);
  // Takes the permissions from the core, as the context parameter has been moved from by now.
  core->access = std::make_unique<acl::AccessControl>(core->context.permissions);
  core->tasks = std::make_unique<TaskPool>(2, bridge::kMaxPendingCalls);
  register_core_commands(core->commands, core->context.permissions);
  App app(core);

  for (auto& plugin : core->plugins) {
    // Returns before the loop starts: later plug-ins are not initialised and the setup hook does
    // not run.
    if (auto r = plugin->initialize(app); !r)
      return fail_with("plugin " + std::string(plugin->name()) +
                       " failed to initialise: " + r.error().message);
  }

  SetupHook setup = std::move(setup_);
  // The backend calls this from loop_ready(), while run() is still on the stack, so capturing the
  // locals by reference holds.
  auto result = core->backend->run(core->context, [&]() -> Result<void> {
    if (!setup) return {};
    auto r = setup(app);
    // An error that already stops the program passes unchanged. Any other is turned into one that
    // does, and its shown flag is carried over by hand because only the message goes through
    // stop_with.
    if (!r && !r.error().stops) {
      auto stopped = stop_with("Failed to setup app: error encountered during setup hook: " +
                               r.error().message);
      stopped.error.shown = r.error().shown;
      return stopped;
    }
    return r;
  });
  // The loop is over and the backend takes no more work. The commands still
  // running finish (a call of theirs into the backend is refused); then the
  // backend goes, here, with what it holds and what was handed to it since.
  // Nothing it holds keeps the application.
  core->tasks.reset();
  // Windows still in the old backend hold strong application handles, and the core owns the
  // backend. Replacing it breaks that cycle, so the core can go with the last outside handle.
  core->backend = ended_backend();
  if (auto calls = app.bridge_calls(); calls.answered != calls.received)
    log::warning(std::to_string(calls.received) + " bridge calls came in, " +
                 std::to_string(calls.answered) + " answers went out");
  return result;
}

}  // namespace shell
