// One local request end to end (key look-up, decompression, content type,
// headers) beside copying the page's bytes once; prints their ratio.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "config/assets.h"
#include "shell/local/assets.h"
#include "shell/local/local.h"

namespace {

const shell::AssetTable& table() {
  static const shell::AssetTable t = config::embedded_assets();
  return t;
}

void LocalRequest(benchmark::State& state) {
  const std::string url = shell::local::origin_own_form() + "/settings/profile";
  for (auto _ : state) {
    auto r = shell::local::handle_request(table(), url, "https://workbay.velmora.com");
    benchmark::DoNotOptimize(r.body.data());
  }
}
BENCHMARK(LocalRequest);

void CopyPage(benchmark::State& state) {
  const auto page = *shell::local::lookup_asset(table(), "/index.html");
  for (auto _ : state) {
    std::vector<std::uint8_t> copy(page.size());
    std::memcpy(copy.data(), page.data(), page.size());
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(CopyPage);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.times.count("LocalRequest") && reporter.times.count("CopyPage"))
    std::printf("local request / page copy: %.1fx\n",
                reporter.times["LocalRequest"] / reporter.times["CopyPage"]);
  benchmark::Shutdown();
  return 0;
}
