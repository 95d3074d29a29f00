#pragma once

// A compiled gettext catalogue (the .mo format msgfmt writes), read whole
// and checked once. Whatever the file holds, nothing is read outside it, and
// an entry that could not be shown as it stands (not UTF-8, other printf
// conversions than its English) is left out, so that its English is shown.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell::i18n {

class Catalogue {
 public:
  // Files larger than this are refused unread: the program's own texts
  // take a few kilobytes.
  static constexpr std::size_t kMaxBytes = 1 << 20;

  // Nothing when `bytes` is not such a catalogue: too short or too long, an
  // unknown magic number or major revision, a table or string outside the
  // file, originals out of order or twice, or a header naming a character
  // set other than UTF-8.
  static std::optional<Catalogue> parse(std::string bytes);

  // The translation of `english`, NUL-terminated and never empty; nullptr
  // when the catalogue has none.
  const char* find(std::string_view english) const;

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::uint32_t key, key_size, value;  // offsets into bytes_
  };
  std::string_view key(const Entry& e) const { return {bytes_.data() + e.key, e.key_size}; }

  std::string bytes_;
  std::vector<Entry> entries_;  // in the file's order, which is by key
};

// Whether `translation` takes the same printf arguments as `english`: the
// same conversions in the same order ("%%" takes none).
bool same_conversions(std::string_view english, std::string_view translation);

}  // namespace shell::i18n
