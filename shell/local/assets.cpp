#include "shell/local/assets.h"

#include "shell/brotli/brotli.h"
#include "shell/local/asset_hash.h"

namespace shell::local {

std::optional<std::vector<std::uint8_t>> lookup_asset(const AssetTable& table,
                                                      std::string_view key) {
  const auto& buckets = table.buckets;
  if (buckets.empty()) return std::nullopt;
  // Open addressing with linear probing; the table size is a power of two
  // and always has free buckets, so the probe ends.
  const std::size_t mask = buckets.size() - 1;
  for (std::size_t i = asset_hash(key) & mask;; i = (i + 1) & mask) {
    const std::int32_t index = buckets[i];
    if (index < 0) return std::nullopt;
    const EmbeddedAsset& asset = table.assets[static_cast<std::size_t>(index)];
    if (asset.key != key) continue;
    auto bytes = brotli::decode(asset.brotli);
    if (!bytes) return std::nullopt;
    return std::move(bytes).value();
  }
}

}  // namespace shell::local
