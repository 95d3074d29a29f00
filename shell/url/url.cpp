/*
 * Turns text, with or without a base URL, into a Url: one serialized string plus offsets into it.
 * Url::parse first tries a single scan that accepts input already in its serialized form; the rest
 * goes to the state machine in Parser::run, which gathers the parts and hands them to build() to
 * be measured and written out. Between those two steps the scheme and host may be views into the
 * input, the base or the parser's own strings, so all of these must stay unchanged until build()
 * is done. Hosts branch into IPv6, opaque or domain, and a domain that ends in a number becomes
 * IPv4. Each thread reuses one parser, which is why run() begins with reset().
 */
#include "shell/url/url.h"

#include <array>
#include <charconv>
#include <cstring>

#include "shell/url/internal.h"

namespace shell::url {

namespace {

using Reason = ParseError::Reason;
// Outside 0..255, so the end of the input cannot be confused with a byte, NUL included. Code that
// compares with it has to hold the byte in an int.
constexpr int kEof = -1;
// Scratch strings up to this capacity survive from one parse to the next; reset() gives larger
// ones back.
constexpr std::size_t kKeptCapacity = std::size_t{64} * 1024;

// Percent-encode sets as 256-bit tables; every set contains the C0 controls
// and everything above U+007E, so non-ASCII bytes always get encoded.
struct EncodeSet {
  // Indexed by byte value; true means the byte is written as %XX.
  std::array<bool, 256> bits{};
  // Runs at compile time for the tables below. The extra list ends at its NUL, so NUL could not be
  // named in it, but the first loop covers it already.
  constexpr EncodeSet(const char* extra) {
    for (int i = 0; i < 0x20; ++i) bits[i] = true;
    for (int i = 0x7F; i < 256; ++i) bits[i] = true;
    for (const char* p = extra; *p; ++p) bits[static_cast<unsigned char>(*p)] = true;
  }
  constexpr bool has(unsigned char c) const { return bits[c]; }
};

constexpr EncodeSet kC0Set("");
// make_classes derives the "kept as it is" classes from this set and the query and path sets. A
// character added here therefore also stops the bulk copies and makes the one-scan parse turn the
// input down, so both parsers stay in step.
constexpr EncodeSet kFragmentSet(" \"<>`");
constexpr EncodeSet kQuerySet(" \"#<>");
// The single quote is the difference from the plain query set: the query a='b' becomes a=%27b%27
// under http and stays as it is under a scheme that is not special.
constexpr EncodeSet kSpecialQuerySet(" \"#<>'");
// '?' and '#' end the path before the encoder could see them; they matter here because they keep
// those bytes out of kCanonicalPath, which makes the path scans stop there.
constexpr EncodeSet kPathSet(" \"#<>?^`{}");
// Holds the delimiters the authority is split at, so a '@' or ':' inside a name or password cannot
// be taken for a separator when the result is parsed again.
constexpr EncodeSet kUserinfoSet(" \"#<>?^`{}/:;=@[\\]|");

// New escapes are upper case. '%' is in none of the sets, so an escape already in the input, such
// as %2f, passes through in its own case.
constexpr char kHex[] = "0123456789ABCDEF";

// Setting bit 0x20 folds the ASCII cases: 'A' (0x41) becomes 0x61. kEof stays -1 and bytes above
// 0x7F stay above 'z', so both give false.
constexpr bool is_alpha(int c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
constexpr bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// Byte classes for the scanning loops, one table lookup a byte.
enum : std::uint16_t {
  kCanonicalHost = 1 << 0,      // [a-z0-9_.-]: kept as it is in a domain
  kCanonicalPath = 1 << 1,      // kept as it is in a special path segment
  kCanonicalQuery = 1 << 2,     // kept as it is in a special query
  kCanonicalFragment = 1 << 3,  // kept as it is in a fragment
  kAuthorityEnd = 1 << 4,       // '@' / ? # \ end or split the authority
  kHostEnd = 1 << 5,            // : / ? # \ [ ] end or split the host
  // Tested on a domain after its conversion to ASCII. It takes in the forbidden host bytes, the
  // remaining C0 controls, '%' and DEL.
  kForbiddenDomain = 1 << 6,
  kSchemeChar = 1 << 7,          // [a-zA-Z0-9+.-]
  kPlainQuery = 1 << 8,          // kept as it is in a non-special query
  kOpaqueAuthorityEnd = 1 << 9,  // kAuthorityEnd without '\\', for non-special URLs
  kOpaqueHostEnd = 1 << 10,      // kHostEnd without '\\'
  // Lets the scheme scan learn from the OR of the classes it passed whether there is anything to
  // lower-case.
  kUpper = 1 << 11,              // [A-Z]
};

// Bytes from 0x80 up get no class at all. The scans that look for kept bytes stop at them, while
// the scans that look for a delimiter run past them.
constexpr std::array<std::uint16_t, 256> make_classes() {
  std::array<std::uint16_t, 256> t{};
  for (int c = 0x21; c < 0x7F; ++c) {
    // The slashes are not in the encode set, yet must stop the scan because they end a segment in
    // a special URL. In other URLs a backslash then reaches encode_into on its own and comes out
    // unchanged.
    if (!kPathSet.has(c) && c != '/' && c != '\\') t[c] |= kCanonicalPath;
    if (!kSpecialQuerySet.has(c)) t[c] |= kCanonicalQuery;
    if (!kFragmentSet.has(c)) t[c] |= kCanonicalFragment;
    if (!kQuerySet.has(c)) t[c] |= kPlainQuery;
    if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') t[c] |= kSchemeChar;
  }
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kCanonicalHost;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kUpper;
  for (int c = '0'; c <= '9'; ++c) t[c] |= kCanonicalHost;
  for (char c : {'-', '.', '_'}) t[static_cast<unsigned char>(c)] |= kCanonicalHost;
  for (char c : {'@', '/', '?', '#', '\\'}) t[static_cast<unsigned char>(c)] |= kAuthorityEnd;
  for (char c : {':', '/', '?', '#', '\\', '[', ']'}) t[static_cast<unsigned char>(c)] |= kHostEnd;
  for (char c : {'@', '/', '?', '#'}) t[static_cast<unsigned char>(c)] |= kOpaqueAuthorityEnd;
  for (char c : {':', '/', '?', '#', '[', ']'}) t[static_cast<unsigned char>(c)] |= kOpaqueHostEnd;
  for (int c = 0; c < 0x20; ++c) t[c] |= kForbiddenDomain;
  for (char c : {' ', '#', '/', ':', '<', '>', '?', '@', '[', '\\', ']', '^', '|', '%', '\x7F'})
    t[static_cast<unsigned char>(c)] |= kForbiddenDomain;
  return t;
}
constexpr std::array<std::uint16_t, 256> kClasses = make_classes();

// With several bits in cls one match is enough, which the authority scan uses when it passes end |
// split. skip_class is different and needs a single bit.
inline bool has_class(unsigned char c, std::uint16_t cls) {
  return (kClasses[c] & cls) != 0;
}

// The end of the run from i of bytes that all have the one class bit cls;
// eight bytes a step while they all do, for the runs that tend to be long
// (queries and fragments).
inline std::size_t skip_class(const unsigned char* s, std::size_t i, std::size_t n,
                              std::uint16_t cls) {
  // i must not be beyond n: the subtraction is unsigned and would wrap.
  while (n - i >= 8) {
    // The AND keeps a bit only if all eight bytes have it. With two bits in cls, a leftover of
    // either would pass for a match of both.
    const std::uint16_t all = kClasses[s[i]] & kClasses[s[i + 1]] & kClasses[s[i + 2]] &
                              kClasses[s[i + 3]] & kClasses[s[i + 4]] & kClasses[s[i + 5]] &
                              kClasses[s[i + 6]] & kClasses[s[i + 7]];
    // The byte that broke the run is one of these eight; the byte loop below finds which.
    if ((all & cls) == 0) break;
    i += 8;
  }
  while (i < n && has_class(s[i], cls)) ++i;
  return i;
}

// High nibble first: 0xE9 gives "%E9".
inline void encode_into(std::string& out, unsigned char c, const EncodeSet& set) {
  if (set.has(c)) {
    const char enc[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    out.append(enc, 3);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

// Copies the stretches that need no encoding in one piece; run marks the first byte not yet
// written. With the path set, "a b" is written as "a", "%20", "b".
void encode_into(std::string& out, std::string_view s, const EncodeSet& set) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!set.has(c)) continue;
    out.append(s.data() + run, i - run);
    encode_into(out, c, set);
    run = i + 1;
  }
  out.append(s.data() + run, s.size() - run);
}

// memcpy for the short parts of a URL without a library call for each:
// two overlapping loads and stores up to 16 bytes.
inline void copy_bytes(char* out, const char* in, std::size_t n) {
  if (n >= 16) {
    std::memcpy(out, in, n);
  } else if (n >= 8) {
    // For n = 11 the two words cover bytes 0-7 and 3-10, and bytes 3-7 are written twice with the
    // same values. Both loads come before the stores.
    std::uint64_t a, b;
    std::memcpy(&a, in, 8);
    std::memcpy(&b, in + n - 8, 8);
    std::memcpy(out, &a, 8);
    std::memcpy(out + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, in, 4);
    std::memcpy(&b, in + n - 4, 4);
    std::memcpy(out, &a, 4);
    std::memcpy(out + n - 4, &b, 4);
  } else {
    // At most three bytes are left. With n = 0 neither pointer is followed, so an empty view whose
    // data() is null can be passed.
    for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
  }
}

inline bool is_hex(int c) {
  return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline char to_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
}
// The caller has checked is_hex(c); other characters give a meaningless number. 'F' folds to 'f'
// and gives 5 + 10 = 15.
inline int hex_value(int c) {
  return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Only s is folded, so an upper-case letter in lower would not match anything.
bool equals_ci(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (to_lower(s[i]) != lower[i]) return false;
  return true;
}

bool is_single_dot(std::string_view s) {
  return s == "." || equals_ci(s, "%2e");
}
// Segments are compared undecoded, so each spelling is listed. The longest has six bytes, which
// lets both parsers skip this test for longer segments.
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ci(s, ".%2e") || equals_ci(s, "%2e.") || equals_ci(s, "%2e%2e");
}

// Takes "C:" and "C|" alike; the path state rewrites the bar to a colon when this is the first
// segment of a file URL.
bool is_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}
bool is_normalized_drive_letter(std::string_view s) {
  return is_drive_letter(s) && s[1] == ':';
}

// The two characters have to be a whole segment: "C:/x" and "C:" qualify, "C:x" is an ordinary
// name.
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Default port of a special scheme: 0 for "file" (none), -1 when not special.
int special_port(std::string_view scheme) {
  // Sorting by length first leaves two comparisons at most. run() reads three cases from the
  // answer: negative is not special, 0 is file, anything else is a special scheme with that
  // default port.
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return 80;
      break;
    case 3:
      if (scheme == "ftp") return 21;
      if (scheme == "wss") return 443;
      break;
    case 4:
      if (scheme == "http") return 80;
      if (scheme == "file") return 0;
      break;
    case 5:
      if (scheme == "https") return 443;
      break;
    default:
      break;
  }
  return -1;
}

// Whether s holds a tab or newline, and whether a byte above 0x7F. Eight
// bytes at a time, since most inputs hold neither; a block is looked at
// byte by byte only when it has a byte below 0x0E.
void scan_bytes(std::string_view s, bool& tabs, bool& high) {
  constexpr std::uint64_t kOnes = 0x0101010101010101U, kHighBits = 0x8080808080808080U;
  auto load = [&](std::size_t at) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + at, 8);
    return w;
  };
  // Exact for "some byte is below 0x0E": borrows start only at such a byte.
  auto low = [&](std::uint64_t w) { return ((w - kOnes * 0x0E) & ~w & kHighBits) != 0; };
  // Tests for low and high bytes in one go. A byte 0x0A gives 0x0A - 0x0E = 0xFC, whose top bit
  // stays; 'A' gives 0x33, which has none; a byte above 0x7F brings its top bit through w itself.
  auto flagged = [&](std::size_t at) {
    const std::uint64_t w = load(at);
    return ((((w - kOnes * 0x0E) & ~w) | w) & kHighBits) != 0;
  };
  auto look = [&](std::size_t at) {
    const std::uint64_t w = load(at);
    high = high || (w & kHighBits) != 0;
    // Other controls, such as 0x01, also count as low, hence the check by byte below before tabs
    // is set.
    if (!low(w)) return;
    for (std::size_t k = at; k < at + 8; ++k)
      tabs = tabs || s[k] == '\t' || s[k] == '\n' || s[k] == '\r';
  };
  const std::size_t n = s.size();
  if (n >= 8) {
    std::size_t i = 0;
    for (;;) {
      while (i + 8 <= n && !flagged(i)) i += 8;
      if (i + 8 > n) break;
      look(i);
      i += 8;
    }
    // The last, overlapping block covers the rest.
    if (i != n && flagged(n - 8)) look(n - 8);
    return;
  }
  // Under eight bytes there is no full word to load without reading past the end.
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    tabs = tabs || c == '\t' || c == '\n' || c == '\r';
    high = high || c >= 0x80;
  }
}

// Used for opaque hosts. '%' is allowed, so escapes stay in them, and controls not listed here
// pass as well, to be percent-encoded by parse_host.
bool is_forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain(unsigned char c) {
  return has_class(c, kForbiddenDomain);
}

// ---- IPv4 ----

// Parses one dotted part; false when it is not a number. Saturates far
// above 2^32 so huge parts stay out of range instead of wrapping.
bool parse_ipv4_number(std::string_view s, std::uint64_t& out) {
  // An empty part is not a number, so "1..2" fails here.
  if (s.empty()) return false;
  int radix = 10;
  // "0x10" is 16 and "010" is 8. "0x" with nothing behind it is 0, because the digit loop has
  // nothing to reject. A lone "0" is too short for either prefix and is read as decimal.
  if (s.size() >= 2 && s[0] == '0' && (s[1] | 0x20) == 'x') {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t v = 0;
  for (char ch : s) {
    const int c = static_cast<unsigned char>(ch);
    int d;
    if (radix == 16) {
      if (!is_hex(c)) return false;
      d = hex_value(c);
    } else {
      if (!is_digit(c)) return false;
      d = c - '0';
      // Only octal can fail here: "08" is refused rather than read as 8.
      if (d >= radix) return false;
    }
    v = v * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
    // Capping after each digit keeps the next step in range, since 2^40 * 16 + 15 fits easily in
    // 64 bits. The cap lies above 2^32, the widest limit in parse_ipv4, so a capped part is still
    // refused there.
    if (v > (std::uint64_t{1} << 40)) v = std::uint64_t{1} << 40;
  }
  out = v;
  return true;
}

// One trailing dot is ignored, so "1.2.3.4." still counts as ending in a number.
bool ends_in_number(std::string_view s) {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  const std::size_t dot = s.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  // Every number, decimal, octal or hexadecimal, starts with a digit.
  if (last.empty() || !is_digit(static_cast<unsigned char>(last[0]))) return false;
  bool digits = true;
  for (char c : last) digits = digits && is_digit(static_cast<unsigned char>(c));
  // Digits alone are enough, even if they do not parse: "1.09" counts here, and parse_ipv4 then
  // fails on the octal "09". The host is thus an error and not a domain named "1.09".
  if (digits) return true;
  std::uint64_t unused;
  return parse_ipv4_number(last, unused);
}

bool parse_ipv4(std::string_view s, std::uint32_t& out, Reason& err) {
  if (!s.empty() && s.back() == '.' && s.size() > 1) s.remove_suffix(1);
  std::size_t parts = 1;
  for (char c : s) parts += c == '.';
  // Has to come before the parts are parsed: the lambda below writes numbers[count++] with no
  // bound of its own, and there is room for four.
  if (parts > 4) {
    err = Reason::kIpv4TooManyParts;
    return false;
  }
  std::uint64_t numbers[4];
  std::size_t count = 0;
  if (!detail::each_label(
          s, [&](std::string_view part) { return parse_ipv4_number(part, numbers[count++]); })) {
    err = Reason::kIpv4NonNumericPart;
    return false;
  }
  // All parts but the last stand for one byte.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) {
      err = Reason::kIpv4OutOfRangePart;
      return false;
    }
  }
  const std::uint64_t last = numbers[count - 1];
  // The last part fills the bytes the others leave: below 2^8 with four parts, 2^16 with three,
  // 2^24 with two and 2^32 with one.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) {
    err = Reason::kIpv4OutOfRangePart;
    return false;
  }
  std::uint64_t v = last;
  // For "127.1" this adds 127 << 24 to 1, which is 127.0.0.1.
  for (std::size_t i = 0; i + 1 < count; ++i) v += numbers[i] << (8 * (3 - i));
  out = static_cast<std::uint32_t>(v);
  return true;
}

void serialize_ipv4(std::uint32_t v, std::string& out) {
  // At most "255.255.255.255", written out in one piece.
  char text[15];
  char* o = text;
  for (int i = 3; i >= 0; --i) {
    unsigned octet = (v >> (8 * i)) & 0xFF;
    if (octet >= 100) {
      *o++ = static_cast<char>('0' + octet / 100);
      // The tens digit is written even when it is 0, so 105 does not come out as "15".
      octet %= 100;
      *o++ = static_cast<char>('0' + octet / 10);
    } else if (octet >= 10) {
      *o++ = static_cast<char>('0' + octet / 10);
    }
    *o++ = static_cast<char>('0' + octet % 10);
    if (i) *o++ = '.';
  }
  out.append(text, static_cast<std::size_t>(o - text));
}

// ---- IPv6 ----

bool parse_ipv6(std::string_view s, std::uint16_t (&address)[8], Reason& err) {
  // Expects the text without its brackets. Pieces are stored from the left as they come; those
  // after a "::" are moved to the right end once the text is used up.
  for (auto& piece : address) piece = 0;
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = s.size();
  auto at = [&](std::size_t i) { return i < n ? static_cast<unsigned char>(s[i]) : kEof; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') {
      err = Reason::kIpv6InvalidCompression;
      return false;
    }
    p += 2;
    // The "::" stands for at least one zero piece, so the index moves on by one and compress notes
    // where the pieces after it begin.
    compress = ++piece_index;
  }
  while (at(p) != kEof) {
    // Guards the writes to address[piece_index] further down, so it must stay ahead of them.
    if (piece_index == 8) {
      err = Reason::kIpv6TooManyPieces;
      return false;
    }
    // The separator behind a piece has already been consumed, so a ':' at this point is the second
    // of a "::".
    if (at(p) == ':') {
      if (compress != -1) {
        err = Reason::kIpv6MultipleCompression;
        return false;
      }
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // Four digits at most; a fifth one is neither '.', ':' nor the end and fails as an invalid
    // code point below.
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) {
        err = Reason::kIpv4InIpv6InvalidCodePoint;
        return false;
      }
      // The digits just read as hexadecimal are the first decimal part of an embedded IPv4
      // address: go back and read them again in base 10.
      p -= static_cast<std::size_t>(length);
      // The IPv4 address takes two pieces, so it can start at index 6 at the latest.
      if (piece_index > 6) {
        err = Reason::kIpv4InIpv6TooManyPieces;
        return false;
      }
      int numbers_seen = 0;
      while (at(p) != kEof) {
        // -1 means no digit yet. A value of 0 followed by another digit is a leading zero, which
        // is refused: "0" passes, "01" does not.
        int piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            err = Reason::kIpv4InIpv6InvalidCodePoint;
            return false;
          }
        }
        if (!is_digit(at(p))) {
          err = Reason::kIpv4InIpv6InvalidCodePoint;
          return false;
        }
        while (is_digit(at(p))) {
          const int number = at(p) - '0';
          if (piece == -1) {
            piece = number;
          } else if (piece == 0) {
            err = Reason::kIpv4InIpv6InvalidCodePoint;
            return false;
          } else {
            piece = piece * 10 + number;
          }
          if (piece > 255) {
            err = Reason::kIpv4InIpv6OutOfRangePart;
            return false;
          }
          ++p;
        }
        // Two decimal parts share a piece: for "1.2" it is first 1, then 1 * 0x100 + 2 = 0x102.
        // The index moves on after the second and fourth part.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) {
        err = Reason::kIpv4InIpv6TooFewParts;
        return false;
      }
      // The inner loop ran to the end of the text, so nothing can follow the IPv4 part.
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single ':' at the end is an error. In "1::" the next character is another ':', so the
      // text gets past this test and the top of the loop handles the compression.
      if (at(p) == kEof) {
        err = Reason::kIpv6InvalidCodePoint;
        return false;
      }
    } else if (at(p) != kEof) {
      err = Reason::kIpv6InvalidCodePoint;
      return false;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces after the "::" to the end, last one first; the zeros they change places with
  // fill the gap. For "1::2" the pieces are 1, 0, 2 with compress = 2 and piece_index = 3, so one
  // swap puts the 2 into address[7].
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    err = Reason::kIpv6TooFewPieces;
    return false;
  }
  return true;
}

void serialize_ipv6(const std::uint16_t (&address)[8], std::string& out) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The strict comparison keeps the earlier of two equal runs: 1:0:0:2:0:0:3:4 becomes
    // [1::2:0:0:3:4].
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  // At most "[" 8 x "ffff:" "]", written out in one piece.
  char text[42];
  char* o = text;
  *o++ = '[';
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      *o++ = ':';
      // The piece before has already written its ':', so one more makes the "::". At index 0 there
      // is no piece before, and both are written here.
      if (i == 0) *o++ = ':';
      ignore0 = true;
      continue;
    }
    const unsigned piece = address[i];
    // Starts at the highest digit that is not zero, so 0x0DB8 gives "db8"; a zero piece still gets
    // its one "0".
    for (int shift = piece >= 0x1000  ? 12
                     : piece >= 0x100 ? 8
                     : piece >= 0x10  ? 4
                                      : 0;
         shift >= 0; shift -= 4)
      *o++ = "0123456789abcdef"[(piece >> shift) & 15];
    if (i != 7) *o++ = ':';
  }
  *o++ = ']';
  out.append(text, static_cast<std::size_t>(o - text));
}

}  // namespace

// ---- UTF-8 and percent-decoding ----

namespace detail {

// Decodes once and does not look at its own output: "%2541" gives "%41". A '%' without two hex
// digits behind it is kept.
void percent_decode_into(std::string_view s, std::string& out) {
  // The runs between '%' signs in one piece each.
  std::size_t i = 0;
  for (;;) {
    const std::size_t pct = s.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(s.data() + i, s.size() - i);
      return;
    }
    out.append(s.data() + i, pct - i);
    // Both digits must lie inside s before they are read.
    if (pct + 2 < s.size() && is_hex(static_cast<unsigned char>(s[pct + 1])) &&
        is_hex(static_cast<unsigned char>(s[pct + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(s[pct + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(s[pct + 2]))));
      i = pct + 3;
    } else {
      out.push_back('%');
      // Moves on by one byte only, since the next one may start an escape: "%%41" gives "%A".
      i = pct + 1;
    }
  }
}

// The answer equals s.size() when the whole string is valid, which is what the callers compare
// with; otherwise it is the start of the first bad sequence, not the byte that broke it.
std::size_t utf8_valid_prefix(std::string_view s) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // ASCII eight bytes at a time.
    if (n - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, b + i, 8);
      if ((w & 0x8080808080808080U) == 0) {
        i += 8;
        continue;
      }
    }
    if (b[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = utf8_sequence_length(b + i, n - i);
    if (len == 0) return i;
    i += len;
  }
  return n;
}

// Reads b[0] unconditionally, so avail must be at least 1.
std::size_t utf8_sequence_length(const unsigned char* b, std::size_t avail) {
  const unsigned char c = b[0];
  if (c < 0x80) return 1;
  std::size_t need;
  // Bounds for the second byte. Raising the lower one after E0 and F0 shuts out overlong forms,
  // lowering the upper one after ED shuts out surrogates, and after F4 code points above U+10FFFF.
  unsigned char lower = 0x80, upper = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    if (c == 0xE0) lower = 0xA0;
    if (c == 0xED) upper = 0x9F;
    need = 2;
  } else if (c >= 0xF0 && c <= 0xF4) {
    if (c == 0xF0) lower = 0x90;
    if (c == 0xF4) upper = 0x8F;
    need = 3;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (k >= avail || b[k] < lower || b[k] > upper) return 0;
    // The narrowed bounds hold for the second byte alone; later ones take the full continuation
    // range.
    lower = 0x80;
    upper = 0xBF;
  }
  return need + 1;
}

void utf8_append_replacing(std::string_view s, std::string& out) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    if (b[i] < 0x80) {
      out.push_back(static_cast<char>(b[i++]));
      continue;
    }
    const std::size_t len = utf8_sequence_length(b + i, n - i);
    if (len != 0) {
      out.append(s.data() + i, len);
      i += len;
      continue;
    }
    // U+FFFD for the maximal invalid subpart; the byte that broke the
    // sequence starts the next one.
    out.append("\xEF\xBF\xBD");
    std::size_t j = i + 1;
    const unsigned char c = b[i];
    // Other bytes cannot start a sequence and are replaced one at a time.
    if (c >= 0xC2 && c <= 0xF4) {
      unsigned char lower = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
      unsigned char upper = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
      // E2 82 41 gives one U+FFFD for E2 82, and 41 is then read as 'A'. No count of continuation
      // bytes is needed: the sequence is known to be invalid, so a byte out of range or the end
      // stops this loop before it would be complete.
      while (j < n && b[j] >= lower && b[j] <= upper) {
        ++j;
        lower = 0x80;
        upper = 0xBF;
      }
    }
    i = j;
  }
}

}  // namespace detail

std::string percent_decode(std::string_view s) {
  std::string out;
  // Decoding does not lengthen the string, so this reserve is enough.
  out.reserve(s.size());
  detail::percent_decode_into(s, out);
  return out;
}

std::string utf8_decode_lossy(std::string_view s) {
  std::string out;
  // Just a starting size: a replaced byte grows to the three bytes of U+FFFD.
  out.reserve(s.size());
  detail::utf8_append_replacing(s, out);
  return out;
}

// ---- Parser ----

class Parser {
 public:
  // input and base must stay alive for the whole call, since members point into them. The Url
  // returned has its own copy of the bytes. After a failure the members keep what they had until
  // the next reset().
  Result<Url, ParseError> run(std::string_view input, const Url* base);
  // Works without the scratch strings and writes to u only once the whole input has been accepted,
  // so a refusal leaves u as it was.
  static bool parse_canonical(std::string_view input, Url& u);
  static std::optional<Url> canonical(std::string_view input) {
    Url u;
    if (!parse_canonical(input, u)) return std::nullopt;
    return u;
  }

 private:
  // kRelative and kRelativeSlash use the base without testing it. The ways into them, from
  // kNoScheme and kSpecialRelativeOrAuthority, have both made sure that there is one.
  enum class State {
    kSchemeStart,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
  };

  void reset(std::size_t bound);
  // On success host_view_ and host_kind_ are set; on failure err is, and the parse ends.
  bool parse_host(std::string_view input, bool opaque, Reason& err);
  bool finish_domain(std::string_view domain, Reason& err);
  void shorten_path();
  void copy_base_host(const Url& base);
  Url build() const;

  // run() may point its input at one of these, and scheme_ and host_view_ may then be views into
  // them, so they must not change later in the same run.
  std::string clean_, stripped_;
  // The scheme as it is in the input, in the base or in lower_scheme_ when
  // it had to be lower-cased: it is not copied otherwise.
  std::string_view scheme_;
  // buffer_ is the path segment being read, already encoded; the path state moves it to path_ at
  // the end of the segment.
  std::string lower_scheme_, username_, password_, host_, path_, query_, fragment_, buffer_;
  // The serialized host: in host_, or the input's or the base's own bytes
  // when they need no change.
  std::string_view host_view_;
  // The base whose credentials, or query, the URL keeps: read from there.
  const Url* credentials_from_ = nullptr;
  // Goes with has_query_ when the base's query is kept, and is null again as soon as the input
  // brings its own query or path.
  const Url* query_from_ = nullptr;
  // Stages of a host: decoded_ after percent-decoding, domain_ after invalid UTF-8 has been
  // replaced.
  std::string decoded_, domain_;
  Url::HostKind host_kind_ = Url::HostKind::kNull;
  // Unset as well when the input names the default port of its scheme.
  std::optional<std::uint16_t> port_;
  bool special_ = false, file_ = false, opaque_path_ = false, has_query_ = false,
       has_fragment_ = false;
  // Tells the next reset() that the scratch strings are worth checking for size.
  bool grown_ = false;
};

void Parser::reset(std::size_t bound) {
  // Keep the capacity a navigation needs, not what one huge input took.
  // Only a big last input can have grown a string that far; the host is
  // looked at anyway, as IDNA output has no simple bound in the input.
  std::string* const all[] = {&clean_,    &stripped_, &lower_scheme_, &username_,
                              &password_, &host_,     &path_,         &query_,
                              &fragment_, &buffer_,   &decoded_,      &domain_};
  if (grown_ || host_.capacity() > kKeptCapacity) {
    for (std::string* s : all)
      if (s->capacity() > kKeptCapacity) std::string().swap(*s);
  }
  // clean_, stripped_, decoded_ and domain_ are cleared where they are used.
  scheme_ = {};
  username_.clear();
  password_.clear();
  host_.clear();
  host_view_ = {};
  // These point at the base of the previous call, which may be gone by now.
  credentials_from_ = query_from_ = nullptr;
  path_.clear();
  query_.clear();
  fragment_.clear();
  buffer_.clear();
  // The other strings hold at most nine bytes an input byte (U+FFFD for
  // it, percent-encoded) and what came from the base; growth may double
  // the capacity.
  grown_ = bound > kKeptCapacity / 2;
  host_kind_ = Url::HostKind::kNull;
  port_.reset();
  special_ = file_ = opaque_path_ = has_query_ = has_fragment_ = false;
}

// Cuts the last segment: "/a/b" becomes "/a", "/a" becomes empty, and an empty path stays empty.
// In a file URL "/C:" is left alone, so ".." cannot climb out of the drive.
void Parser::shorten_path() {
  if (file_ && path_.size() == 3 && path_[0] == '/' &&
      is_normalized_drive_letter(std::string_view(path_).substr(1)))
    return;
  const std::size_t slash = path_.rfind('/');
  if (slash != std::string::npos) path_.resize(slash);
}

// Copies no text: the host is a view and the credentials are read from the base in build(), so the
// base must outlive the parse.
void Parser::copy_base_host(const Url& base) {
  credentials_from_ = &base;
  host_kind_ = base.host_kind_;
  host_view_ = base.host().value_or(std::string_view());
  port_ = base.port_;
}

bool Parser::parse_host(std::string_view input, bool opaque, Reason& err) {
  host_.clear();
  if (!input.empty() && input[0] == '[') {
    if (input.back() != ']' || input.size() < 2) {
      err = Reason::kIpv6Unclosed;
      return false;
    }
    std::uint16_t address[8];
    // Passes on what is between the brackets; serialize_ipv6 writes them back around the result.
    if (!parse_ipv6(input.substr(1, input.size() - 2), address, err)) return false;
    serialize_ipv6(address, host_);
    // Set once host_ is complete, because an append after this could move the bytes and leave the
    // view dangling.
    host_view_ = host_;
    host_kind_ = Url::HostKind::kIpv6;
    return true;
  }
  // Hosts of URLs that are not special are neither decoded, lower-cased nor read as IPv4; they are
  // checked and percent-encoded.
  if (opaque) {
    for (char c : input) {
      if (is_forbidden_host(static_cast<unsigned char>(c))) {
        err = Reason::kHostInvalidCodePoint;
        return false;
      }
    }
    encode_into(host_, input, kC0Set);
    host_view_ = host_;
    host_kind_ = input.empty() ? Url::HostKind::kEmpty : Url::HostKind::kOpaque;
    return true;
  }
  // A host of ASCII letters, digits, '-', '_' and '.' only needs lower-casing
  // (A-labels included: an ASCII domain keeps its labels); one already in
  // lower case is used as it is.
  if (!input.empty()) {
    const char* const h = input.data();
    const std::size_t n = input.size();
    bool plain = true, upper = false;
    for (std::size_t i = 0; plain && i < n; ++i) {
      const auto c = static_cast<unsigned char>(h[i]);
      if (c >= 'A' && c <= 'Z')
        upper = true;
      else if (!has_class(c, kCanonicalHost))
        plain = false;
    }
    // The view stays in the input here and host_ is not filled.
    if (plain && !upper) return finish_domain(input, err);
    if (plain) {
      host_.assign(input);
      for (char& ch : host_) ch = to_lower(ch);
      return finish_domain(host_, err);
    }
  }
  // Percent-decode, then read the bytes as UTF-8 with replacement.
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded_.clear();
    detail::percent_decode_into(input, decoded_);
    domain = decoded_;
  }
  // run() has already repaired the input, so invalid UTF-8 can only come from percent-decoding:
  // "%FF" gives the byte FF, which then becomes U+FFFD.
  if (detail::utf8_valid_prefix(domain) != domain.size()) {
    domain_.clear();
    detail::utf8_append_replacing(domain, domain_);
    domain = domain_;
  }
  if (!detail::domain_to_ascii_into(domain, false, host_, err)) return false;
  // Checks the converted host and not the input, so bytes that came out of percent-decoding are
  // covered too.
  for (char c : host_) {
    if (is_forbidden_domain(static_cast<unsigned char>(c))) {
      err = Reason::kDomainInvalidCodePoint;
      return false;
    }
  }
  return finish_domain(host_, err);
}

// An ASCII domain: an IPv4 address when it ends in a number.
bool Parser::finish_domain(std::string_view domain, Reason& err) {
  if (ends_in_number(domain)) {
    std::uint32_t v;
    if (!parse_ipv4(domain, v, err)) return false;
    // domain may be a view of host_ itself, so the address has to be fully parsed into v before
    // this clears it.
    host_.clear();
    serialize_ipv4(v, host_);
    host_view_ = host_;
    host_kind_ = Url::HostKind::kIpv4;
    return true;
  }
  host_view_ = domain;
  host_kind_ = Url::HostKind::kDomain;
  return true;
}

Result<Url, ParseError> Parser::run(std::string_view input, const Url* base) {
  reset(9 * input.size() + (base ? base->href_.size() : 0));
  // Leading and trailing C0 controls and spaces go; tabs and newlines go
  // everywhere; invalid UTF-8 becomes U+FFFD.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
    input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  bool has_tabs = false, high = false;
  scan_bytes(input, has_tabs, high);
  // Goes before the UTF-8 check, as removing a newline can join a sequence: C3 0A A9 becomes C3
  // A9, which is valid.
  if (has_tabs) {
    stripped_.clear();
    stripped_.reserve(input.size());
    for (char c : input)
      if (c != '\t' && c != '\n' && c != '\r') stripped_.push_back(c);
    input = stripped_;
  }
  // Without a byte above 0x7F the input is ASCII and needs no check.
  if (high && detail::utf8_valid_prefix(input) != input.size()) {
    clean_.clear();
    detail::utf8_append_replacing(input, clean_);
    input = clean_;
  }

  const auto* in = reinterpret_cast<const unsigned char*>(input.data());
  // Signed, because a state may step p back from 0 to -1 before the loop adds one again.
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  State state = State::kSchemeStart;
  std::ptrdiff_t p = 0;
  std::ptrdiff_t mark = 0;         // start of the authority, host or file host buffer
  std::ptrdiff_t host_split = -1;  // in the authority: the first ':', '[' or ']' after mark
  bool at_sign_seen = false, password_token_seen = false, inside_brackets = false;
  std::uint32_t port_value = 0;
  // Tells "h:" without digits, which has no port, from "h:0", which has port 0.
  bool port_digits = false;
  Reason err{};
  auto failure = [&](Reason r) -> Result<Url, ParseError> { return shell::fail(ParseError{r}); };
  auto remaining_starts_with = [&](char c) {
    return p + 1 < n && in[p + 1] == static_cast<unsigned char>(c);
  };

  // A state leaves p on the last byte it used and the loop then adds one; to hand its byte on to
  // the next state it steps p back first. A round with p == n gives c = kEof, so the states also
  // see the end. The loop finishes when p is at n after a state, while a step back at the end
  // earns the next state one more round.
  for (;;) {
    const int c = p < n ? in[p] : kEof;
    switch (state) {
      case State::kSchemeStart: {
        // The scheme in one scan; without a ':' after it there is none.
        std::ptrdiff_t q = p;
        std::uint16_t seen = 0;
        if (is_alpha(c)) {
          seen = kClasses[in[p]];
          while (++q < n && has_class(in[q], kSchemeChar)) seen |= kClasses[in[q]];
        }
        // The scan has to stop right at a ':'. "a/b" stops at the slash, and "1a:b" does not start
        // with a letter, so neither has a scheme.
        if (q == p || q == n || in[q] != ':') {
          state = State::kNoScheme;
          --p;
          break;
        }
        scheme_ = input.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(q - p));
        if (seen & kUpper) {
          lower_scheme_.assign(scheme_);
          for (char& ch : lower_scheme_) ch = to_lower(ch);
          scheme_ = lower_scheme_;
        }
        p = q;  // at the ':'
        const int port = special_port(scheme_);
        special_ = port >= 0;
        file_ = port == 0;
        if (file_) {
          state = State::kFile;
        } else if (special_ && base && base->scheme() == scheme_) {
          // "http:x" against an http base is a relative reference to x; with no base, or one of
          // another scheme, x is the host.
          state = State::kSpecialRelativeOrAuthority;
        } else if (special_) {
          state = State::kSpecialAuthoritySlashes;
        } else if (remaining_starts_with('/')) {
          state = State::kPathOrAuthority;
          // Onto the first slash, so that the next state looks at the byte after it.
          ++p;
        } else {
          opaque_path_ = true;
          state = State::kOpaquePath;
        }
        break;
      }

      case State::kNoScheme:
        // A base with an opaque path has no segments to resolve against, so only a bare
        // "#fragment" can be combined with it.
        if (!base || (base->has_opaque_path() && c != '#'))
          return failure(Reason::kMissingSchemeNonRelativeUrl);
        if (base->has_opaque_path()) {
          scheme_ = base->scheme();
          special_ = base->special_;
          path_.assign(base->path());
          opaque_path_ = true;
          if (base->query()) {
            has_query_ = true;
            query_from_ = base;
          }
          has_fragment_ = true;
          state = State::kFragment;
        } else {
          state = base->scheme() == "file" ? State::kFile : State::kRelative;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
          mark = p + 1;
        } else {
          // The slash already passed is not lost: the path state writes a '/' before each segment
          // it adds.
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        scheme_ = base->scheme();
        special_ = base->special_;
        // A base with the file scheme is sent to kFile instead, so this URL is not a file one.
        file_ = false;
        if (c == '/' || (special_ && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          copy_base_host(*base);
          path_.assign(base->path());
          if (base->query()) {
            has_query_ = true;
            query_from_ = base;
          }
          if (c == '?') {
            query_from_ = nullptr;
            has_query_ = true;
            state = State::kQuery;
          } else if (c == '#') {
            has_fragment_ = true;
            state = State::kFragment;
          } else if (c != kEof) {
            query_from_ = nullptr;
            has_query_ = false;
            shorten_path();
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special_ && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
          mark = p + 1;
        } else {
          // path_ is still empty, so "/x" replaces the whole path while host, port and credentials
          // come from the base.
          copy_base_host(*base);
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
      case State::kSpecialAuthorityIgnoreSlashes: {
        // Any number of slashes and backslashes, then the authority.
        std::ptrdiff_t q = p;
        while (q < n && (in[q] == '/' || in[q] == '\\')) ++q;
        state = State::kAuthority;
        mark = q;
        p = q - 1;
        break;
      }

      case State::kAuthority:
        if (c == '@') {
          // An earlier '@' turns out to be part of the credentials, so it is added in encoded
          // form: "a@b@h" has the username "a%40b" and the host "h".
          if (at_sign_seen) (password_token_seen ? password_ : username_).append("%40");
          at_sign_seen = true;
          for (std::ptrdiff_t i = mark; i < p; ++i) {
            // The first ':' separates name and password; later ones are encoded, so "u:p:q@" gives
            // the password "p%3Aq".
            if (in[i] == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            encode_into(password_token_seen ? password_ : username_, in[i], kUserinfoSet);
          }
          mark = p + 1;
          // The splitting byte noted so far belonged to the credentials and says nothing about the
          // host.
          host_split = -1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          if (at_sign_seen && mark == p) return failure(Reason::kHostMissing);
          // The host from mark; its state would skip the bytes before the
          // first one that splits it.
          p = (host_split >= 0 ? host_split : p) - 1;
          state = State::kHost;
          inside_brackets = false;
        } else {
          // Up to the next byte that may end or split the authority, noting
          // the first that may split the host.
          const std::uint16_t end = special_ ? kAuthorityEnd : kOpaqueAuthorityEnd;
          std::ptrdiff_t q = p;
          if (host_split < 0) {
            const std::uint16_t split = special_ ? kHostEnd : kOpaqueHostEnd;
            while (q < n && !has_class(in[q], end | split)) ++q;
            // If the byte also ends the authority, the host runs up to it in one piece and there
            // is nothing to note.
            if (q < n && !has_class(in[q], end)) host_split = q;
          }
          while (q < n && !has_class(in[q], end)) ++q;
          p = q - 1;
        }
        break;

      case State::kHost:
        // Inside brackets a ':' belongs to an IPv6 address and does not start a port.
        if (c == ':' && !inside_brackets) {
          if (mark == p) return failure(Reason::kHostMissing);
          if (!parse_host(
                  input.substr(static_cast<std::size_t>(mark), static_cast<std::size_t>(p - mark)),
                  !special_, err))
            return failure(err);
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          if (special_ && mark == p) return failure(Reason::kHostMissing);
          if (!parse_host(
                  input.substr(static_cast<std::size_t>(mark), static_cast<std::size_t>(p - mark)),
                  !special_, err))
            return failure(err);
          state = State::kPathStart;
          --p;
        } else if (c == '[') {
          // Brackets are tracked just to tell the colons apart; parse_host decides whether they
          // make a valid address.
          inside_brackets = true;
        } else if (c == ']') {
          inside_brackets = false;
        } else {
          const std::uint16_t end = special_ ? kHostEnd : kOpaqueHostEnd;
          std::ptrdiff_t q = p + 1;
          while (q < n && !has_class(in[q], end)) ++q;
          p = q - 1;
        }
        break;

      case State::kPort:
        if (is_digit(c)) {
          port_digits = true;
          port_value = port_value * 10 + static_cast<std::uint32_t>(c - '0');
          // Tested after each digit, so the value cannot wrap however long the port is. Leading
          // zeros are accepted: "0080" is 80.
          if (port_value > 65535) return failure(Reason::kPortOutOfRange);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          if (port_digits && static_cast<int>(port_value) != special_port(scheme_))
            port_ = static_cast<std::uint16_t>(port_value);
          state = State::kPathStart;
          --p;
        } else {
          return failure(Reason::kPortInvalid);
        }
        break;

      case State::kFile:
        // A literal, so the view is valid however the state was reached. Host kind kEmpty makes
        // build() write "//" even for input that names no host.
        scheme_ = "file";
        special_ = file_ = true;
        host_kind_ = Url::HostKind::kEmpty;
        host_view_ = {};
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base && base->scheme() == "file") {
          host_kind_ = base->host_kind_;
          host_view_ = base->host().value_or(std::string_view());
          path_.assign(base->path());
          if (base->query()) {
            has_query_ = true;
            query_from_ = base;
          }
          if (c == '?') {
            query_from_ = nullptr;
            has_query_ = true;
            state = State::kQuery;
          } else if (c == '#') {
            has_fragment_ = true;
            state = State::kFragment;
          } else if (c != kEof) {
            query_from_ = nullptr;
            has_query_ = false;
            if (!starts_with_drive_letter(input.substr(static_cast<std::size_t>(p))))
              shorten_path();
            else
              path_.clear();
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
          mark = p + 1;
        } else {
          if (base && base->scheme() == "file") {
            host_kind_ = base->host_kind_;
            host_view_ = base->host().value_or(std::string_view());
            if (!starts_with_drive_letter(input.substr(static_cast<std::size_t>(p)))) {
              const std::string_view bp = base->path();
              if (bp.size() >= 3 && bp[0] == '/') {
                // If there is no second slash, npos - 1 is a very large count that substr cuts to
                // the end of the path, so "/C:" gives "C:".
                const std::string_view first = bp.substr(1, bp.find('/', 1) - 1);
                if (is_normalized_drive_letter(first)) {
                  path_.push_back('/');
                  path_.append(first);
                }
              }
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        // Other bytes just move p on until the host ends. A ':' is not split off as a port; unless
        // it forms a drive letter it reaches parse_host, which refuses it.
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          const std::string_view buffer =
              input.substr(static_cast<std::size_t>(mark), static_cast<std::size_t>(p - mark));
          --p;
          if (is_drive_letter(buffer)) {
            // The drive letter stays in the buffer and becomes the first segment.
            buffer_.assign(buffer);
            state = State::kPath;
          } else if (buffer.empty()) {
            host_kind_ = Url::HostKind::kEmpty;
            host_view_ = {};
            state = State::kPathStart;
          } else {
            if (!parse_host(buffer, false, err)) return failure(err);
            // Compared after parse_host, which has lower-cased the name, so "LOCALHOST" becomes an
            // empty host as well.
            if (host_view_ == "localhost") {
              host_view_ = {};
              host_kind_ = Url::HostKind::kEmpty;
            }
            state = State::kPathStart;
          }
        }
        break;

      case State::kPathStart:
        if (special_) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          has_query_ = true;
          state = State::kQuery;
        } else if (c == '#') {
          has_fragment_ = true;
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath:
        // Segment after segment here, up to the query, fragment or end.
        for (;;) {
          const int b = p < n ? in[p] : kEof;
          const bool slash = b == '/' || (special_ && b == '\\');
          if (b == kEof || slash || b == '?' || b == '#') {
            // Dot segments are ".", "..", or those with "%2e" for a dot.
            const bool dots =
                !buffer_.empty() && buffer_.size() <= 6 && (buffer_[0] == '.' || buffer_[0] == '%');
            // A dot segment at the end leaves a trailing slash: "/a/b/.." is cut to "/a" and then
            // becomes "/a/". With a slash after it, the next segment brings its own.
            if (dots && is_double_dot(buffer_)) {
              shorten_path();
              if (!slash) path_.push_back('/');
            } else if (dots && is_single_dot(buffer_)) {
              if (!slash) path_.push_back('/');
            } else {
              // Rewrites "C|" to "C:", but only as the first segment of a file URL.
              if (file_ && path_.empty() && is_drive_letter(buffer_)) buffer_[1] = ':';
              path_.push_back('/');
              path_.append(buffer_);
            }
            buffer_.clear();
            if (b == '?') {
              has_query_ = true;
              state = State::kQuery;
            } else if (b == '#') {
              has_fragment_ = true;
              state = State::kFragment;
            }
            // p now rests on the '?' or '#', or at the end, and the main loop steps past it.
            if (!slash) break;
            ++p;
            continue;
          }
          // Plain bytes in bulk up to the next byte that needs a look.
          std::ptrdiff_t q = p;
          while (q < n && has_class(in[q], kCanonicalPath)) ++q;
          if (q > p) {
            buffer_.append(input.data() + p, static_cast<std::size_t>(q - p));
            p = q;
          } else {
            // A byte to be encoded, or a backslash in a URL that is not special, which is appended
            // unchanged. Either way one byte is used up, so the loop moves on.
            encode_into(buffer_, static_cast<unsigned char>(b), kPathSet);
            ++p;
          }
        }
        break;

      case State::kOpaquePath: {
        // All of it up to the query or fragment at once.
        std::ptrdiff_t q = p;
        while (q < n && in[q] != '?' && in[q] != '#') ++q;
        // An opaque path is not split into segments, so dots in it have no special meaning.
        encode_into(path_,
                    input.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(q - p)),
                    kC0Set);
        p = q;
        // A space just before the query or fragment is encoded, so that the
        // path keeps it when they are taken away.
        if (p < n && !path_.empty() && path_.back() == ' ') {
          // Needed only in front of '?' or '#', because spaces at the end of the whole input were
          // trimmed at the start.
          path_.pop_back();
          path_.append("%20");
        }
        if (p < n && in[p] == '?') {
          has_query_ = true;
          state = State::kQuery;
        } else if (p < n) {
          has_fragment_ = true;
          state = State::kFragment;
        }
        break;
      }

      case State::kQuery: {
        // Up to the fragment or end here.
        const EncodeSet& set = special_ ? kSpecialQuerySet : kQuerySet;
        // Must be the class made from the chosen set: the loop copies what has the class and sends
        // the rest to the encoder. An empty query runs no round, yet has_query_ stays set and the
        // '?' is kept.
        const std::uint16_t plain = special_ ? kCanonicalQuery : kPlainQuery;
        while (p < n && in[p] != '#') {
          std::ptrdiff_t q = p;
          while (q < n && has_class(in[q], plain)) ++q;
          if (q > p) {
            query_.append(input.data() + p, static_cast<std::size_t>(q - p));
            p = q;
          } else {
            encode_into(query_, in[p], set);
            ++p;
          }
        }
        if (p < n) {
          has_fragment_ = true;
          state = State::kFragment;
        }
        break;
      }

      case State::kFragment:
        // Nothing after the fragment starts is special: encode the rest.
        encode_into(fragment_, input.substr(static_cast<std::size_t>(p)), kFragmentSet);
        // p was at most n here, so the substr is in range even for a '#' at the very end.
        p = n;
        break;
    }
    if (p >= n) break;
    ++p;
  }
  return build();
}

// Works in two passes, the first adding up the size and the second copying the parts while noting
// the offsets. A change to one has to be made in the other.
Url Parser::build() const {
  Url u;
  const bool authority = host_kind_ != Url::HostKind::kNull;
  const std::string_view username = credentials_from_ ? credentials_from_->username() : username_;
  const std::string_view password = credentials_from_ ? credentials_from_->password() : password_;
  // query_from_ is set only for a base that has a query, so the optional holds a value.
  const std::string_view query = query_from_ ? *query_from_->query() : query_;
  const bool credentials = !username.empty() || !password.empty();
  // Without a host, a path that starts with "//" gets "/." before it.
  const bool dot_path =
      !authority && !opaque_path_ && path_.size() > 1 && path_[0] == '/' && path_[1] == '/';
  // Room for the five digits of 65535; to_chars adds no NUL, so the length is kept separately.
  char port_text[8];
  std::size_t port_size = 0;
  if (authority && port_)
    port_size = static_cast<std::size_t>(
        std::to_chars(port_text, port_text + sizeof port_text, *port_).ptr - port_text);
  // The exact size, so that a short URL stays in the string's own buffer;
  // then every part copied in place.
  std::size_t size = scheme_.size() + 1 + path_.size();
  if (authority) {
    size += 2 + username.size() + host_view_.size();
    if (!password.empty()) size += 1 + password.size();
    if (credentials) size += 1;
    if (port_) size += 1 + port_size;
  } else if (dot_path) {
    size += 2;
  }
  if (has_query_) size += 1 + query.size();
  if (has_fragment_) size += 1 + fragment_.size();
  std::string& h = u.href_;
  h.resize(size);
  char* const begin = h.data();
  char* out = begin;
  auto put = [&](std::string_view part) {
    copy_bytes(out, part.data(), part.size());
    out += part.size();
  };
  auto at = [&] { return static_cast<std::size_t>(out - begin); };
  put(scheme_);
  u.scheme_end_ = at();
  *out++ = ':';
  if (authority) {
    *out++ = '/';
    *out++ = '/';
    u.username_begin_ = at();
    put(username);
    u.username_end_ = at();
    if (!password.empty()) {
      *out++ = ':';
      u.password_begin_ = at();
      put(password);
      u.password_end_ = at();
    } else {
      // With no password both ends coincide and no ':' is written, so "u:@h" comes out as "u@h".
      u.password_begin_ = u.password_end_ = at();
    }
    if (credentials) *out++ = '@';
    u.host_begin_ = at();
    put(host_view_);
    u.host_end_ = at();
    if (port_) {
      *out++ = ':';
      put(std::string_view(port_text, port_size));
    }
  } else {
    // Without an authority these ranges are all empty and sit just behind the scheme's ':'.
    u.username_begin_ = u.username_end_ = u.password_begin_ = u.password_end_ = u.host_begin_ =
        u.host_end_ = at();
    // Written before path_begin_ is taken, so the "/." is in the serialization but not in the
    // path.
    if (dot_path) {
      *out++ = '/';
      *out++ = '.';
    }
  }
  u.path_begin_ = at();
  put(path_);
  u.path_end_ = at();
  // The offset is set only when there is a '?', which is how query() tells an empty query from
  // none.
  if (has_query_) {
    *out++ = '?';
    u.query_begin_ = at();
    put(query);
  }
  if (has_fragment_) {
    *out++ = '#';
    u.fragment_begin_ = at();
    put(fragment_);
  }
  u.port_ = port_;
  u.host_kind_ = host_kind_;
  u.opaque_path_ = opaque_path_;
  u.special_ = special_;
  return u;
}

// The common case in one scan: an ASCII absolute URL with a special scheme
// other than file, no credentials, a lower-case domain that is not an
// A-label nor a number, a canonical port, no dot segment and nothing to
// encode. Its serialization is the input itself, with "/" for an empty
// path. False when the input is anything else; the state machine decides
// then. The scheme's slashes make a base irrelevant.
bool Parser::parse_canonical(std::string_view input, Url& u) {
  const char* s = input.data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(s);
  const std::size_t n = input.size();
  std::size_t i;
  std::uint32_t default_port;
  if (n < 6) return false;
  auto at = [&](std::size_t k, const char(&text)[4]) {
    return s[k] == text[0] && s[k + 1] == text[1] && s[k + 2] == text[2];
  };
  if (at(0, "htt") && s[3] == 'p') {
    i = s[4] == 's' ? 5 : 4;
    default_port = i == 5 ? 443 : 80;
  } else if (s[0] == 'w' && s[1] == 's') {
    i = s[2] == 's' ? 3 : 2;
    default_port = i == 3 ? 443 : 80;
  } else if (at(0, "ftp")) {
    i = 3, default_port = 21;
  } else {
    return false;
  }
  // Three bytes for "://" and at least one for the host.
  if (n < i + 4 || !at(i, "://")) return false;
  const std::size_t scheme_end = i;
  i += 3;
  const std::size_t host_begin = i;
  // Start of the label after the latest dot; equal to host_end when the host ends in a dot.
  std::size_t last_label = i;
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Upper case, '%', '@' and non-ASCII bytes stop the scan as well. None of the parts below can
    // start with them, so the input is turned down in the end.
    if (!has_class(c, kCanonicalHost)) break;
    if (c == '.') last_label = i + 1;
  }
  const std::size_t host_end = i;
  if (host_end == host_begin) return false;
  // A last label (before one trailing dot) that may be a number makes the
  // host IPv4 or invalid; every such label starts with a digit.
  if (last_label == host_end && host_end - host_begin >= 2) {
    // Looks for a dot left of the final one: in "a.1." the label found is "1".
    const std::size_t dot = input.rfind('.', host_end - 2);
    last_label = dot == std::string_view::npos || dot < host_begin ? host_begin : dot + 1;
  }
  // Refuses more than it has to: "1a" is a valid label, but the state machine can sort that out.
  if (last_label < host_end && is_digit(static_cast<unsigned char>(s[last_label]))) return false;

  std::optional<std::uint16_t> port;
  if (i < n && s[i] == ':') {
    const std::size_t digits = ++i;
    std::uint32_t value = 0;
    for (; i < n && is_digit(static_cast<unsigned char>(s[i])); ++i) {
      value = value * 10 + static_cast<std::uint32_t>(s[i] - '0');
      // Stops a long run of digits before value could overflow.
      if (value > 65535) return false;
    }
    // Empty, with a leading zero or the default: the serialization differs.
    if (i == digits || (s[digits] == '0' && i - digits > 1) || value == default_port) return false;
    port = static_cast<std::uint16_t>(value);
  }

  const std::size_t path_begin = i;
  while (i < n && s[i] == '/') {
    const std::size_t segment = ++i;
    while (i < n && has_class(static_cast<unsigned char>(s[i]), kCanonicalPath)) ++i;
    if (i > segment && i - segment <= 6 && (s[segment] == '.' || s[segment] == '%')) {
      const std::string_view seg = input.substr(segment, i - segment);
      if (is_single_dot(seg) || is_double_dot(seg)) return false;
    }
  }
  const std::size_t path_end = i;
  std::size_t query_begin = std::string::npos, fragment_begin = std::string::npos;
  if (i < n && s[i] == '?') {
    query_begin = ++i;
    i = skip_class(bytes, i, n, kCanonicalQuery);
  }
  if (i < n && s[i] == '#') {
    fragment_begin = ++i;
    i = skip_class(bytes, i, n, kCanonicalFragment);
  }
  if (i != n) return false;

  // An empty path serializes as "/": one byte more from there on.
  const std::size_t shift = path_begin == path_end ? 1 : 0;
  if (shift) {
    u.href_.reserve(n + 1);
    u.href_.assign(input.substr(0, path_begin));
    u.href_.push_back('/');
    u.href_.append(input.substr(path_begin));
  } else {
    u.href_ = std::string(input);  // a fresh string: assigning into the empty one costs more
  }
  u.scheme_end_ = scheme_end;
  // There are no credentials, so their empty ranges all sit where the host starts.
  u.username_begin_ = u.username_end_ = u.password_begin_ = u.password_end_ = u.host_begin_ =
      host_begin;
  u.host_end_ = host_end;
  u.path_begin_ = path_begin;
  u.path_end_ = path_end + shift;
  if (query_begin != std::string::npos) u.query_begin_ = query_begin + shift;
  if (fragment_begin != std::string::npos) u.fragment_begin_ = fragment_begin + shift;
  u.port_ = port;
  u.host_kind_ = Url::HostKind::kDomain;
  u.special_ = true;
  return true;
}

namespace detail {

// None means that the input is not in canonical form; it may still be a valid URL.
std::optional<Url> parse_canonical(std::string_view input) {
  return Parser::canonical(input);
}

Result<Url, ParseError> parse_full(std::string_view input, const Url* base) {
  // The scratch strings keep their capacity between parses.
  thread_local Parser parser;
  // The result holds its own string, so the next parse on this thread can overwrite the scratch
  // strings.
  return parser.run(input, base);
}

}  // namespace detail

// ---- Url ----

Result<Url, ParseError> Url::parse(std::string_view input, const Url* base) {
  // Only "http", "https", "ws", "wss" and "ftp" URLs are tried in one scan.
  if (!input.empty() && (input[0] == 'h' || input[0] == 'w' || input[0] == 'f')) {
    Url u;
    // The base is not needed for such an input, and a refusal is no error: upper-case schemes,
    // leading spaces and the like are left to the full parse.
    if (Parser::parse_canonical(input, u)) return u;
  }
  return detail::parse_full(input, base);
}

std::string Url::serialize(bool exclude_fragment) const {
  // fragment_begin_ lies behind the '#', so one less cuts the '#' off too.
  if (exclude_fragment && fragment_begin_ != std::string::npos)
    return href_.substr(0, fragment_begin_ - 1);
  return href_;
}

std::optional<std::string_view> Url::host() const {
  if (host_kind_ == HostKind::kNull) return std::nullopt;
  return view(host_begin_, host_end_);
}

std::optional<std::string_view> Url::query() const {
  if (query_begin_ == std::string::npos) return std::nullopt;
  // The query ends before the '#' of the fragment, if there is one.
  const std::size_t end = fragment_begin_ == std::string::npos ? href_.size() : fragment_begin_ - 1;
  return view(query_begin_, end);
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_begin_ == std::string::npos) return std::nullopt;
  return view(fragment_begin_, href_.size());
}

Origin Url::origin() const {
  const std::string_view s = scheme();
  if (s == "blob") {
    auto inner = Url::parse(path());
    if (inner.ok() && (inner->scheme() == "http" || inner->scheme() == "https"))
      return inner->origin();
    return Origin{};
  }
  if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
    return Origin{false, std::string(s), std::string(host().value_or(std::string_view())), port_};
  }
  return Origin{};
}

std::string Origin::serialize() const {
  if (opaque) return "null";
  std::string out = scheme;
  out.append("://");
  out.append(host);
  if (port) {
    out.push_back(':');
    out.append(std::to_string(*port));
  }
  return out;
}

std::string_view ParseError::name() const {
  // Without a default label compilers can warn when a new reason has no name here; the return at
  // the end takes values outside the list.
  switch (reason) {
    case Reason::kMissingSchemeNonRelativeUrl:
      return "missing-scheme-non-relative-URL";
    case Reason::kHostMissing:
      return "host-missing";
    case Reason::kHostInvalidCodePoint:
      return "host-invalid-code-point";
    case Reason::kDomainInvalidCodePoint:
      return "domain-invalid-code-point";
    case Reason::kDomainToAscii:
      return "domain-to-ASCII";
    case Reason::kIpv4TooManyParts:
      return "IPv4-too-many-parts";
    case Reason::kIpv4NonNumericPart:
      return "IPv4-non-numeric-part";
    case Reason::kIpv4OutOfRangePart:
      return "IPv4-out-of-range-part";
    case Reason::kIpv6Unclosed:
      return "IPv6-unclosed";
    case Reason::kIpv6InvalidCompression:
      return "IPv6-invalid-compression";
    case Reason::kIpv6TooManyPieces:
      return "IPv6-too-many-pieces";
    case Reason::kIpv6MultipleCompression:
      return "IPv6-multiple-compression";
    case Reason::kIpv6InvalidCodePoint:
      return "IPv6-invalid-code-point";
    case Reason::kIpv6TooFewPieces:
      return "IPv6-too-few-pieces";
    case Reason::kIpv4InIpv6TooManyPieces:
      return "IPv4-in-IPv6-too-many-pieces";
    case Reason::kIpv4InIpv6InvalidCodePoint:
      return "IPv4-in-IPv6-invalid-code-point";
    case Reason::kIpv4InIpv6OutOfRangePart:
      return "IPv4-in-IPv6-out-of-range-part";
    case Reason::kIpv4InIpv6TooFewParts:
      return "IPv4-in-IPv6-too-few-parts";
    case Reason::kPortOutOfRange:
      return "port-out-of-range";
    case Reason::kPortInvalid:
      return "port-invalid";
  }
  return "unknown";
}

}  // namespace shell::url
