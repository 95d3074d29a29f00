#pragma once

// Layout of the static dictionary (RFC 7932, section 8). The bytes themselves
// are generated at build time from the build machine's libbrotli.

#include <array>
#include <cstddef>
#include <cstdint>

namespace shell::brotli::detail {

inline constexpr std::size_t kDictionarySize = 122784;
inline constexpr int kMinWordLength = 4;
inline constexpr int kMaxWordLength = 24;

extern const std::uint8_t kDictionaryData[kDictionarySize];

// log2 of the number of words of each length (NDBITS).
inline constexpr std::array<std::uint8_t, kMaxWordLength + 1> kWordCountBits = {
    0, 0, 0, 0, 10, 10, 11, 11, 10, 10, 10, 10, 10, 9, 9, 8, 7, 7, 8, 7, 7, 6, 6, 5, 5};

// Offset of the first word of each length (DOFFSET).
inline constexpr std::array<std::uint32_t, kMaxWordLength + 2> kWordOffsets = [] {
  std::array<std::uint32_t, kMaxWordLength + 2> offsets{};
  std::uint32_t offset = 0;
  for (int length = kMinWordLength; length <= kMaxWordLength; ++length) {
    offsets[length] = offset;
    offset += static_cast<std::uint32_t>(length) << kWordCountBits[length];
  }
  offsets[kMaxWordLength + 1] = offset;
  return offsets;
}();

static_assert(kWordOffsets[kMaxWordLength + 1] == kDictionarySize);

}  // namespace shell::brotli::detail
