#pragma once

// WHATWG URL parsing and serialization. One parse per navigation, so the
// parser works on bytes, keeps the whole serialization in one string and
// hands out views into it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/result.h"

namespace shell::url {

struct ParseError {
  // The validation error that made parsing fail.
  enum class Reason : std::uint8_t {
    kMissingSchemeNonRelativeUrl,
    kHostMissing,
    kHostInvalidCodePoint,
    kDomainInvalidCodePoint,
    kDomainToAscii,
    kIpv4TooManyParts,
    kIpv4NonNumericPart,
    kIpv4OutOfRangePart,
    kIpv6Unclosed,
    kIpv6InvalidCompression,
    kIpv6TooManyPieces,
    kIpv6MultipleCompression,
    kIpv6InvalidCodePoint,
    kIpv6TooFewPieces,
    kIpv4InIpv6TooManyPieces,
    kIpv4InIpv6InvalidCodePoint,
    kIpv4InIpv6OutOfRangePart,
    kIpv4InIpv6TooFewParts,
    kPortOutOfRange,
    kPortInvalid,
  };
  Reason reason = Reason::kMissingSchemeNonRelativeUrl;

  // The validation error's name, e.g. "port-out-of-range".
  std::string_view name() const;
};

struct Origin {
  bool opaque = true;
  std::string scheme;
  std::string host;  // serialized
  std::optional<std::uint16_t> port;

  // "scheme://host[:port]", or "null" when opaque.
  std::string serialize() const;
};

class Url {
 public:
  enum class HostKind : std::uint8_t { kNull, kEmpty, kDomain, kIpv4, kIpv6, kOpaque };

  static shell::Result<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

  std::string_view href() const { return href_; }
  std::string serialize(bool exclude_fragment) const;

  std::string_view scheme() const { return view(0, scheme_end_); }
  std::string_view username() const { return view(username_begin_, username_end_); }
  std::string_view password() const { return view(password_begin_, password_end_); }
  // Serialized host (IPv6 in brackets); none for a null host.
  std::optional<std::string_view> host() const;
  // None when absent or the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  std::string_view path() const { return view(path_begin_, path_end_); }
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;
  bool has_opaque_path() const { return opaque_path_; }
  Origin origin() const;

  bool is_special() const { return special_; }
  HostKind host_kind() const { return host_kind_; }

 private:
  friend class Parser;
  Url() = default;

  std::string_view view(std::size_t begin, std::size_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }

  std::string href_;
  // Offsets into href_. query_begin_/fragment_begin_ point just past '?'/'#'
  // and equal npos when the component is null.
  std::size_t scheme_end_ = 0;
  std::size_t username_begin_ = 0, username_end_ = 0;
  std::size_t password_begin_ = 0, password_end_ = 0;
  std::size_t host_begin_ = 0, host_end_ = 0;
  std::size_t path_begin_ = 0, path_end_ = 0;
  std::size_t query_begin_ = std::string::npos;
  std::size_t fragment_begin_ = std::string::npos;
  std::optional<std::uint16_t> port_;
  HostKind host_kind_ = HostKind::kNull;
  bool opaque_path_ = false;
  bool special_ = false;
};

// Percent-decoding as the URL Standard does it: "%" and two hex digits
// become that byte; any other "%" stays as it is.
std::string percent_decode(std::string_view s);

// s with every ill-formed UTF-8 sequence replaced by U+FFFD, one for each
// maximal ill-formed subpart, as the WHATWG UTF-8 decoder does.
std::string utf8_decode_lossy(std::string_view s);

// UTS #46 ToASCII with the URL Standard's settings, the same on every
// platform. Input is UTF-8.
shell::Result<std::string, ParseError> domain_to_ascii(std::string_view domain,
                                                       bool be_strict = false);

// The Unicode version of the IDNA tables, e.g. "17.0.0".
const char* idna_unicode_version();

}  // namespace shell::url
