// Decoding speed of ours against libbrotli's decoder. Besides the plain
// throughput figures, the Ratio benchmarks time both decoders on the same
// stream in alternation and report ours / libbrotli as the "ratio" counter.

#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <chrono>
#include <stdexcept>

#include "corpus.h"
#include "oracle.h"
#include "shell/brotli/brotli.h"

namespace {

namespace bc = velmora::brotli_corpus;

struct Sample {
  bc::Bytes input;
  bc::Bytes stream;
};

const Sample& sample(bool large) {
  static const Sample page = [] {
    Sample s;
    s.input = bc::make_input({"page", bc::Kind::html, 1024, 21});
    s.stream = bc::encode(s.input, {0, 11, 22, true});
    return s;
  }();
  static const Sample mib = [] {
    Sample s;
    s.input = bc::make_input({"mib", bc::Kind::html, 1 << 20, 22});
    s.stream = bc::encode(s.input, {0, 11, 22, true});
    return s;
  }();
  return large ? mib : page;
}

void ours(const Sample& s) {
  auto r = shell::brotli::decode(s.stream);
  if (!r.ok() || r->size() != s.input.size()) throw std::runtime_error("ours failed");
  benchmark::DoNotOptimize(r->data());
}

void libbrotli(const Sample& s, bc::Bytes& out) {
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(s.stream.size(), s.stream.data(), &size, out.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != s.input.size())
    throw std::runtime_error("libbrotli failed");
  benchmark::DoNotOptimize(out.data());
}

void BM_Ours(benchmark::State& state) {
  const Sample& s = sample(state.range(0) != 0);
  for (auto _ : state) ours(s);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.input.size()));
  state.counters["stream_bytes"] = static_cast<double>(s.stream.size());
}

void BM_Libbrotli(benchmark::State& state) {
  const Sample& s = sample(state.range(0) != 0);
  bc::Bytes out(s.input.size());
  for (auto _ : state) libbrotli(s, out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.input.size()));
}

void BM_Ratio(benchmark::State& state) {
  const Sample& s = sample(state.range(0) != 0);
  bc::Bytes out(s.input.size());
  using clock = std::chrono::steady_clock;
  clock::duration ours_time{}, lib_time{};
  for (auto _ : state) {
    const auto t0 = clock::now();
    ours(s);
    const auto t1 = clock::now();
    libbrotli(s, out);
    const auto t2 = clock::now();
    ours_time += t1 - t0;
    lib_time += t2 - t1;
  }
  state.counters["ratio"] =
      static_cast<double>(ours_time.count()) / static_cast<double>(lib_time.count());
}

BENCHMARK(BM_Ours)->ArgName("mib")->Arg(0)->Arg(1);
BENCHMARK(BM_Libbrotli)->ArgName("mib")->Arg(0)->Arg(1);
BENCHMARK(BM_Ratio)->ArgName("mib")->Arg(0)->Arg(1);

}  // namespace
