#include "oracle.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

namespace velmora::brotli_corpus {

Bytes encode(const Bytes& input, const EncodeSettings& shape) {
  BrotliEncoderState* enc = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  BrotliEncoderSetParameter(enc, BROTLI_PARAM_QUALITY, static_cast<std::uint32_t>(shape.quality));
  BrotliEncoderSetParameter(enc, BROTLI_PARAM_LGWIN, static_cast<std::uint32_t>(shape.lgwin));
  BrotliEncoderSetParameter(enc, BROTLI_PARAM_MODE,
                            shape.text_mode ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC);
  BrotliEncoderSetParameter(enc, BROTLI_PARAM_SIZE_HINT, static_cast<std::uint32_t>(input.size()));
  Bytes out;
  std::size_t avail_in = input.size();
  const std::uint8_t* next_in = input.data();
  std::uint8_t buffer[1 << 16];
  for (;;) {
    std::size_t avail_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    if (!BrotliEncoderCompressStream(enc, BROTLI_OPERATION_FINISH, &avail_in, &next_in, &avail_out,
                                     &next_out, nullptr))
      throw std::runtime_error("libbrotli failed to encode");
    out.insert(out.end(), buffer, next_out);
    if (BrotliEncoderIsFinished(enc)) break;
  }
  BrotliEncoderDestroyInstance(enc);
  return out;
}

Verdict reference_decode(const std::uint8_t* data, std::size_t size, std::size_t limit) {
  BrotliDecoderState* dec = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  Verdict v;
  std::size_t avail_in = size;
  const std::uint8_t* next_in = data;
  std::uint8_t buffer[1 << 16];
  for (;;) {
    std::size_t avail_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    const BrotliDecoderResult r =
        BrotliDecoderDecompressStream(dec, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    v.output.insert(v.output.end(), buffer, next_out);
    if (v.output.size() > limit) break;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      v.accepted = avail_in == 0;
      break;
    }
    if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
  }
  BrotliDecoderDestroyInstance(dec);
  if (!v.accepted) v.output.clear();
  v.size = v.output.size();
  v.hash = hash(v.output.data(), v.output.size());
  return v;
}

namespace {

// Runs fn(i) for i in [0, n) on a few threads.
template <class F>
void parallel_for(std::size_t n, F fn) {
  std::atomic<std::size_t> next{0};
  const unsigned threads = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (std::size_t i; (i = next++) < n;) fn(i);
    });
  }
  for (auto& t : pool) t.join();
}

}  // namespace

Corpus build_corpus() {
  Corpus corpus;
  std::vector<Bytes> data(inputs().size());
  parallel_for(data.size(), [&](std::size_t i) { data[i] = make_input(inputs()[i]); });
  const auto& shapes = encode_specs();
  corpus.streams.resize(shapes.size());
  // Largest first, so the slow encodings do not end up last on one thread.
  std::vector<std::size_t> order(shapes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return data[shapes[a].input].size() * static_cast<std::size_t>(shapes[a].quality + 1) >
           data[shapes[b].input].size() * static_cast<std::size_t>(shapes[b].quality + 1);
  });
  parallel_for(order.size(), [&](std::size_t i) {
    const std::size_t s = order[i];
    corpus.streams[s] = encode(data[shapes[s].input], shapes[s]);
  });
  const std::vector<Damage> list = damages(corpus.streams);
  corpus.damaged.resize(list.size());
  parallel_for(list.size(), [&](std::size_t i) {
    const Bytes damaged = brotli_corpus::apply(list[i], corpus.streams[list[i].stream]);
    corpus.damaged[i] = reference_decode(damaged.data(), damaged.size());
  });
  const Bytes dict = dictionary_stream();
  corpus.dictionary = reference_decode(dict.data(), dict.size());
  return corpus;
}

}  // namespace velmora::brotli_corpus
