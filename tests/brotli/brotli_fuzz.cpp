// Arbitrary bytes: ours never crashes, and agrees with libbrotli's decoder on
// which inputs are streams and on what they decode to. libbrotli stops at the
// end of the last meta-block and ignores what follows; ours refuses trailing
// bytes, so there ours must name them and decode the stream without them.
//
// Inputs starting with 'B' are not taken as a stream but as settings and data
// for libbrotli's encoder, whose output is then damaged at one bit (or not):
// random bytes alone seldom get past the first prefix code.

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/brotli/brotli.h"

namespace {

constexpr std::size_t kLimit = std::size_t{1} << 22;

bool same(const shell::Result<std::vector<std::uint8_t>, shell::brotli::DecodeError>& ours,
          const std::uint8_t* expected, std::size_t size) {
  return ours.ok() && ours->size() == size &&
         (size == 0 || std::memcmp(ours->data(), expected, size) == 0);
}

void check(const std::uint8_t* data, std::size_t size) {
  static std::vector<std::uint8_t> reference(kLimit);
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::size_t avail_in = size;
  const std::uint8_t* next_in = data;
  std::size_t avail_out = reference.size();
  std::uint8_t* next_out = reference.data();
  const bool reference_ok =
      BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr) ==
      BROTLI_DECODER_RESULT_SUCCESS;
  BrotliDecoderDestroyInstance(state);
  const std::size_t used = size - avail_in;
  const std::size_t reference_size = reference.size() - avail_out;

  const auto ours = shell::brotli::decode({data, size}, kLimit);
  if (!ours.ok() && ours.error().message.empty()) std::abort();
  if (reference_ok && used < size) {
    if (ours.ok() || ours.error().code != shell::brotli::DecodeError::Code::trailing_bytes)
      std::abort();
    if (!same(shell::brotli::decode({data, used}, kLimit), reference.data(), reference_size))
      std::abort();
    return;
  }
  if (ours.ok() != reference_ok) std::abort();
  if (reference_ok && !same(ours, reference.data(), reference_size)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check(data, size);
  if (size < 6 || data[0] != 'B') return 0;
  // 'B', quality, window, mode, two bytes of bit position (0: no damage), data.
  const int quality = data[1] % 12;
  const int lgwin = 10 + data[2] % 15;
  const auto mode = static_cast<BrotliEncoderMode>(data[3] % 3);
  const std::size_t flip = data[4] | (data[5] << 8);
  std::vector<std::uint8_t> stream(BrotliEncoderMaxCompressedSize(size - 6) + 16);
  std::size_t stream_size = stream.size();
  if (!BrotliEncoderCompress(quality, lgwin, mode, size - 6, data + 6, &stream_size, stream.data()))
    std::abort();
  stream.resize(stream_size);
  const auto ours = shell::brotli::decode(stream);
  if (!same(ours, data + 6, size - 6)) std::abort();
  if (flip != 0) {
    const std::size_t bit = (flip - 1) % (stream.size() * 8);
    stream[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    check(stream.data(), stream.size());
  }
  return 0;
}
