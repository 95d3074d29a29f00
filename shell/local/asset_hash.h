#pragma once

// The hash of the embedded asset table. The build-time embedding tool and
// the run-time look-up must agree on it, so it lives in one header.

#include <cstdint>
#include <string_view>

namespace shell::local {

// FNV-1a, 64 bits.
constexpr std::uint64_t asset_hash(std::string_view key) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace shell::local
