// One whole bridge round trip on the native side: decode, access check,
// dispatch to the task pool, the command, encode, answer.

#include <benchmark/benchmark.h>

#include "bridge_fixture.h"

namespace {

test::BridgeFixture& app() {
  static test::BridgeFixture fixture;
  return fixture;
}

void RoundTripAdmitted(benchmark::State& state) {
  const std::string m =
      R"({"id":1,"cmd":"plugin:app|version","args":{},"url":"velmora://localhost/"})";
  for (auto _ : state) benchmark::DoNotOptimize(app().call(m));
}
BENCHMARK(RoundTripAdmitted);

void RoundTripRefused(benchmark::State& state) {
  const std::string m =
      R"({"id":1,"cmd":"plugin:window|close","args":{},"url":"velmora://localhost/"})";
  for (auto _ : state) benchmark::DoNotOptimize(app().call(m));
}
BENCHMARK(RoundTripRefused);

}  // namespace
