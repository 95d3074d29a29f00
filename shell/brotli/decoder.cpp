#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "shell/brotli/brotli.h"
#include "shell/brotli/dictionary.h"

namespace shell::brotli {

namespace {

using Code = DecodeError::Code;

// ---------------------------------------------------------------------------
// Format tables

struct LengthCode {
  std::uint32_t base;
  std::uint8_t extra;
};

constexpr std::array<LengthCode, 24> kInsertLengths = {{
    {0, 0},   {1, 0},   {2, 0},   {3, 0},   {4, 0},     {5, 0},     {6, 1},     {8, 1},
    {10, 2},  {14, 2},  {18, 3},  {26, 3},  {34, 4},    {50, 4},    {66, 5},    {98, 5},
    {130, 6}, {194, 7}, {322, 8}, {578, 9}, {1090, 10}, {2114, 12}, {6210, 14}, {22594, 24},
}};

constexpr std::array<LengthCode, 24> kCopyLengths = {{
    {2, 0},  {3, 0},   {4, 0},   {5, 0},   {6, 0},   {7, 0},   {8, 0},     {9, 0},
    {10, 1}, {12, 1},  {14, 2},  {18, 2},  {22, 3},  {30, 3},  {38, 4},    {54, 4},
    {70, 5}, {102, 5}, {134, 6}, {198, 7}, {326, 8}, {582, 9}, {1094, 10}, {2118, 24},
}};

constexpr std::array<LengthCode, 26> kBlockCounts = {{
    {1, 2},     {5, 2},     {9, 2},     {13, 2},    {17, 3},     {25, 3},  {33, 3},
    {41, 3},    {49, 4},    {65, 4},    {81, 4},    {97, 4},     {113, 5}, {145, 5},
    {177, 5},   {209, 5},   {241, 6},   {305, 6},   {369, 7},    {497, 8}, {753, 9},
    {1265, 10}, {2289, 11}, {4337, 12}, {8433, 13}, {16625, 24},
}};

// One insert-and-copy symbol, unpacked.
struct Command {
  std::uint32_t insert_base;
  std::uint32_t copy_base;
  std::uint8_t insert_extra;
  std::uint8_t copy_extra;
  bool implicit_distance;  // reuses the last distance, no distance symbol follows
};

constexpr std::array<Command, 704> kCommands = [] {
  // Row/column of each 64-symbol cell: insert length code range, copy length code range.
  constexpr int kInsertCell[11] = {0, 0, 0, 0, 8, 8, 0, 16, 8, 16, 16};
  constexpr int kCopyCell[11] = {0, 8, 0, 8, 0, 8, 16, 0, 16, 8, 16};
  std::array<Command, 704> table{};
  for (int symbol = 0; symbol < 704; ++symbol) {
    const int cell = symbol >> 6;
    const int insert_code = kInsertCell[cell] + ((symbol >> 3) & 7);
    const int copy_code = kCopyCell[cell] + (symbol & 7);
    table[symbol] = {kInsertLengths[insert_code].base, kCopyLengths[copy_code].base,
                     kInsertLengths[insert_code].extra, kCopyLengths[copy_code].extra, cell < 2};
  }
  return table;
}();

// Literal context lookup (section 7.1): context = kContextP1[mode][p1] | kContextP2[mode][p2].
// clang-format off
constexpr std::uint8_t kUtf8P1[256] = {
     0,  0,  0,  0,  0,  0,  0,  0,  0,  4,  4,  0,  0,  4,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
     8, 12, 16, 12, 12, 20, 12, 16, 24, 28, 12, 12, 32, 12, 36, 12,
    44, 44, 44, 44, 44, 44, 44, 44, 44, 44, 32, 32, 24, 40, 28, 12,
    12, 48, 52, 52, 52, 48, 52, 52, 52, 48, 52, 52, 52, 52, 52, 48,
    52, 52, 52, 52, 52, 48, 52, 52, 52, 52, 52, 24, 12, 28, 12, 12,
    12, 56, 60, 60, 60, 56, 60, 60, 60, 56, 60, 60, 60, 60, 60, 56,
    60, 60, 60, 60, 60, 56, 60, 60, 60, 60, 60, 24, 12, 28, 12,  0,
     0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,
     0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,
     0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,
     0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,  0,  1,
     2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,
     2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,
     2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,
     2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,  2,  3,
};
// clang-format on

// clang-format off
constexpr std::uint8_t kUtf8P2[256] = {
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
     0,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,
     2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  1,  1,  1,  1,  1,  1,
     1,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,
     2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  1,  1,  1,  1,  1,
     1,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,
     3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  3,  1,  1,  1,  1,  0,
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
     0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
     2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,
     2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,
};
// clang-format on

constexpr std::uint8_t signed_class(int byte) {
  if (byte == 0) return 0;
  if (byte < 16) return 1;
  if (byte < 64) return 2;
  if (byte < 128) return 3;
  if (byte < 192) return 4;
  if (byte < 240) return 5;
  if (byte < 255) return 6;
  return 7;
}

struct ContextTables {
  std::uint8_t p1[4][256];
  std::uint8_t p2[4][256];
};

constexpr ContextTables kContext = [] {
  ContextTables t{};
  for (int b = 0; b < 256; ++b) {
    t.p1[0][b] = static_cast<std::uint8_t>(b & 0x3f);  // LSB6
    t.p1[1][b] = static_cast<std::uint8_t>(b >> 2);    // MSB6
    t.p1[2][b] = kUtf8P1[b];
    t.p2[2][b] = kUtf8P2[b];
    t.p1[3][b] = static_cast<std::uint8_t>(signed_class(b) << 3);
    t.p2[3][b] = signed_class(b);
  }
  return t;
}();

// Static dictionary word transforms (Appendix B).
enum TransformType : std::uint8_t {
  kIdentity = 0,
  kOmitLast1 = 1,  // .. kOmitLast9 = 9
  kUppercaseFirst = 10,
  kUppercaseAll = 11,
  kOmitFirst1 = 12,  // .. kOmitFirst9 = 20
};

struct Transform {
  const char* prefix;
  std::uint8_t type;
  const char* suffix;
};

constexpr std::uint8_t kOmitLast(int n) {
  return static_cast<std::uint8_t>(n);
}
constexpr std::uint8_t kOmitFirst(int n) {
  return static_cast<std::uint8_t>(kOmitFirst1 + n - 1);
}

constexpr std::array<Transform, 121> kTransforms = {{
    {"", kIdentity, ""},           {"", kIdentity, " "},
    {" ", kIdentity, " "},         {"", kOmitFirst(1), ""},
    {"", kUppercaseFirst, " "},    {"", kIdentity, " the "},
    {" ", kIdentity, ""},          {"s ", kIdentity, " "},
    {"", kIdentity, " of "},       {"", kUppercaseFirst, ""},
    {"", kIdentity, " and "},      {"", kOmitFirst(2), ""},
    {"", kOmitLast(1), ""},        {", ", kIdentity, " "},
    {"", kIdentity, ", "},         {" ", kUppercaseFirst, " "},
    {"", kIdentity, " in "},       {"", kIdentity, " to "},
    {"e ", kIdentity, " "},        {"", kIdentity, "\""},
    {"", kIdentity, "."},          {"", kIdentity, "\">"},
    {"", kIdentity, "\n"},         {"", kOmitLast(3), ""},
    {"", kIdentity, "]"},          {"", kIdentity, " for "},
    {"", kOmitFirst(3), ""},       {"", kOmitLast(2), ""},
    {"", kIdentity, " a "},        {"", kIdentity, " that "},
    {" ", kUppercaseFirst, ""},    {"", kIdentity, ". "},
    {".", kIdentity, ""},          {" ", kIdentity, ", "},
    {"", kOmitFirst(4), ""},       {"", kIdentity, " with "},
    {"", kIdentity, "'"},          {"", kIdentity, " from "},
    {"", kIdentity, " by "},       {"", kOmitFirst(5), ""},
    {"", kOmitFirst(6), ""},       {" the ", kIdentity, ""},
    {"", kOmitLast(4), ""},        {"", kIdentity, ". The "},
    {"", kUppercaseAll, ""},       {"", kIdentity, " on "},
    {"", kIdentity, " as "},       {"", kIdentity, " is "},
    {"", kOmitLast(7), ""},        {"", kOmitLast(1), "ing "},
    {"", kIdentity, "\n\t"},       {"", kIdentity, ":"},
    {" ", kIdentity, ". "},        {"", kIdentity, "ed "},
    {"", kOmitFirst(9), ""},       {"", kOmitFirst(7), ""},
    {"", kOmitLast(6), ""},        {"", kIdentity, "("},
    {"", kUppercaseFirst, ", "},   {"", kOmitLast(8), ""},
    {"", kIdentity, " at "},       {"", kIdentity, "ly "},
    {" the ", kIdentity, " of "},  {"", kOmitLast(5), ""},
    {"", kOmitLast(9), ""},        {" ", kUppercaseFirst, ", "},
    {"", kUppercaseFirst, "\""},   {".", kIdentity, "("},
    {"", kUppercaseAll, " "},      {"", kUppercaseFirst, "\">"},
    {"", kIdentity, "=\""},        {" ", kIdentity, "."},
    {".com/", kIdentity, ""},      {" the ", kIdentity, " of the "},
    {"", kUppercaseFirst, "'"},    {"", kIdentity, ". This "},
    {"", kIdentity, ","},          {".", kIdentity, " "},
    {"", kUppercaseFirst, "("},    {"", kUppercaseFirst, "."},
    {"", kIdentity, " not "},      {" ", kIdentity, "=\""},
    {"", kIdentity, "er "},        {" ", kUppercaseAll, " "},
    {"", kIdentity, "al "},        {" ", kUppercaseAll, ""},
    {"", kIdentity, "='"},         {"", kUppercaseAll, "\""},
    {"", kUppercaseFirst, ". "},   {" ", kIdentity, "("},
    {"", kIdentity, "ful "},       {" ", kUppercaseFirst, ". "},
    {"", kIdentity, "ive "},       {"", kIdentity, "less "},
    {"", kUppercaseAll, "'"},      {"", kIdentity, "est "},
    {" ", kUppercaseFirst, "."},   {"", kUppercaseAll, "\">"},
    {" ", kIdentity, "='"},        {"", kUppercaseFirst, ","},
    {"", kIdentity, "ize "},       {"", kUppercaseAll, "."},
    {"\xc2\xa0", kIdentity, ""},   {" ", kIdentity, ","},
    {"", kUppercaseFirst, "=\""},  {"", kUppercaseAll, "=\""},
    {"", kIdentity, "ous "},       {"", kUppercaseAll, ", "},
    {"", kUppercaseFirst, "='"},   {" ", kUppercaseFirst, ","},
    {" ", kUppercaseAll, "=\""},   {" ", kUppercaseAll, ", "},
    {"", kUppercaseAll, ","},      {"", kUppercaseAll, "("},
    {"", kUppercaseAll, ". "},     {" ", kUppercaseAll, "."},
    {"", kUppercaseAll, "='"},     {" ", kUppercaseAll, ". "},
    {" ", kUppercaseFirst, "=\""}, {" ", kUppercaseAll, "='"},
    {" ", kUppercaseFirst, "='"},
}};

// Upper-cases the character at p the way the format defines it (flipping one
// bit of the lead or a continuation byte) and returns its byte length. Bytes
// of a sequence cut off by the end of the word stay as they are.
int uppercase_one(std::uint8_t* p, int left) {
  if (p[0] < 0xc0) {
    if (p[0] >= 'a' && p[0] <= 'z') p[0] ^= 32;
    return 1;
  }
  if (p[0] < 0xe0) {
    if (left >= 2) p[1] ^= 32;
    return 2;
  }
  if (left >= 3) p[2] ^= 5;
  return 3;
}

// Writes the transformed word to dst and returns its length (at most 24 + 2 * 8).
std::size_t apply_transform(std::uint8_t* dst, const std::uint8_t* word, int length,
                            const Transform& t) {
  std::uint8_t* out = dst;
  for (const char* c = t.prefix; *c; ++c) *out++ = static_cast<std::uint8_t>(*c);
  int skip = 0;
  int keep = length;
  if (t.type >= kOmitLast1 && t.type <= kOmitLast1 + 8) {
    keep = std::max(0, length - t.type);
  } else if (t.type >= kOmitFirst1) {
    skip = std::min(length, t.type - kOmitFirst1 + 1);
    keep = length - skip;
  }
  std::memcpy(out, word + skip, static_cast<std::size_t>(keep));
  if (t.type == kUppercaseFirst && keep > 0) {
    uppercase_one(out, keep);
  } else if (t.type == kUppercaseAll) {
    for (int i = 0; i < keep;) i += uppercase_one(out + i, keep - i);
  }
  out += keep;
  for (const char* c = t.suffix; *c; ++c) *out++ = static_cast<std::uint8_t>(*c);
  return static_cast<std::size_t>(out - dst);
}

// ---------------------------------------------------------------------------
// Bit input, least significant bit first.

class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // Makes at least 56 bits available. Past the end of the input the stream
  // reads as zeros; overrun() tells whether any of those were consumed.
  void refill() {
    if (pos_ + 8 <= size_) {
      std::uint64_t v;
      std::memcpy(&v, data_ + pos_, 8);
      if constexpr (std::endian::native == std::endian::big) v = byteswap64(v);
      // The bits loaded above the count are the stream's own next bits, so
      // loading them again later is harmless.
      bits_ |= v << nbits_;
      pos_ += (63 - nbits_) >> 3;
      nbits_ |= 56;
    } else {
      while (nbits_ <= 56) {
        if (pos_ < size_) bits_ |= static_cast<std::uint64_t>(data_[pos_]) << nbits_;
        ++pos_;
        nbits_ += 8;
      }
    }
  }

  void ensure(unsigned n) {
    if (nbits_ < n) refill();
  }
  std::uint32_t peek() const { return static_cast<std::uint32_t>(bits_); }
  void drop(unsigned n) {
    bits_ >>= n;
    nbits_ -= n;
  }
  std::uint32_t read(unsigned n) {  // n <= 32
    ensure(n);
    const auto v = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
    drop(n);
    return v;
  }

  bool overrun() const { return consumed_bits() > static_cast<std::uint64_t>(size_) * 8; }

  // Skips to the next byte boundary; the skipped bits must be zero.
  bool align() {
    const unsigned r = nbits_ & 7;
    ensure(r);
    return read(r) == 0;
  }

  // Byte offset of the next unread byte; only meaningful when aligned.
  std::uint64_t byte_offset() const { return consumed_bits() >> 3; }

  // Moves to a byte offset (after aligned raw bytes were taken directly).
  void seek(std::uint64_t offset) {
    pos_ = offset;
    bits_ = 0;
    nbits_ = 0;
  }

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  static std::uint64_t byteswap64(std::uint64_t v) {
    std::uint64_t r = 0;
    for (int i = 0; i < 8; ++i) r = (r << 8) | ((v >> (8 * i)) & 0xff);
    return r;
  }
  std::uint64_t consumed_bits() const { return pos_ * 8 - nbits_; }

  const std::uint8_t* data_;
  std::size_t size_;
  std::uint64_t pos_ = 0;  // bytes moved into bits_, counting virtual zero bytes
  std::uint64_t bits_ = 0;
  unsigned nbits_ = 0;
};

// ---------------------------------------------------------------------------
// Prefix codes as two-level lookup tables.

struct Entry {
  std::uint16_t value;  // symbol, or offset of the second-level table
  std::uint8_t bits;    // code length; above kRootBits, a link to a second-level table
};

constexpr unsigned kRootBits = 8;
constexpr unsigned kMaxCodeLength = 15;

// Storage for the tables of one meta-block. Entries are handed out
// uninitialised: every one is written while its table is built.
class Arena {
 public:
  std::size_t size() const { return size_; }
  Entry* data() { return buf_.get(); }
  void clear() { size_ = 0; }
  void truncate(std::size_t size) { size_ = size; }
  void append(std::size_t n) {
    if (size_ + n > capacity_) {
      const std::size_t capacity = std::max(size_ + n, std::max<std::size_t>(capacity_ * 2, 4096));
      auto buf = std::make_unique_for_overwrite<Entry[]>(capacity);
      if (size_) std::memcpy(buf.get(), buf_.get(), size_ * sizeof(Entry));
      buf_ = std::move(buf);
      capacity_ = capacity;
    }
    size_ += n;
  }

 private:
  std::unique_ptr<Entry[]> buf_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

inline std::uint32_t decode_symbol(BitReader& br, const Entry* table) {
  br.ensure(kMaxCodeLength);
  const std::uint32_t bits = br.peek();
  Entry e = table[bits & 0xff];
  if (e.bits > kRootBits) {
    br.drop(kRootBits);
    e = table[e.value + ((bits >> kRootBits) & ((1U << (e.bits - kRootBits)) - 1))];
  }
  br.drop(e.bits);
  return e.value;
}

// Appends the table of a complete canonical code to `arena` and returns its
// offset. `sorted` lists the symbols by code length, then by value; count[n]
// is the number of codes of length n.
// With root_bits below kRootBits the code must not be longer than root_bits.
std::uint32_t build_sorted(Arena& arena, const std::uint16_t* sorted,
                           const std::uint16_t (&count)[kMaxCodeLength + 1],
                           unsigned root_bits = kRootBits) {
  unsigned max_len = kMaxCodeLength;
  while (max_len > 0 && count[max_len] == 0) --max_len;
  const auto start = static_cast<std::uint32_t>(arena.size());
  arena.append(std::size_t{1} << root_bits);
  Entry* t = arena.data() + start;
  // Codes are assigned in canonical order; `key` is the current code with its
  // bits reversed, as the bit reader presents it.
  unsigned key = 0;
  auto next_key = [&key](unsigned len) {
    unsigned step = 1U << (len - 1);
    while (key & step) step >>= 1;
    key = step ? (key & (step - 1)) + step : 0;
  };
  unsigned i = 0;
  // Short codes fill the first 2^fill entries, then copies fill the rest.
  const unsigned fill = std::min(std::max(max_len, 1U), root_bits);
  for (unsigned len = 1; len <= fill; ++len) {
    for (unsigned k = 0; k < count[len]; ++k) {
      const Entry e{sorted[i++], static_cast<std::uint8_t>(len)};
      for (unsigned j = key; j < (1U << fill); j += 1U << len) t[j] = e;
      next_key(len);
    }
  }
  for (unsigned size = 1U << fill; size < (1U << root_bits); size *= 2)
    std::memcpy(t + size, t, size * sizeof(Entry));
  if (max_len <= root_bits) return start;
  std::uint16_t left_count[kMaxCodeLength + 1];
  std::memcpy(left_count, count, sizeof left_count);
  unsigned current_root = ~0U;
  std::uint32_t sub_start = 0;
  for (unsigned len = kRootBits + 1; len <= max_len; ++len) {
    for (; left_count[len] > 0; --left_count[len]) {
      const unsigned root = key & ((1U << kRootBits) - 1);
      if (root != current_root) {
        // A second-level table as deep as the longest code under this prefix.
        unsigned bits = len - kRootBits;
        int left = 1 << bits;
        while (bits + kRootBits < max_len) {
          left -= left_count[bits + kRootBits];
          if (left <= 0) break;
          ++bits;
          left <<= 1;
        }
        sub_start = static_cast<std::uint32_t>(arena.size()) - start;
        arena.append(std::size_t{1} << bits);
        t = arena.data() + start;
        t[root] = {static_cast<std::uint16_t>(sub_start),
                   static_cast<std::uint8_t>(kRootBits + bits)};
        current_root = root;
      }
      const unsigned sub_bits = t[root].bits - kRootBits;
      const Entry e{sorted[i++], static_cast<std::uint8_t>(len - kRootBits)};
      Entry* sub = t + sub_start;
      for (unsigned j = key >> kRootBits; j < (1U << sub_bits); j += 1U << (len - kRootBits))
        sub[j] = e;
      next_key(len);
    }
  }
  return start;
}

// The same from code lengths of symbols 0..n-1.
std::uint32_t build_table(Arena& arena, const std::uint8_t* lengths, unsigned n,
                          unsigned root_bits = kRootBits) {
  std::uint16_t count[kMaxCodeLength + 1] = {};
  for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
  std::uint16_t offset[kMaxCodeLength + 1];
  offset[0] = 0;
  offset[1] = 0;
  for (unsigned len = 1; len < kMaxCodeLength; ++len)
    offset[len + 1] = static_cast<std::uint16_t>(offset[len] + count[len]);
  std::uint16_t sorted[704];
  for (unsigned s = 0; s < n; ++s) {
    if (lengths[s]) sorted[offset[lengths[s]]++] = static_cast<std::uint16_t>(s);
  }
  count[0] = 0;
  return build_sorted(arena, sorted, count, root_bits);
}

std::uint32_t build_single(Arena& arena, unsigned symbol) {
  const auto start = static_cast<std::uint32_t>(arena.size());
  arena.append(std::size_t{1} << kRootBits);
  std::fill_n(arena.data() + start, 1U << kRootBits, Entry{static_cast<std::uint16_t>(symbol), 0});
  return start;
}

// ---------------------------------------------------------------------------

enum class Status : bool { ok = true, error = false };

#define BROTLI_TRY(expr)                            \
  do {                                              \
    if ((expr) != Status::ok) return Status::error; \
  } while (0)

struct BlockState {
  std::uint32_t types = 1;
  std::uint32_t type = 0;
  std::uint32_t prev_type = 1;
  std::uint32_t count = 0;
  std::uint32_t type_code = 0;  // arena offsets
  std::uint32_t count_code = 0;
  const Entry* type_table = nullptr;
  const Entry* count_table = nullptr;
};

constexpr std::size_t kSlack = 64;  // room for over-long copies past the write position

class Decoder {
 public:
  Decoder(std::span<const std::uint8_t> in, std::size_t max_output)
      : br_(in.data(), in.size()), max_output_(max_output) {}

  Status run();

  std::vector<std::uint8_t> take_output() {
    out_.resize(pos_);
    return std::move(out_);
  }
  DecodeError take_error() {
    if (br_.overrun() && error_.code != Code::output_over_limit)
      return {Code::truncated, "stream ends before its last meta-block is complete"};
    return std::move(error_);
  }

 private:
  Status fail(Code code, const char* message) {
    error_ = {code, message};
    return Status::error;
  }

  Status read_window();
  Status read_metablock(bool& last);
  Status read_metadata();
  Status copy_uncompressed(std::size_t length);
  Status read_compressed(std::size_t length);
  Status read_block_header(BlockState& b);
  Status read_prefix_code(unsigned alphabet, std::uint32_t& offset);
  Status read_complex_lengths(unsigned alphabet, unsigned hskip);
  Status read_context_map(unsigned trees, std::size_t size, std::vector<std::uint8_t>& map);
  Status read_code_group(unsigned count, unsigned alphabet, std::vector<std::uint32_t>& offsets);
  void switch_block(BlockState& b);
  std::uint32_t read_block_count(const Entry* table) {
    const LengthCode& c = kBlockCounts[decode_symbol(br_, table)];
    return c.base + br_.read(c.extra);
  }
  std::uint32_t read_varlen8() {
    if (!br_.read(1)) return 1;
    const unsigned n = br_.read(3);
    if (n == 0) return 2;
    return (1U << n) + br_.read(n) + 1;
  }

  void grow(std::size_t needed);
  void ensure_room(std::size_t n) {
    if (pos_ + n + kSlack > out_.size()) grow(pos_ + n + kSlack);
  }

  BitReader br_;
  std::size_t max_output_;
  std::vector<std::uint8_t> out_;
  std::size_t pos_ = 0;
  std::size_t window_ = 0;
  std::int64_t last_dist_[4] = {4, 11, 15, 16};  // [0] is the most recent
  DecodeError error_{Code::invalid_header, ""};

  // Per meta-block state, kept for its capacity.
  Arena arena_;
  Arena length_code_table_;
  std::uint8_t lengths_[704];
  unsigned lengths_read_ = 0;
  std::vector<std::uint8_t> literal_map_;
  std::vector<std::uint8_t> distance_map_;
  std::vector<std::uint8_t> modes_;
  std::vector<std::uint32_t> literal_codes_, command_codes_, distance_codes_;
  std::vector<const Entry*> literal_tables_, command_tables_, distance_tables_;
};

void Decoder::grow(std::size_t needed) {
  std::size_t size = std::max(needed, out_.size() * 2);
  size = std::min(size, std::max(needed, max_output_ + kSlack));
  out_.resize(size);
}

Status Decoder::read_window() {
  unsigned wbits;
  if (!br_.read(1)) {
    wbits = 16;
  } else if (const unsigned n = br_.read(3); n != 0) {
    wbits = 17 + n;
  } else if (const unsigned m = br_.read(3); m == 1) {
    return fail(Code::invalid_window, "reserved window size code");
  } else {
    wbits = m == 0 ? 17 : 8 + m;
  }
  window_ = (std::size_t{1} << wbits) - 16;
  return Status::ok;
}

Status Decoder::read_metadata() {
  if (br_.read(1)) return fail(Code::invalid_header, "reserved bit set in metadata block");
  const unsigned skip_bytes = br_.read(2);
  std::size_t length = 0;
  for (unsigned i = 0; i < skip_bytes; ++i) {
    const std::uint32_t byte = br_.read(8);
    if (i + 1 == skip_bytes && skip_bytes > 1 && byte == 0)
      return fail(Code::invalid_header, "metadata length has a superfluous zero byte");
    length |= static_cast<std::size_t>(byte) << (8 * i);
  }
  if (skip_bytes) ++length;
  if (!br_.align()) return fail(Code::nonzero_padding, "non-zero fill bits before metadata");
  if (br_.overrun()) return fail(Code::truncated, "stream ends inside a meta-block header");
  const std::uint64_t offset = br_.byte_offset();
  if (offset + length > br_.size()) return fail(Code::truncated, "stream ends inside metadata");
  br_.seek(offset + length);
  return Status::ok;
}

Status Decoder::copy_uncompressed(std::size_t length) {
  if (!br_.align())
    return fail(Code::nonzero_padding, "non-zero fill bits before uncompressed data");
  if (br_.overrun()) return fail(Code::truncated, "stream ends inside a meta-block header");
  const std::uint64_t offset = br_.byte_offset();
  if (offset + length > br_.size())
    return fail(Code::truncated, "stream ends inside uncompressed data");
  ensure_room(length);
  std::memcpy(out_.data() + pos_, br_.data() + offset, length);
  pos_ += length;
  br_.seek(offset + length);
  return Status::ok;
}

Status Decoder::read_metablock(bool& last) {
  last = br_.read(1);
  if (last && br_.read(1)) return Status::ok;  // ISLASTEMPTY
  const unsigned nibbles_code = br_.read(2);
  if (nibbles_code == 3) {
    BROTLI_TRY(read_metadata());
    return Status::ok;
  }
  const unsigned nibbles = nibbles_code + 4;
  std::size_t length = 0;
  for (unsigned i = 0; i < nibbles; ++i) {
    const std::uint32_t nibble = br_.read(4);
    if (i + 1 == nibbles && nibbles > 4 && nibble == 0)
      return fail(Code::invalid_header, "meta-block length has a superfluous zero nibble");
    length |= static_cast<std::size_t>(nibble) << (4 * i);
  }
  ++length;
  const bool uncompressed = !last && br_.read(1);
  if (br_.overrun()) return fail(Code::truncated, "stream ends inside a meta-block header");
  if (length > max_output_ || pos_ > max_output_ - length)
    return fail(Code::output_over_limit, "decoded size exceeds the limit");
  if (uncompressed) return copy_uncompressed(length);
  return read_compressed(length);
}

Status Decoder::read_complex_lengths(unsigned alphabet, unsigned hskip) {
  static constexpr std::uint8_t kOrder[18] = {1, 2, 3, 4,  0,  5,  17, 6,  16,
                                              7, 8, 9, 10, 11, 12, 13, 14, 15};
  // Code lengths of the code-length alphabet use a fixed variable-length code.
  static constexpr std::uint8_t kFixedValue[16] = {0, 4, 3, 2, 0, 4, 3, 1, 0, 4, 3, 2, 0, 4, 3, 5};
  static constexpr std::uint8_t kFixedBits[16] = {2, 2, 2, 3, 2, 2, 2, 4, 2, 2, 2, 3, 2, 2, 2, 4};
  std::uint8_t cl_lengths[18] = {};
  int space = 32;
  unsigned nonzero = 0;
  unsigned only = 0;
  for (unsigned i = hskip; i < 18 && space > 0; ++i) {
    br_.ensure(4);
    const unsigned bits = br_.peek() & 15;
    br_.drop(kFixedBits[bits]);
    const unsigned len = kFixedValue[bits];
    cl_lengths[kOrder[i]] = static_cast<std::uint8_t>(len);
    if (len) {
      space -= 32 >> len;
      ++nonzero;
      only = kOrder[i];
    }
  }
  if (nonzero != 1 && space != 0)
    return fail(Code::invalid_prefix_code, "incomplete code-length code");
  // Code lengths of at most 5 bits: a single-level table of 32 entries.
  Entry table[32];
  if (nonzero == 1) {
    std::fill(std::begin(table), std::end(table), Entry{static_cast<std::uint16_t>(only), 0});
  } else {
    length_code_table_.clear();
    build_table(length_code_table_, cl_lengths, 18, 5);
    std::copy_n(length_code_table_.data(), 32, table);
  }

  unsigned symbol = 0;
  unsigned prev_len = 8;
  unsigned repeat = 0;
  unsigned repeat_len = 0;
  int code_space = 32768;
  while (symbol < alphabet && code_space > 0) {
    br_.ensure(5);
    const Entry& e = table[br_.peek() & 31];
    br_.drop(e.bits);
    const unsigned c = e.value;
    if (c < 16) {
      repeat = 0;
      lengths_[symbol++] = static_cast<std::uint8_t>(c);
      if (c) {
        prev_len = c;
        code_space -= 32768 >> c;
      }
      continue;
    }
    const unsigned extra_bits = c == 16 ? 2 : 3;
    const unsigned new_len = c == 16 ? prev_len : 0;
    if (repeat_len != new_len) {
      repeat = 0;
      repeat_len = new_len;
    }
    const unsigned old = repeat;
    if (repeat > 0) repeat = (repeat - 2) << extra_bits;
    repeat += br_.read(extra_bits) + 3;
    const unsigned delta = repeat - old;
    if (symbol + delta > alphabet)
      return fail(Code::invalid_prefix_code, "code length repeat past the alphabet");
    std::memset(lengths_ + symbol, static_cast<int>(new_len), delta);
    symbol += delta;
    if (new_len) code_space -= static_cast<int>(delta * (32768U >> new_len));
  }
  if (code_space != 0)
    return fail(Code::invalid_prefix_code, "prefix code is incomplete or over-subscribed");
  lengths_read_ = symbol;  // the rest are zero
  return Status::ok;
}

Status Decoder::read_prefix_code(unsigned alphabet, std::uint32_t& offset) {
  const unsigned hskip = br_.read(2);
  if (hskip != 1) {
    BROTLI_TRY(read_complex_lengths(alphabet, hskip));
    if (br_.overrun()) return fail(Code::truncated, "stream ends inside a prefix code");
    offset = build_table(arena_, lengths_, lengths_read_);
    return Status::ok;
  }
  // Simple code: up to four symbols listed explicitly.
  const auto bits = static_cast<unsigned>(std::bit_width(alphabet - 1));
  const unsigned nsym = br_.read(2) + 1;
  unsigned symbols[4];
  for (unsigned i = 0; i < nsym; ++i) {
    symbols[i] = br_.read(bits);
    if (symbols[i] >= alphabet)
      return fail(Code::invalid_prefix_code, "simple code symbol out of range");
    for (unsigned j = 0; j < i; ++j) {
      if (symbols[j] == symbols[i])
        return fail(Code::invalid_prefix_code, "simple code repeats a symbol");
    }
  }
  if (nsym == 1) {
    offset = build_single(arena_, symbols[0]);
    return Status::ok;
  }
  // Lengths in listed order, never decreasing.
  static constexpr std::uint8_t kLengths[4][4] = {{1, 1}, {1, 2, 2}, {2, 2, 2, 2}, {1, 2, 3, 3}};
  unsigned shape = nsym - 2;
  if (nsym == 4 && br_.read(1)) shape = 3;
  // Canonical order: by length, then by symbol.
  std::uint16_t sorted[4];
  std::uint16_t count[kMaxCodeLength + 1] = {};
  for (unsigned i = 0; i < nsym; ++i) {
    const std::uint8_t len = kLengths[shape][i];
    ++count[len];
    unsigned j = i;
    for (; j > 0 && (kLengths[shape][j - 1] > len ||
                     (kLengths[shape][j - 1] == len && sorted[j - 1] > symbols[i]));
         --j)
      sorted[j] = sorted[j - 1];
    sorted[j] = static_cast<std::uint16_t>(symbols[i]);
  }
  offset = build_sorted(arena_, sorted, count);
  return Status::ok;
}

Status Decoder::read_context_map(unsigned trees, std::size_t size, std::vector<std::uint8_t>& map) {
  map.assign(size, 0);
  if (trees < 2) return Status::ok;
  unsigned rle_max = 0;
  if (br_.read(1)) rle_max = br_.read(4) + 1;
  std::uint32_t offset;
  BROTLI_TRY(read_prefix_code(trees + rle_max, offset));
  const Entry* table = arena_.data() + offset;
  for (std::size_t i = 0; i < size;) {
    const unsigned sym = decode_symbol(br_, table);
    if (sym == 0) {
      map[i++] = 0;
    } else if (sym <= rle_max) {
      const std::size_t run = (std::size_t{1} << sym) + br_.read(sym);
      if (run > size - i) return fail(Code::invalid_context_map, "context map run past its end");
      i += run;  // already zero
    } else {
      map[i++] = static_cast<std::uint8_t>(sym - rle_max);
    }
    if (br_.overrun()) return fail(Code::truncated, "stream ends inside a context map");
  }
  if (br_.read(1)) {  // inverse move-to-front
    std::uint8_t mtf[256];
    for (int i = 0; i < 256; ++i) mtf[i] = static_cast<std::uint8_t>(i);
    for (auto& v : map) {
      const std::uint8_t index = v;
      const std::uint8_t value = mtf[index];
      v = value;
      std::memmove(mtf + 1, mtf, index);
      mtf[0] = value;
    }
  }
  for (const auto v : map) {
    if (v >= trees)
      return fail(Code::invalid_context_map, "context map names a missing prefix code");
  }
  arena_.truncate(offset);  // the map's own code is no longer needed
  return Status::ok;
}

Status Decoder::read_block_header(BlockState& b) {
  b = BlockState{};
  b.types = read_varlen8();
  if (b.types < 2) {
    b.count = 1U << 30;  // never switches: longer than any meta-block
    return Status::ok;
  }
  BROTLI_TRY(read_prefix_code(b.types + 2, b.type_code));
  BROTLI_TRY(read_prefix_code(26, b.count_code));
  // The first count is read with the table in place; offsets stay valid.
  b.count = read_block_count(arena_.data() + b.count_code);
  return Status::ok;
}

void Decoder::switch_block(BlockState& b) {
  const unsigned sym = decode_symbol(br_, b.type_table);
  std::uint32_t type = sym == 0 ? b.prev_type : sym == 1 ? b.type + 1 : sym - 2;
  if (type >= b.types) type -= b.types;
  b.prev_type = b.type;
  b.type = type;
  b.count = read_block_count(b.count_table);
}

Status Decoder::read_code_group(unsigned count, unsigned alphabet,
                                std::vector<std::uint32_t>& offsets) {
  offsets.resize(count);
  for (unsigned i = 0; i < count; ++i) {
    BROTLI_TRY(read_prefix_code(alphabet, offsets[i]));
    if (br_.overrun()) return fail(Code::truncated, "stream ends inside a prefix code");
  }
  return Status::ok;
}

Status Decoder::read_compressed(std::size_t length) {
  arena_.clear();
  BlockState lit, cmd, dist;
  BROTLI_TRY(read_block_header(lit));
  BROTLI_TRY(read_block_header(cmd));
  BROTLI_TRY(read_block_header(dist));
  const unsigned npostfix = br_.read(2);
  const unsigned ndirect = br_.read(4) << npostfix;
  const unsigned postfix_mask = (1U << npostfix) - 1;
  modes_.resize(lit.types);
  for (auto& m : modes_) m = static_cast<std::uint8_t>(br_.read(2));
  const unsigned literal_trees = read_varlen8();
  BROTLI_TRY(read_context_map(literal_trees, std::size_t{64} * lit.types, literal_map_));
  const unsigned distance_trees = read_varlen8();
  BROTLI_TRY(read_context_map(distance_trees, std::size_t{4} * dist.types, distance_map_));
  BROTLI_TRY(read_code_group(literal_trees, 256, literal_codes_));
  BROTLI_TRY(read_code_group(cmd.types, 704, command_codes_));
  BROTLI_TRY(read_code_group(distance_trees, 16 + ndirect + (48U << npostfix), distance_codes_));

  // The arena is complete; resolve offsets to tables.
  const Entry* base = arena_.data();
  for (BlockState* b : {&lit, &cmd, &dist}) {
    b->type_table = base + b->type_code;
    b->count_table = base + b->count_code;
  }
  auto resolve = [base](const std::vector<std::uint32_t>& offsets,
                        std::vector<const Entry*>& tables) {
    tables.resize(offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) tables[i] = base + offsets[i];
  };
  resolve(literal_codes_, literal_tables_);
  resolve(command_codes_, command_tables_);
  resolve(distance_codes_, distance_tables_);
  if (br_.overrun()) return fail(Code::truncated, "stream ends inside a meta-block header");

  const std::size_t end = pos_ + length;
  const Entry* const* lit_tables = literal_tables_.data();
  const std::uint8_t* lit_map = literal_map_.data();
  const std::uint8_t* ctx_p1 = kContext.p1[modes_[0]];
  const std::uint8_t* ctx_p2 = kContext.p2[modes_[0]];
  const bool single_literal_tree = literal_trees == 1;
  const Entry* single_literal_table = lit_tables[0];

  while (pos_ < end) {
    if (cmd.count == 0) switch_block(cmd);
    --cmd.count;
    const Command& c = kCommands[decode_symbol(br_, command_tables_[cmd.type])];
    br_.ensure(48);
    std::uint32_t insert = c.insert_base;
    if (c.insert_extra) {
      insert += br_.peek() & ((1U << c.insert_extra) - 1);
      br_.drop(c.insert_extra);
    }
    std::uint32_t copy = c.copy_base + br_.read(c.copy_extra);
    if (insert > end - pos_)
      return fail(Code::invalid_length, "insert length runs past the meta-block");

    if (insert) {
      ensure_room(insert);
      std::uint8_t* out = out_.data();
      std::uint8_t p1 = pos_ >= 1 ? out[pos_ - 1] : 0;
      std::uint8_t p2 = pos_ >= 2 ? out[pos_ - 2] : 0;
      std::size_t pos = pos_;
      std::uint32_t left = insert;
      while (left) {
        if (lit.count == 0) {
          switch_block(lit);
          ctx_p1 = kContext.p1[modes_[lit.type]];
          ctx_p2 = kContext.p2[modes_[lit.type]];
        }
        const std::uint32_t run = std::min(left, lit.count);
        lit.count -= run;
        left -= run;
        if (single_literal_tree) {
          for (std::uint32_t i = 0; i < run; ++i)
            out[pos++] = static_cast<std::uint8_t>(decode_symbol(br_, single_literal_table));
        } else {
          const std::uint8_t* map = lit_map + std::size_t{64} * lit.type;
          for (std::uint32_t i = 0; i < run; ++i) {
            const unsigned ctx = ctx_p1[p1] | ctx_p2[p2];
            const auto byte = static_cast<std::uint8_t>(decode_symbol(br_, lit_tables[map[ctx]]));
            out[pos++] = byte;
            p2 = p1;
            p1 = byte;
          }
        }
      }
      pos_ = pos;
      if (br_.overrun()) return fail(Code::truncated, "stream ends inside literals");
      if (pos_ == end) break;  // the copy part of the last command is unused
    }

    std::int64_t distance;
    bool push = false;
    if (c.implicit_distance) {
      distance = last_dist_[0];
    } else {
      if (dist.count == 0) switch_block(dist);
      --dist.count;
      const unsigned ctx = copy > 4 ? 3 : copy - 2;
      const unsigned code =
          decode_symbol(br_, distance_tables_[distance_map_[4 * dist.type + ctx]]);
      if (code < 16) {
        static constexpr std::uint8_t kIndex[16] = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
        static constexpr std::int8_t kDelta[16] = {0,  0, 0,  0, -1, 1, -2, 2,
                                                   -3, 3, -1, 1, -2, 2, -3, 3};
        distance = last_dist_[kIndex[code]] + kDelta[code];
        if (distance <= 0)
          return fail(Code::invalid_distance, "distance code gives a distance of zero or less");
        push = code != 0;
      } else if (code < 16 + ndirect) {
        distance = code - 15;
        push = true;
      } else {
        const unsigned d = code - ndirect - 16;
        const unsigned nbits = 1 + (d >> (npostfix + 1));
        const std::int64_t offset = ((std::int64_t{2} + ((d >> npostfix) & 1)) << nbits) - 4;
        distance = ((offset + br_.read(nbits)) << npostfix) + (d & postfix_mask) + ndirect + 1;
        push = true;
      }
    }

    const std::size_t max_distance = std::min(window_, pos_);
    if (static_cast<std::uint64_t>(distance) > max_distance) {
      // A static dictionary word, possibly transformed.
      using namespace detail;
      if (copy < kMinWordLength || copy > kMaxWordLength)
        return fail(Code::invalid_dictionary_reference,
                    "distance reaches before the window or the output, and no dictionary word has "
                    "this length");
      const std::uint64_t id = static_cast<std::uint64_t>(distance) - max_distance - 1;
      const unsigned nbits = kWordCountBits[copy];
      const std::uint64_t index = id & ((std::uint64_t{1} << nbits) - 1);
      const std::uint64_t transform = id >> nbits;
      if (transform >= kTransforms.size())
        return fail(
            Code::invalid_dictionary_reference,
            "distance reaches before the window or the output, past the last dictionary transform");
      const std::uint8_t* word = kDictionaryData + kWordOffsets[copy] + index * copy;
      ensure_room(kMaxWordLength + 16);
      const std::size_t n =
          apply_transform(out_.data() + pos_, word, static_cast<int>(copy), kTransforms[transform]);
      if (n > end - pos_)
        return fail(Code::invalid_length, "dictionary word runs past the meta-block");
      pos_ += n;
    } else {
      if (push) {
        last_dist_[3] = last_dist_[2];
        last_dist_[2] = last_dist_[1];
        last_dist_[1] = last_dist_[0];
        last_dist_[0] = distance;
      }
      if (copy > end - pos_)
        return fail(Code::invalid_length, "copy length runs past the meta-block");
      ensure_room(copy);
      std::uint8_t* dst = out_.data() + pos_;
      const std::uint8_t* src = dst - distance;
      if (distance >= 16) {
        for (std::uint32_t i = 0; i < copy; i += 16) std::memcpy(dst + i, src + i, 16);
      } else if (distance == 1) {
        std::memset(dst, *src, copy);
      } else {
        for (std::uint32_t i = 0; i < copy; ++i) dst[i] = src[i];
      }
      pos_ += copy;
    }
    if (br_.overrun()) return fail(Code::truncated, "stream ends inside a command");
  }
  return Status::ok;
}

Status Decoder::run() {
  std::size_t initial =
      std::min<std::size_t>(max_output_, std::max<std::size_t>(br_.size() * 4, 4096));
  out_.resize(initial + kSlack);
  BROTLI_TRY(read_window());
  for (bool last = false; !last;) {
    BROTLI_TRY(read_metablock(last));
    if (br_.overrun())
      return fail(Code::truncated, "stream ends before its last meta-block is complete");
  }
  if (!br_.align())
    return fail(Code::nonzero_padding, "non-zero fill bits after the last meta-block");
  if (br_.overrun())
    return fail(Code::truncated, "stream ends before its last meta-block is complete");
  if (br_.byte_offset() != br_.size())
    return fail(Code::trailing_bytes, "bytes follow the last meta-block");
  return Status::ok;
}

#undef BROTLI_TRY

}  // namespace

const char* to_string(DecodeError::Code code) {
  switch (code) {
    case Code::truncated:
      return "truncated";
    case Code::invalid_window:
      return "invalid window";
    case Code::invalid_header:
      return "invalid meta-block header";
    case Code::invalid_prefix_code:
      return "invalid prefix code";
    case Code::invalid_context_map:
      return "invalid context map";
    case Code::invalid_length:
      return "invalid length";
    case Code::invalid_distance:
      return "invalid distance";
    case Code::invalid_dictionary_reference:
      return "invalid dictionary reference";
    case Code::nonzero_padding:
      return "non-zero padding";
    case Code::trailing_bytes:
      return "trailing bytes";
    case Code::output_over_limit:
      return "output over limit";
  }
  return "unknown";
}

Result<std::vector<std::uint8_t>, DecodeError> decode(std::span<const std::uint8_t> stream,
                                                      std::size_t max_output) {
  Decoder decoder(stream, max_output);
  if (decoder.run() != Status::ok) return shell::fail(decoder.take_error());
  return decoder.take_output();
}

}  // namespace shell::brotli
