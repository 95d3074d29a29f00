// Domain to ASCII. ASCII labels are handled here (that is nearly every host
// the shell sees); the platform's IDNA library does the Unicode mapping,
// normalization and validity checks of the others, and a few checks where
// the libraries are stricter or looser than UTS #46 with the URL settings
// are made here around the call.
//
// Where the result still differs from UTS #46 (CheckHyphens=false,
// CheckBidi, CheckJoiners, UseSTD3ASCIIRules=false, non-transitional,
// VerifyDnsLength only when strict):
// - Both libraries enforce the 63-octet label limit; longer labels go
//   through in pieces unless they hold right-to-left text (then they fail).
//   A-labels over 255 bytes and labels over 1024 UTF-8 bytes fail.
// - libidn2 applies IDNA2008 rules to non-ASCII labels: ASCII symbols other
//   than '-' and '_' in such a label (e.g. "\u00FC$x") fail; transitional
//   retry covers IDNA2008-disallowed symbols like U+2603.
// - The bidi rules are checked per label by the library, not across the
//   domain.
// - A label that itself holds a stand-in letter (see StandIn: U+0138, and
//   on Windows U+0180, U+0188) gets no retry with stand-ins.
// - Windows (as Wine implements IdnToAscii, IDNA2003): the bidi rules and
//   the joiner rules are checked here with what the system offers; U+200C
//   is accepted after a virama only (its joining-type context fails).

#include <algorithm>
#include <string>

#include "shell/platform/idna.h"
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

bool punycode_decode(std::string_view in, std::u32string& out) {
  out.clear();
  std::size_t pos = 0;
  const std::size_t delim = in.rfind('-');
  if (delim != std::string_view::npos && delim > 0) {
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
    if (n < 0x80 || (n >= 0xD800 && n <= 0xDFFF) || n > 0x10FFFF) return false;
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

}  // namespace

// Hebrew, Arabic, Syriac, Thaana, NKo and the other right-to-left blocks.
bool has_rtl(std::string_view label) {
  for (std::size_t i = 0; i < label.size();) {
    const char32_t c = next_code_point(label, i);
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
        (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
        (c >= 0x1E800 && c <= 0x1EFFF))
      return true;
  }
  return false;
}

namespace {

using Reason = ParseError::Reason;

// Labels longer than these are refused: punycode is quadratic in the label
// length, and nothing near them is a real host name.
constexpr std::size_t kMaxAceLabel = 255;
constexpr std::size_t kMaxPlatformLabel = 1024;

void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_ascii(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool starts_with_ace(std::string_view s) {
  return s.size() >= 4 && (s[0] | 0x20) == 'x' && (s[1] | 0x20) == 'n' && s[2] == '-' &&
         s[3] == '-';
}

void append_lower(std::string_view s, std::string& out) {
  for (char c : s) out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c);
}

// The platform's conversion of one label that needs more than ASCII
// lower-casing. Appends the ASCII result.
bool platform_to_ascii(const std::string& label, bool strict, std::string& out) {
  return platform::idna_label_to_ascii(label, strict, out);
}

// Code points the library would get wrong, replaced for the call by a
// lower-case Latin letter that neither maps nor composes and put back in
// the result.
struct StandIn {
  char32_t original;
  std::string_view original_utf8;
  char32_t stand_in;
  std::string_view stand_in_utf8;
};

// The libraries apply the IDNA2008 hyphen rules (no leading or trailing
// hyphen, none in the third and fourth position), which the URL settings
// turn off.
constexpr StandIn kHyphen{'-', "-", 0x0138, "\xC4\xB8"};

// For a system that maps the deviation characters as IDNA2003 does (U+00DF
// to "ss", U+03C2 to U+03C3). The joiners, which it drops, are kept the same
// way and checked after the conversion.
constexpr StandIn kDeviations[] = {
    {0x00DF, "\xC3\x9F", 0x0180, "\xC6\x80"},
    {0x03C2, "\xCF\x82", 0x0188, "\xC6\x88"},
    {0x200C, "\xE2\x80\x8C", 0x01AA, "\xC6\xAA"},
    {0x200D, "\xE2\x80\x8D", 0x01BA, "\xC6\xBA"},
};

bool has_any(std::string_view label, const StandIn* const* set, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k)
    if (label.find(set[k]->original_utf8) != std::string_view::npos) return true;
  return false;
}

bool platform_with_stand_ins(std::string_view label, bool strict, const StandIn* const* set,
                             std::size_t count, std::string& out) {
  for (std::size_t k = 0; k < count; ++k)
    if (label.find(set[k]->stand_in_utf8) != std::string_view::npos) return false;
  std::string replaced;
  for (std::size_t i = 0; i < label.size();) {
    bool hit = false;
    for (std::size_t k = 0; k < count && !hit; ++k) {
      if (label.substr(i).starts_with(set[k]->original_utf8)) {
        replaced.append(set[k]->stand_in_utf8);
        i += set[k]->original_utf8.size();
        hit = true;
      }
    }
    if (!hit) replaced.push_back(label[i++]);
  }
  std::string converted;
  if (!platform_to_ascii(replaced, strict, converted)) return false;
  std::u32string points;
  bool first = true;
  return each_label(converted, [&](std::string_view part) {
    if (!first) out.push_back('.');
    first = false;
    if (!starts_with_ace(part)) {
      out.append(part);
      return true;
    }
    if (!punycode_decode(part.substr(4), points)) return false;
    bool ascii = true;
    for (char32_t& c : points) {
      for (std::size_t k = 0; k < count; ++k)
        if (c == set[k]->stand_in) c = set[k]->original;
      ascii = ascii && c < 0x80;
    }
    if (ascii) {
      for (char32_t c : points) out.push_back(static_cast<char>(c));
      return true;
    }
    out.append("xn--");
    return punycode_encode(points, out);
  });
}

bool label_to_ascii_direct(std::string_view label, bool strict, std::string& out) {
  const StandIn* set[std::size(kDeviations) + 1];
  std::size_t count = 0;
  if (platform::idna_maps_deviations())
    for (const StandIn& d : kDeviations) set[count++] = &d;
  const std::size_t mark = out.size();
  if (has_any(label, set, count) ? platform_with_stand_ins(label, strict, set, count, out)
                                 : platform_to_ascii(std::string(label), strict, out))
    return true;
  out.resize(mark);
  if (label.find('-') == std::string_view::npos) return false;
  set[count++] = &kHyphen;
  return platform_with_stand_ins(label, strict, set, count, out);
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The libraries refuse a result over 63 octets, which UTS #46 allows unless
// strict. A label without right-to-left text converts the same in pieces
// cut before ASCII letters and digits: those never compose with what comes
// before, have no joining type and start a valid label, so mapping,
// normalization and the validity checks see the same thing. The pieces'
// code points are joined and encoded here.
bool label_to_ascii_in_pieces(std::string_view label, bool strict, std::string& out) {
  constexpr std::size_t kPiece = 16;
  if (label.size() <= kPiece || has_rtl(label)) return false;
  // Without a place to cut, the one piece is the label the direct call
  // just refused.
  bool cut = false;
  for (std::size_t i = kPiece; i < label.size() && !cut; ++i) cut = is_ascii_alnum(label[i]);
  if (!cut) return false;
  std::u32string all, part;
  std::string converted;
  std::size_t start = 0;
  auto convert = [&](std::size_t end) {
    converted.clear();
    const std::string_view piece = label.substr(start, end - start);
    if (is_ascii(piece))
      append_lower(piece, converted);
    else if (!label_to_ascii_direct(piece, strict, converted))
      return false;
    if (converted.find('.') != std::string::npos) return false;
    if (starts_with_ace(converted)) {
      if (!punycode_decode(std::string_view(converted).substr(4), part)) return false;
      all += part;
    } else {
      for (char c : converted) all.push_back(static_cast<unsigned char>(c));
    }
    start = end;
    return true;
  };
  for (std::size_t i = 1; i < label.size(); ++i)
    if (i - start >= kPiece && is_ascii_alnum(label[i]) && !convert(i)) return false;
  if (!convert(label.size())) return false;
  bool ascii = true;
  for (char32_t c : all) ascii = ascii && c < 0x80;
  if (ascii) {
    for (char32_t c : all) out.push_back(static_cast<char>(c));
    return true;
  }
  out.append("xn--");
  return punycode_encode(all, out);
}

bool result_bidi_ok(std::string_view ascii) {
  if (!platform::idna_leaves_label_rules()) return true;
  std::u32string points;
  return each_label(ascii, [&](std::string_view part) {
    return !starts_with_ace(part) ||
           (punycode_decode(part.substr(4), points) && platform::idna_label_rules_ok(points));
  });
}

// Noncharacters (U+FDD0-U+FDEF, and the last two code points of every
// plane) are disallowed in every IDNA mode, like U+FFFD: no call can
// convert a label that holds one. Input is valid UTF-8.
bool has_noncharacter(std::string_view label) {
  const auto* b = reinterpret_cast<const unsigned char*>(label.data());
  const std::size_t n = label.size();
  for (std::size_t i = 0; i + 2 < n; ++i) {
    if (b[i] == 0xEF) {
      if ((b[i + 1] == 0xB7 && b[i + 2] >= 0x90 && b[i + 2] <= 0xAF) ||
          (b[i + 1] == 0xBF && b[i + 2] >= 0xBE))
        return true;
    } else if (b[i] >= 0xF0 && i + 3 < n && (b[i + 1] & 0x0F) == 0x0F && b[i + 2] == 0xBF &&
               b[i + 3] >= 0xBE) {
      return true;
    }
  }
  return false;
}

bool label_to_ascii(std::string_view label, bool strict, std::string& out) {
  // NUL would end the library's string early; the host parser rejects it
  // anyway.
  if (label.size() > kMaxPlatformLabel || label.find('\0') != std::string_view::npos) return false;
  // U+FFFD, which invalid UTF-8 and stray percent-encoded bytes become, is
  // disallowed in every IDNA mode: no call (or retry) can convert it.
  if (label.find("\xEF\xBF\xBD") != std::string_view::npos || has_noncharacter(label)) return false;
  const std::size_t mark = out.size();
  if (!label_to_ascii_direct(label, strict, out)) {
    out.resize(mark);
    // Past the length limit only when not strict.
    if (strict || !label_to_ascii_in_pieces(label, strict, out)) return false;
  }
  return result_bidi_ok(std::string_view(out).substr(mark));
}

// An A-label must decode to a non-ASCII label that is valid as it stands,
// i.e. that the platform converts back to the very same A-label. `source`
// is the label that label_to_ascii just converted to exactly this A-label,
// if any: when the A-label decodes to it, converting back is that same call
// again and cannot disagree.
bool check_ace_label(std::string_view lower, bool strict, std::string_view source = {}) {
  if (lower.size() > kMaxAceLabel) return false;
  std::u32string points;
  if (!punycode_decode(lower.substr(4), points) || points.empty()) return false;
  std::string unicode;
  bool ascii = true;
  for (char32_t c : points) {
    ascii = ascii && c < 0x80;
    append_utf8(c, unicode);
  }
  if (ascii || starts_with_ace(unicode)) return false;
  if (!source.empty() && unicode == source) return true;
  std::string back;
  return label_to_ascii(unicode, strict, back) && back == lower;
}

// The labels that label_to_ascii made of `source`.
bool ace_labels_ok(std::string_view labels, bool strict, std::string_view source) {
  if (labels.find('.') != std::string_view::npos) source = {};
  return each_label(labels, [&](std::string_view part) {
    return !starts_with_ace(part) || check_ace_label(part, strict, source);
  });
}

bool is_label_separator(std::string_view s, std::size_t i, std::size_t& len) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == '.') {
    len = 1;
    return true;
  }
  if (c != 0xE3 && c != 0xEF) return false;
  const std::string_view rest = s.substr(i, 3);
  len = 3;
  // U+3002, U+FF0E, U+FF61 map to '.'.
  return rest == "\xE3\x80\x82" || rest == "\xEF\xBC\x8E" || rest == "\xEF\xBD\xA1";
}

bool dns_length_ok(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
  if (domain.empty() || domain.size() > 253) return false;
  return each_label(domain,
                    [](std::string_view label) { return !label.empty() && label.size() <= 63; });
}

bool std3_ok(std::string_view domain) {
  return std::ranges::all_of(domain, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

// The library takes microseconds for a label, and a session meets the same
// few hosts again and again: the last answers, by label and strictness.
// One set a thread, two ways a slot so that two labels of one host that
// hash alike do not push each other out at every parse; long labels are
// not kept. At most 64 entries of two strings up to 128 bytes.
class LabelCache {
 public:
  struct Entry {
    std::string label;  // empty: unused
    std::string ascii;
    bool strict = false;
    bool ok = false;
  };
  static constexpr std::size_t kMaxLabel = 128;

  Entry* find(std::string_view label, bool strict) {
    Slot& s = slot(label);
    for (std::uint8_t way = 0; way < 2; ++way) {
      Entry& e = s.ways[way];
      if (!e.label.empty() && e.strict == strict && e.label == label) {
        s.recent = way;
        return &e;
      }
    }
    return nullptr;
  }
  void store(std::string_view label, bool strict, bool ok, std::string_view ascii) {
    if (label.empty() || label.size() > kMaxLabel || ascii.size() > kMaxLabel) return;
    Slot& s = slot(label);
    // The way not used last goes.
    const std::uint8_t way = s.recent ^ 1;
    Entry& e = s.ways[way];
    e.label.assign(label);
    e.ascii.assign(ok ? ascii : std::string_view());
    e.strict = strict;
    e.ok = ok;
    s.recent = way;
  }

 private:
  struct Slot {
    Entry ways[2];
    std::uint8_t recent = 1;
  };
  static constexpr std::size_t kSlots = 32;
  // Both strictnesses of a label share its slot.
  Slot& slot(std::string_view label) {
    std::uint32_t h = 0x811C9DC5U;
    for (char c : label) h = (h ^ static_cast<unsigned char>(c)) * 0x01000193U;
    return slots_[(h ^ (h >> 16)) % kSlots];
  }
  Slot slots_[kSlots];
};

LabelCache& label_cache() {
  thread_local LabelCache cache;
  return cache;
}

// An ASCII label with the ACE prefix, lower-cased: whether it is valid.
bool ace_label_ok(std::string_view lower, bool strict) {
  LabelCache& cache = label_cache();
  if (const auto* e = cache.find(lower, strict)) return e->ok;
  const bool ok = check_ace_label(lower, strict);
  cache.store(lower, strict, ok, lower);
  return ok;
}

// A non-ASCII label to ASCII, appended to out.
bool unicode_label_to_ascii(std::string_view label, bool strict, std::string& out) {
  LabelCache& cache = label_cache();
  if (const auto* e = cache.find(label, strict)) {
    out.append(e->ascii);
    return e->ok;
  }
  const std::size_t mark = out.size();
  // UTS #46 rejects a label that carries the ACE prefix and non-ASCII.
  // The result must read back as itself: mapping alone can make an
  // A-label of anything ("x\u00ADn--" is "xn--"), and the retries above
  // must agree with the check an A-label gets.
  const bool ok = !starts_with_ace(label) && label_to_ascii(label, strict, out) &&
                  ace_labels_ok(std::string_view(out).substr(mark), strict, label);
  cache.store(label, strict, ok, std::string_view(out).substr(mark));
  return ok;
}

}  // namespace

bool domain_to_ascii_into(std::string_view domain, bool be_strict, std::string& out,
                          ParseError::Reason& err) {
  out.clear();
  err = Reason::kDomainToAscii;
  const std::size_t n = domain.size();
  for (std::size_t start = 0;;) {
    // The label up to the next separator, and whether it is ASCII.
    std::size_t i = start, sep = 0;
    bool ascii = true;
    for (; i < n; ++i) {
      const auto c = static_cast<unsigned char>(domain[i]);
      if (c == '.') {
        sep = 1;
        break;
      }
      if (c >= 0x80) {
        if ((c == 0xE3 || c == 0xEF) && is_label_separator(domain, i, sep)) break;
        ascii = false;
      }
    }
    const std::string_view label = domain.substr(start, i - start);
    if (ascii) {
      const std::size_t mark = out.size();
      out.append(label);
      for (std::size_t k = mark; k < out.size(); ++k)
        if (out[k] >= 'A' && out[k] <= 'Z') out[k] = static_cast<char>(out[k] | 0x20);
      if (starts_with_ace(label)) {
        if (!ace_label_ok(std::string_view(out).substr(mark), be_strict)) return false;
      }
    } else if (!unicode_label_to_ascii(label, be_strict, out)) {
      return false;
    }
    if (i == n) break;
    out.push_back('.');
    start = i + sep;
  }
  if (be_strict && (!std3_ok(out) || !dns_length_ok(out))) return false;
  return !out.empty();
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

}  // namespace shell::url
