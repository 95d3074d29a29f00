#include "src/lib/startup.h"

#include <string>

#include "config/assets.h"
#include "config/build_settings.h"
#include "config/context.h"
#include "config/navigation_table.h"
#include "opener/opener.h"
#include "shell/fatal.h"
#include "shell/platform/process.h"
#include "shell/thread.h"
#include "src/lib/messages.h"

namespace app {
namespace {

// The line on standard error, told to the user too unless a dialog of the
// failure's own has done so, then the end with the failure's status.
[[noreturn]] void fail(const std::string& text, bool shown = false) {
  shell::fatal(
      text, shown ? nullptr : +[](std::string_view line) {
        shell::platform::tell_failure(config::kProductName, line);
      });
}

}  // namespace

void startup(ContextRoutine routine, const BackendFactory& backend) {
  // First of all: what the system answers later (a size read on the context
  // thread among it) depends on it.
  (void)shell::platform::prepare_process();
  shell::AppBuilder builder;
  builder.plugin(opener::init({.link_schemes = config::navigation_table().external_schemes}));
  builder.setup([](shell::App& a) { return setup(a); });

  shell::AssetTable assets = config::embedded_assets();
  auto thread = shell::spawn_thread(
      std::string(kContextThreadName), kContextThreadStackSize,
      [routine = std::move(routine), assets] {
        auto context = routine(assets);
        // Reported by the worker, as an unhandled failure is.
        if (!context)
          shell::report_thread_failure(std::string(kContextThreadName), context.error().message);
        return context;
      });
  if (!thread) fail(std::string(messages::kThreadSpawnFailed) + ": " + thread.error().message);

  auto joined = std::move(thread).value().join();
  if (!joined || !joined.value()) fail(std::string(messages::kContextCreationFailed));

  auto run = std::move(builder).run(std::move(joined).value().value(), backend());
  if (!run) {
    // A failure that names its own text ends the program with exactly that.
    if (run.error().stops) fail(run.error().message, run.error().shown);
    fail(std::string(messages::kRunFailedPrefix) + ": " + run.error().message, run.error().shown);
  }
}

}  // namespace app
