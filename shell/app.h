#pragma once

// Application builder, application and application handle.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shell/commands.h"
#include "shell/context.h"
#include "shell/plugin.h"
#include "shell/result.h"

namespace shell {

class Backend;
class TaskPool;
class EventBus;
struct AppCore;
namespace acl {
class AccessControl;
}

namespace detail {
// T's name as the compiler spells it, which needs no demangler at run time.
template <class T>
constexpr const char* signature() {
  return __PRETTY_FUNCTION__;  // "... [with T = X]" (GCC), "... [T = X]" (Clang)
}
template <class T>
std::string type_name() {
  const std::string_view s = signature<T>();
  const auto start = s.find("T = ") + 4;
  return std::string(s.substr(start, s.rfind(']') - start));
}
std::string state_missing_text(std::string_view type);
}  // namespace detail

// The reference-counted handle to the running application. Copies are
// independent handles to the same application.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  // Registers state of type T; false when T is already registered.
  template <class T>
  bool manage(T value) {
    return manage_erased(typeid(T), std::make_shared<T>(std::move(value)));
  }

  // The registered state of type T. When it was never registered, an error
  // that ends the program with a clear message.
  template <class T>
  Result<T*> state() const {
    if (auto* p = try_state<T>()) return p;
    return stop_with(detail::state_missing_text(detail::type_name<T>()));
  }

  template <class T>
  T* try_state() const {
    return static_cast<T*>(find_erased(typeid(T)));
  }

  const Context& context() const;
  const std::vector<std::unique_ptr<Plugin>>& plugins() const;
  Backend& backend() const;

  // Commands that pages may call, by identifier; plug-ins add theirs while
  // they initialise.
  void register_command(std::string identifier, CommandHandler handler);
  const CommandHandler* command(std::string_view identifier) const;
  // The access check over the context's permission table, behind its lock.
  const acl::AccessControl& access() const;
  TaskPool& tasks() const;
  EventBus& events() const;
  // Bridge calls that reached the native side, and the answers given.
  struct BridgeCalls {
    std::uint64_t received = 0;
    std::uint64_t answered = 0;
  };
  BridgeCalls bridge_calls() const;
  void count_call_received() const;
  void count_call_answered() const;
  AppCore& core() const { return *core_; }

 private:
  friend class WeakAppHandle;
  bool manage_erased(std::type_index type, std::shared_ptr<void> value);
  void* find_erased(std::type_index type) const;

  std::shared_ptr<AppCore> core_;
};

// A handle that does not keep the application alive: what the
// application's own parts hold (its windows' state, their navigation
// hooks), so that nothing the application owns owns it in turn.
class WeakAppHandle {
 public:
  explicit WeakAppHandle(const AppHandle& app) : core_(app.core_) {}
  // The application, while it is there.
  std::optional<AppHandle> lock() const {
    if (auto core = core_.lock()) return AppHandle(std::move(core));
    return std::nullopt;
  }

 private:
  std::weak_ptr<AppCore> core_;
};

// What the setup hook gets: mutable access to the application.
class App : public AppHandle {
 public:
  using AppHandle::AppHandle;
  AppHandle handle() const { return *this; }
};

using SetupHook = std::function<Result<void>(App&)>;

class AppBuilder {
 public:
  AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;
  ~AppBuilder();

  AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
  AppBuilder& setup(SetupHook hook);

  // Builds the application from the context and runs the backend's event
  // loop on this thread until the last window closes. An error when the
  // application cannot be built or run; one that stops the program when the
  // setup hook fails. Work still under way when the loop ends is answered
  // before the backend goes.
  Result<void> run(Context context, std::unique_ptr<Backend> backend) &&;

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
};

// The backend the shipped program runs on (GTK on Linux, Win32 on Windows),
// defined by the backend library that the program links.
std::unique_ptr<Backend> make_platform_backend();

}  // namespace shell
