// One navigation decision of the main window, parse included, as the
// backend asks it: kept on the application host, handed off elsewhere (the
// system call replaced by a counter), refused.

#include <benchmark/benchmark.h>

#include "opener/opener.h"
#include "recording_backend.h"
#include "src/lib/startup.h"

namespace {

class CountingOpener final : public shell::Plugin {
 public:
  std::string_view name() const override { return "opener"; }
  shell::Result<void> initialize(shell::App& app) override {
    app.manage(opener::Opener([](const std::string&) -> shell::Result<void> { return {}; }));
    return {};
  }
};

shell::WebviewEvents& main_window() {
  static auto log = [] {
    auto l = std::make_shared<test::BackendLog>();
    shell::AppBuilder builder;
    builder.plugin(std::make_unique<CountingOpener>());
    builder.setup([](shell::App& a) { return app::setup(a); });
    (void)std::move(builder).run(shell::Context{}, std::make_unique<test::RecordingBackend>(l));
    return l;
  }();
  return *log->windows.front();
}

void Decide(benchmark::State& state, const char* address) {
  auto& window = main_window();
  for (auto _ : state) benchmark::DoNotOptimize(window.navigation_starting(address));
}
BENCHMARK_CAPTURE(Decide, app_host, "https://workbay.velmora.com/projects/42?tab=board#card-7");
BENCHMARK_CAPTURE(Decide, handed_off, "https://docs.example.com/guide/start?ref=workbay");
BENCHMARK_CAPTURE(Decide, refused, "file:///etc/passwd");
BENCHMARK_CAPTURE(Decide, idn_host, "https://bücher.example/");

}  // namespace
