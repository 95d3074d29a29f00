// Arbitrary bytes: ours never crashes, and agrees with libbrotli's decoder on
// which inputs are streams and on what they decode to. libbrotli stops at the
// end of the last meta-block and ignores what follows; ours refuses trailing
// bytes, so there ours must name them and decode the stream without them.

#include <brotli/decode.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "shell/brotli/brotli.h"

namespace {

constexpr std::size_t kLimit = std::size_t{1} << 22;

bool same(const shell::Result<std::vector<std::uint8_t>, shell::brotli::DecodeError>& ours,
          const std::uint8_t* expected, std::size_t size) {
  return ours.ok() && ours->size() == size && (size == 0 || std::memcmp(ours->data(), expected, size) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::vector<std::uint8_t> reference(kLimit);
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::size_t avail_in = size;
  const std::uint8_t* next_in = data;
  std::size_t avail_out = reference.size();
  std::uint8_t* next_out = reference.data();
  const bool reference_ok = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out,
                                                          nullptr) == BROTLI_DECODER_RESULT_SUCCESS;
  BrotliDecoderDestroyInstance(state);
  const std::size_t used = size - avail_in;
  const std::size_t reference_size = reference.size() - avail_out;

  const auto ours = shell::brotli::decode({data, size}, kLimit);
  if (!ours.ok() && ours.error().message.empty()) std::abort();
  if (reference_ok && used < size) {
    if (ours.ok() || ours.error().code != shell::brotli::DecodeError::Code::trailing_bytes) std::abort();
    if (!same(shell::brotli::decode({data, used}, kLimit), reference.data(), reference_size)) std::abort();
    return 0;
  }
  if (ours.ok() != reference_ok) std::abort();
  if (reference_ok && !same(ours, reference.data(), reference_size)) std::abort();
  return 0;
}
