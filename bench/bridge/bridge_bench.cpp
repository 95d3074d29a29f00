// One whole bridge round trip on the native side: decode, access check,
// dispatch to the task pool, the command, encode, answer.

#include <benchmark/benchmark.h>

#include <cstdio>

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

// The resident set of this process, in bytes (Linux; 0 elsewhere).
double resident_bytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * 4096.0;
}

// One document calling listen without end: past the limit each call is
// refused, and what the program holds stays where it was (the counter
// "grown" is the resident set's growth over the run, in bytes).
void ListenFlood(benchmark::State& state) {
  const std::string m =
      R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"flood","handler":1},)"
      R"("url":"velmora://localhost/"})";
  app().events().document_committed();           // a document of its own
  for (int i = 0; i < 2000; ++i) app().call(m);  // up to the limit, and the first refusals
  const double before = resident_bytes();
  for (auto _ : state) benchmark::DoNotOptimize(app().call(m));
  state.counters["grown"] = resident_bytes() - before;
}
BENCHMARK(ListenFlood)->Iterations(1'000'000);

}  // namespace
