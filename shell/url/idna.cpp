// Domain to ASCII: UTS #46 with the URL Standard's settings (CheckBidi,
// CheckJoiners, non-transitional, invalid Punycode an error; CheckHyphens,
// UseSTD3ASCIIRules and VerifyDnsLength only when strict), on tables made
// from one Unicode version (idna_tables.h), so that a host converts the
// same on every platform.
//
// One deliberate limit: a label that needs Punycode either way (non-ASCII
// after mapping, or an A-label to check) fails beyond kMaxPunycodeLabel code
// points of Unicode. Punycode is quadratic in the label's length, and a DNS
// label holds 63 octets.

#include <algorithm>
#include <string>

#include "shell/url/idna_tables.h"
#include "shell/url/internal.h"

namespace shell::url {

namespace detail {

namespace {

constexpr std::uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700,
                        kInitialBias = 72, kInitialN = 128;
constexpr std::uint32_t kMaxInt = 0xFFFFFFFFU;

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTmin) * kTmax) / 2) {
    delta /= kBase - kTmin;
    k += kBase;
  }
  return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

int digit_value(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '0' && c <= '9') return c - '0' + 26;
  return -1;
}

char digit_char(std::uint32_t d) {
  return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return kTmin;
  if (k >= bias + kTmax) return kTmax;
  return k - bias;
}

}  // namespace

bool punycode_decode(std::string_view in, std::u32string& out, std::size_t max_points) {
  out.clear();
  std::size_t pos = 0;
  const std::size_t delim = in.rfind('-');
  if (delim != std::string_view::npos && delim > 0) {
    if (delim > max_points) return false;
    for (std::size_t i = 0; i < delim; ++i) {
      const auto c = static_cast<unsigned char>(in[i]);
      if (c >= 0x80) return false;
      out.push_back(c);
    }
    pos = delim + 1;
  }
  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  while (pos < in.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (pos >= in.size()) return false;
      const int d = digit_value(in[pos++]);
      if (d < 0) return false;
      const auto digit = static_cast<std::uint32_t>(d);
      if (digit > (kMaxInt - i) / w) return false;
      i += digit * w;
      const std::uint32_t t = threshold(k, bias);
      if (digit < t) break;
      if (w > kMaxInt / (kBase - t)) return false;
      w *= kBase - t;
    }
    const auto len = static_cast<std::uint32_t>(out.size() + 1);
    bias = adapt(i - old_i, len, old_i == 0);
    if (i / len > kMaxInt - n) return false;
    n += i / len;
    i %= len;
    if (n < 0x80 || (n >= 0xD800 && n <= 0xDFFF) || n > 0x10FFFF || out.size() >= max_points)
      return false;
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return true;
}

bool punycode_encode(std::u32string_view in, std::string& out) {
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  std::uint32_t basic = 0;
  for (char32_t c : in) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++basic;
    }
  }
  std::uint32_t h = basic;
  if (basic > 0) out.push_back('-');
  const auto total = static_cast<std::uint32_t>(in.size());
  while (h < total) {
    std::uint32_t m = kMaxInt;
    for (char32_t c : in)
      if (c >= n && c < m) m = c;
    if (m - n > (kMaxInt - delta) / (h + 1)) return false;
    delta += (m - n) * (h + 1);
    n = m;
    for (char32_t c : in) {
      if (c < n && ++delta == 0) return false;
      if (c == n) {
        std::uint32_t q = delta;
        for (std::uint32_t k = kBase;; k += kBase) {
          const std::uint32_t t = threshold(k, bias);
          if (q < t) break;
          out.push_back(digit_char(t + (q - t) % (kBase - t)));
          q = (q - t) / (kBase - t);
        }
        out.push_back(digit_char(q));
        bias = adapt(delta, h + 1, h == basic);
        delta = 0;
        ++h;
      }
    }
    ++delta;
    ++n;
  }
  return true;
}

namespace {

using Reason = ParseError::Reason;
namespace tables = idna_tables;

constexpr std::size_t kMaxPunycodeLabel = 1000;
// Past this many code points (or labels), a thread lets its buffers go
// after the host.
constexpr std::size_t kKeptBuffer = std::size_t{1} << 16;

enum class Status : std::uint8_t { kValid, kMapped, kIgnored, kDeviation, kDisallowed };
enum class Bidi : std::uint8_t { kL, kR, kAL, kEN, kES, kET, kAN, kCS, kNSM, kBN, kON, kOther };
enum class Joining : std::uint8_t { kU, kD, kL, kR, kT, kC };

// What the tables say of one code point.
struct Props {
  std::uint32_t word;
  std::uint32_t record;

  Status status() const { return static_cast<Status>(record & 7); }
  Bidi bidi() const { return static_cast<Bidi>((record >> 3) & 15); }
  Joining joining() const { return static_cast<Joining>((record >> 7) & 7); }
  bool mark() const { return ((record >> 10) & 1) != 0; }
  // NFC may change a string at this code point: a combining class, or a
  // composition with the code point before.
  bool normalizes() const { return ((record >> 11) & 1) != 0; }
  std::uint8_t ccc() const { return static_cast<std::uint8_t>(record >> 12); }
  // 0: nothing; 1: one code point at a delta; 2: a string in the pool.
  unsigned kind() const { return (word >> 9) & 3; }
  bool allowed() const { return status() == Status::kValid || status() == Status::kDeviation; }
};

Props props(char32_t c) {
  const std::uint32_t w = tables::word(c);
  return {w, tables::kRecords[w & 511]};
}

// The mapping of a mapped code point, or the full canonical decomposition
// of a valid one.
void append_string(char32_t c, const Props& p, std::u32string& out) {
  const std::uint32_t payload = p.word >> 11;
  if (p.kind() == 1) {
    const auto delta = static_cast<std::int32_t>(payload << 11) >> 11;
    out.push_back(static_cast<char32_t>(static_cast<std::int32_t>(c) + delta));
    return;
  }
  const char16_t* u = tables::kPool + (payload & 0xFFFF);
  const char16_t* const end = u + (payload >> 16);
  while (u < end) {
    const char32_t a = *u++;
    if (a >= 0xD800 && a < 0xDC00 && u < end) {
      out.push_back(0x10000 + ((a - 0xD800) << 10) + (*u++ - 0xDC00));
    } else {
      out.push_back(a);
    }
  }
}

// The code point at i of valid UTF-8; advances i.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[k]));
  };
  const char32_t lead = byte(i);
  std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t c = len == 1 ? lead : lead & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len && i + k < s.size(); ++k) c = (c << 6) | (byte(i + k) & 0x3F);
  i += len;
  return c;
}

constexpr char32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr char32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount,
                   kSCount = kLCount * kNCount;

bool is_hangul_syllable(char32_t c) {
  return c >= kSBase && c < kSBase + kSCount;
}

// The composite of a and b, or 0.
char32_t compose_pair(char32_t a, char32_t b) {
  if (a >= kLBase && a < kLBase + kLCount && b >= kVBase && b < kVBase + kVCount)
    return kSBase + ((a - kLBase) * kVCount + (b - kVBase)) * kTCount;
  if (is_hangul_syllable(a) && (a - kSBase) % kTCount == 0 && b > kTBase && b < kTBase + kTCount)
    return a + (b - kTBase);
  const std::uint64_t key = (static_cast<std::uint64_t>(a) << 21) | b;
  const std::uint64_t* const begin = tables::kCompositions;
  const std::uint64_t* const end = begin + tables::kCompositionCount;
  const auto* it = std::lower_bound(
      begin, end, key, [](std::uint64_t entry, std::uint64_t k) { return (entry >> 21) < k; });
  return it != end && (*it >> 21) == key ? static_cast<char32_t>(*it & 0x1FFFFF) : 0;
}

// NFC of s, in place; scratch is a buffer to reuse.
void to_nfc(std::u32string& s, std::u32string& scratch) {
  scratch.clear();
  for (const char32_t c : s) {
    if (is_hangul_syllable(c)) {
      const char32_t index = c - kSBase;
      scratch.push_back(kLBase + index / kNCount);
      scratch.push_back(kVBase + (index % kNCount) / kTCount);
      if (index % kTCount != 0) scratch.push_back(kTBase + index % kTCount);
      continue;
    }
    const Props p = props(c);
    if (p.kind() != 0 && p.allowed())
      append_string(c, p, scratch);
    else
      scratch.push_back(c);
  }
  // Canonical order: each run of non-zero combining classes sorted, stably.
  for (std::size_t i = 0; i < scratch.size();) {
    if (props(scratch[i]).ccc() == 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < scratch.size() && props(scratch[j]).ccc() != 0) ++j;
    if (j - i > 1)
      std::stable_sort(scratch.begin() + static_cast<std::ptrdiff_t>(i),
                       scratch.begin() + static_cast<std::ptrdiff_t>(j),
                       [](char32_t a, char32_t b) { return props(a).ccc() < props(b).ccc(); });
    i = j;
  }
  s.clear();
  std::size_t starter = std::u32string::npos;
  int last_class = -1;
  for (const char32_t c : scratch) {
    const int cc = props(c).ccc();
    if (starter != std::u32string::npos && (last_class < cc || last_class == 0)) {
      if (const char32_t composite = compose_pair(s[starter], c)) {
        s[starter] = composite;
        continue;
      }
    }
    if (cc == 0) starter = s.size();
    // A non-starter before any starter blocks nothing; one after a starter
    // blocks what follows with its class.
    last_class = starter == std::u32string::npos ? 256 : cc;
    s.push_back(c);
  }
}

bool is_ascii_label(std::u32string_view label) {
  return std::ranges::all_of(label, [](char32_t c) { return c < 0x80; });
}

bool starts_with_ace(std::u32string_view s) {
  return s.size() >= 4 && s[0] == 'x' && s[1] == 'n' && s[2] == '-' && s[3] == '-';
}

// RFC 5892 appendix A: U+200C after a virama or between joining letters
// (transparent ones skipped), U+200D after a virama.
bool joiners_ok(std::u32string_view label) {
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char32_t c = label[i];
    if (c != 0x200C && c != 0x200D) continue;
    if (i > 0 && props(label[i - 1]).ccc() == 9) continue;
    if (c == 0x200D) return false;
    std::size_t k = i;
    Joining before = Joining::kU;
    while (k > 0) {
      before = props(label[--k]).joining();
      if (before != Joining::kT) break;
    }
    if (before != Joining::kL && before != Joining::kD) return false;
    Joining after = Joining::kU;
    for (k = i + 1; k < label.size(); ++k) {
      after = props(label[k]).joining();
      if (after != Joining::kT) break;
    }
    if (after != Joining::kR && after != Joining::kD) return false;
  }
  return true;
}

bool is_rtl_label(std::u32string_view label) {
  return std::ranges::any_of(label, [](char32_t c) {
    const Bidi b = props(c).bidi();
    return b == Bidi::kR || b == Bidi::kAL || b == Bidi::kAN;
  });
}

// The six rules of RFC 5893 section 2, for a label of a domain with
// right-to-left text.
bool bidi_ok(std::u32string_view label) {
  if (label.empty()) return true;
  std::size_t end = label.size();
  while (end > 0 && props(label[end - 1]).bidi() == Bidi::kNSM) --end;
  const Bidi first = props(label[0]).bidi();
  if (end == 0) return false;
  const Bidi last = props(label[end - 1]).bidi();
  if (first == Bidi::kR || first == Bidi::kAL) {
    bool en = false, an = false;
    for (const char32_t c : label) {
      const Bidi b = props(c).bidi();
      if (b == Bidi::kL || b == Bidi::kOther) return false;
      en = en || b == Bidi::kEN;
      an = an || b == Bidi::kAN;
    }
    return !(en && an) &&
           (last == Bidi::kR || last == Bidi::kAL || last == Bidi::kEN || last == Bidi::kAN);
  }
  if (first != Bidi::kL) return false;
  for (const char32_t c : label) {
    const Bidi b = props(c).bidi();
    if (b == Bidi::kR || b == Bidi::kAL || b == Bidi::kAN || b == Bidi::kOther) return false;
  }
  return last == Bidi::kL || last == Bidi::kEN;
}

bool hyphens_ok(std::u32string_view label) {
  if (label.size() >= 4 && label[2] == '-' && label[3] == '-') return false;
  return label.empty() || (label.front() != '-' && label.back() != '-');
}

// UTS #46's validity criteria for one label, but for the bidi rule, which
// needs the whole domain. `decoded`: it came from an A-label, so it must
// also be in NFC already.
bool label_ok(std::u32string_view label, bool decoded, bool strict, std::u32string& scratch,
              std::u32string& scratch2) {
  if (label.empty()) return true;
  if (strict ? !hyphens_ok(label) : starts_with_ace(label)) return false;
  if (props(label[0]).mark()) return false;
  bool normalizes = false;
  for (const char32_t c : label) {
    const Props p = props(c);
    if (!p.allowed()) return false;
    if (strict && c < 0x80 && !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
      return false;
    normalizes = normalizes || p.normalizes();
  }
  if (decoded && normalizes) {
    scratch.assign(label);
    to_nfc(scratch, scratch2);
    if (scratch != label) return false;
  }
  return joiners_ok(label);
}

bool dns_length_ok(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  if (domain.empty() || domain.size() > 253) return false;
  return each_label(domain,
                    [](std::string_view label) { return !label.empty() && label.size() <= 63; });
}

struct Buffers {
  std::u32string mapped, scratch, scratch2, decoded;
  // Each label: where it starts in `mapped`, its length, and where its
  // decoded form starts in `decoded` (npos when it is not an A-label).
  struct Label {
    std::size_t begin, size, decoded_begin, decoded_size;
  };
  std::vector<Label> labels;
};

Buffers& buffers() {
  thread_local Buffers b;
  return b;
}

// UTS #46 processing of a domain with non-ASCII in it, or of any when
// strict.
bool process(std::string_view domain, bool strict, std::string& out) {
  Buffers& b = buffers();
  std::u32string& mapped = b.mapped;
  mapped.clear();
  // Map. A label that will need Punycode stops at the limit, before the
  // mapping of a long one grows.
  bool normalize = false;
  std::size_t label_begin = 0;
  bool label_ascii = true;
  for (std::size_t i = 0; i < domain.size();) {
    const char32_t c = next_code_point(domain, i);
    if (c < 0x80) {
      mapped.push_back(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
      if (c == '.') {
        label_begin = mapped.size();
        label_ascii = true;
      } else if (!label_ascii && mapped.size() - label_begin > kMaxPunycodeLabel) {
        return false;
      }
      continue;
    }
    const Props p = props(c);
    switch (p.status()) {
      case Status::kValid:
      case Status::kDeviation:
        mapped.push_back(c);
        normalize = normalize || p.normalizes();
        break;
      case Status::kMapped: {
        const std::size_t at = mapped.size();
        append_string(c, p, mapped);
        for (std::size_t k = at; k < mapped.size(); ++k) {
          if (mapped[k] == '.') {
            label_begin = k + 1;
            label_ascii = true;
          } else if (mapped[k] >= 0x80) {
            label_ascii = false;
            normalize = normalize || props(mapped[k]).normalizes();
          }
        }
        break;
      }
      case Status::kIgnored:
        break;
      case Status::kDisallowed:
        return false;
    }
    if (p.status() != Status::kMapped && p.status() != Status::kIgnored) label_ascii = false;
    if (!label_ascii && mapped.size() - label_begin > kMaxPunycodeLabel) return false;
  }
  if (normalize) to_nfc(mapped, b.scratch);

  // Split, and decode the A-labels.
  b.labels.clear();
  b.decoded.clear();
  bool bidi_domain = false;
  for (std::size_t start = 0;;) {
    std::size_t dot = mapped.find('.', start);
    if (dot == std::u32string::npos) dot = mapped.size();
    const std::u32string_view label = std::u32string_view(mapped).substr(start, dot - start);
    Buffers::Label entry{start, label.size(), std::u32string::npos, 0};
    if (starts_with_ace(label)) {
      if (!is_ascii_label(label)) return false;
      // The limit is on what it decodes to, as on the labels encoded here,
      // so that each answer converts to itself.
      std::string ascii(label.begin() + 4, label.end());
      if (!punycode_decode(ascii, b.scratch, kMaxPunycodeLabel) || b.scratch.empty() ||
          is_ascii_label(b.scratch))
        return false;
      entry.decoded_begin = b.decoded.size();
      entry.decoded_size = b.scratch.size();
      b.decoded += b.scratch;
    }
    b.labels.push_back(entry);
    if (dot == mapped.size()) break;
    start = dot + 1;
  }

  // Validate.
  const auto text = [&](const Buffers::Label& l) {
    return l.decoded_begin == std::u32string::npos
               ? std::u32string_view(mapped).substr(l.begin, l.size)
               : std::u32string_view(b.decoded).substr(l.decoded_begin, l.decoded_size);
  };
  for (const auto& l : b.labels) {
    const std::u32string_view label = text(l);
    if (!label_ok(label, l.decoded_begin != std::u32string::npos, strict, b.scratch, b.scratch2))
      return false;
    bidi_domain = bidi_domain || is_rtl_label(label);
  }
  if (bidi_domain &&
      !std::ranges::all_of(b.labels, [&](const auto& l) { return bidi_ok(text(l)); }))
    return false;

  // Convert.
  out.clear();
  for (std::size_t k = 0; k < b.labels.size(); ++k) {
    if (k > 0) out.push_back('.');
    const std::u32string_view label =
        std::u32string_view(mapped).substr(b.labels[k].begin, b.labels[k].size);
    if (is_ascii_label(label)) {
      for (const char32_t c : label) out.push_back(static_cast<char>(c));
      continue;
    }
    // Its A-label must decode within the limit, as every A-label here.
    if (label.size() > kMaxPunycodeLabel) return false;
    out.append("xn--");
    if (!punycode_encode(label, out)) return false;
  }
  return !strict || dns_length_ok(out);
}

}  // namespace

bool uts46_to_ascii(std::string_view domain, bool strict, std::string& out) {
  const bool ok = process(domain, strict, out) && !out.empty();
  if (!ok) out.clear();
  // The buffers stay with the thread for the next host, but not the room a
  // huge one took.
  Buffers& b = buffers();
  if (std::max({b.mapped.capacity(), b.scratch.capacity(), b.scratch2.capacity(),
                b.decoded.capacity(), b.labels.capacity()}) > kKeptBuffer)
    b = Buffers();
  return ok;
}

bool domain_to_ascii_into(std::string_view domain, bool be_strict, std::string& out,
                          ParseError::Reason& err) {
  err = Reason::kDomainToAscii;
  // An ASCII domain maps to itself in lower case, and the URL Standard
  // keeps its labels, A-labels included, as they are.
  if (!be_strict && std::ranges::all_of(domain, [](char c) { return (c & 0x80) == 0; })) {
    out.assign(domain);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
    return !out.empty();
  }
  return uts46_to_ascii(domain, be_strict, out);
}

}  // namespace detail

shell::Result<std::string, ParseError> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string clean;
  if (detail::utf8_valid_prefix(domain) != domain.size()) {
    detail::utf8_append_replacing(domain, clean);
    domain = clean;
  }
  std::string out;
  ParseError::Reason err{};
  if (!detail::domain_to_ascii_into(domain, be_strict, out, err))
    return shell::fail(ParseError{err});
  return out;
}

const char* idna_unicode_version() {
  return detail::idna_tables::kUnicodeVersion;
}

}  // namespace shell::url
