#include "shell/local/sniff.h"

#include <cstring>

namespace shell::local {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr bool is_whitespace(std::uint8_t b) {
  return b == 0x09 || b == 0x0A || b == 0x0C || b == 0x0D || b == 0x20;
}
constexpr bool is_tag_end(std::uint8_t b) {
  return b == 0x20 || b == 0x3E;
}

// A pattern with its mask; "ignore" lets leading white space pass.
struct Pattern {
  std::string_view pattern;
  std::string_view mask;
  std::string_view type;
  bool skip_whitespace = false;
  bool tag = false;  // followed by a tag-terminating byte
};

bool match(Bytes input, const Pattern& p) {
  std::size_t s = 0;
  if (p.skip_whitespace)
    while (s < input.size() && is_whitespace(input[s])) ++s;
  if (input.size() - s < p.pattern.size() + (p.tag ? 1 : 0)) return false;
  for (std::size_t i = 0; i < p.pattern.size(); ++i) {
    auto m = static_cast<std::uint8_t>(p.mask[i]);
    if ((input[s + i] & m) != static_cast<std::uint8_t>(p.pattern[i])) return false;
  }
  return !p.tag || is_tag_end(input[s + p.pattern.size()]);
}

using namespace std::string_view_literals;

// Masks of 0xDF make ASCII letters match either case.
constexpr Pattern kScriptable[] = {
    {"<!DOCTYPE HTML", "\xFF\xFF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xFF\xDF\xDF\xDF\xDF", "text/html",
     true, true},
    {"<HTML", "\xFF\xDF\xDF\xDF\xDF", "text/html", true, true},
    {"<HEAD", "\xFF\xDF\xDF\xDF\xDF", "text/html", true, true},
    {"<SCRIPT", "\xFF\xDF\xDF\xDF\xDF\xDF\xDF", "text/html", true, true},
    {"<IFRAME", "\xFF\xDF\xDF\xDF\xDF\xDF\xDF", "text/html", true, true},
    {"<H1", "\xFF\xDF\xFF", "text/html", true, true},
    {"<DIV", "\xFF\xDF\xDF\xDF", "text/html", true, true},
    {"<FONT", "\xFF\xDF\xDF\xDF\xDF", "text/html", true, true},
    {"<TABLE", "\xFF\xDF\xDF\xDF\xDF\xDF", "text/html", true, true},
    {"<A", "\xFF\xDF", "text/html", true, true},
    {"<STYLE", "\xFF\xDF\xDF\xDF\xDF\xDF", "text/html", true, true},
    {"<TITLE", "\xFF\xDF\xDF\xDF\xDF\xDF", "text/html", true, true},
    {"<B", "\xFF\xDF", "text/html", true, true},
    {"<BODY", "\xFF\xDF\xDF\xDF\xDF", "text/html", true, true},
    {"<BR", "\xFF\xDF\xDF", "text/html", true, true},
    {"<P", "\xFF\xDF", "text/html", true, true},
    {"<!--", "\xFF\xFF\xFF\xFF", "text/html", true, true},
    {"<?xml", "\xFF\xFF\xFF\xFF\xFF", "text/xml", true, false},
    {"%PDF-", "\xFF\xFF\xFF\xFF\xFF", "application/pdf"},
};

constexpr Pattern kNonScriptable[] = {
    {"%!PS-Adobe-", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "application/postscript"},
    {"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain"},
    {"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, "text/plain"},
    {"\xEF\xBB\xBF", "\xFF\xFF\xFF", "text/plain"},
};

constexpr Pattern kImage[] = {
    {"\x00\x00\x01\x00"sv, "\xFF\xFF\xFF\xFF", "image/x-icon"},
    {"\x00\x00\x02\x00"sv, "\xFF\xFF\xFF\xFF", "image/x-icon"},
    {"BM", "\xFF\xFF", "image/bmp"},
    {"GIF87a", "\xFF\xFF\xFF\xFF\xFF\xFF", "image/gif"},
    {"GIF89a", "\xFF\xFF\xFF\xFF\xFF\xFF", "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
     "image/webp"},
    {"\x89PNG\r\n\x1A\n", "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "image/png"},
    {"\xFF\xD8\xFF", "\xFF\xFF\xFF", "image/jpeg"},
};

constexpr Pattern kAudioVideo[] = {
    {"FORM\x00\x00\x00\x00"
     "AIFF"sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"},
    {"ID3", "\xFF\xFF\xFF", "audio/mpeg"},
    {"OggS\x00"sv, "\xFF\xFF\xFF\xFF\xFF", "application/ogg"},
    {"MThd\x00\x00\x00\x06"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "audio/midi"},
    {"RIFF\x00\x00\x00\x00"
     "AVI "sv,
     "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
     "audio/wave"},
};

constexpr Pattern kFont[] = {
    {"\x00\x01\x00\x00"sv, "\xFF\xFF\xFF\xFF", "font/ttf"},
    {"OTTO", "\xFF\xFF\xFF\xFF", "font/otf"},
    {"ttcf", "\xFF\xFF\xFF\xFF", "font/collection"},
    {"wOFF", "\xFF\xFF\xFF\xFF", "font/woff"},
    {"wOF2", "\xFF\xFF\xFF\xFF", "font/woff2"},
};

constexpr Pattern kArchive[] = {
    {"\x1F\x8B\x08", "\xFF\xFF\xFF", "application/x-gzip"},
    {"PK\x03\x04", "\xFF\xFF\xFF\xFF", "application/zip"},
    {"Rar \x1A\x07\x00"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "application/x-rar-compressed"},
};

template <std::size_t N>
std::optional<std::string_view> first_match(Bytes input, const Pattern (&table)[N]) {
  for (const auto& p : table)
    if (match(input, p)) return p.type;
  return std::nullopt;
}

std::uint32_t be32(Bytes b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The "ftyp" box with an "mp4" brand among its major and compatible brands.
bool is_mp4(Bytes b) {
  if (b.size() < 12) return false;
  std::uint32_t box = be32(b, 0);
  if (b.size() < box || box % 4 != 0 || box < 12) return false;
  if (std::memcmp(b.data() + 4, "ftyp", 4) != 0) return false;
  if (std::memcmp(b.data() + 8, "mp4", 3) == 0) return true;
  for (std::size_t at = 16; at + 3 <= box; at += 4)
    if (std::memcmp(b.data() + at, "mp4", 3) == 0) return true;
  return false;
}

// The embedded OpenType font: "LP" at offset 34.
bool is_eot(Bytes b) {
  return b.size() >= 36 && b[34] == 'L' && b[35] == 'P';
}

}  // namespace

std::optional<std::string_view> sniff(std::span<const std::uint8_t> bytes) {
  // Only the first 1445 bytes are looked at, as a resource header.
  Bytes header = bytes.first(std::min<std::size_t>(bytes.size(), 1445));
  if (auto t = first_match(header, kScriptable)) return t;
  if (auto t = first_match(header, kNonScriptable)) return t;
  if (auto t = first_match(header, kImage)) return t;
  if (auto t = first_match(header, kAudioVideo)) return t;
  if (is_mp4(header)) return "video/mp4";
  if (auto t = first_match(header, kFont)) return t;
  if (is_eot(header)) return "application/vnd.ms-fontobject";
  if (auto t = first_match(header, kArchive)) return t;
  return std::nullopt;
}

}  // namespace shell::local
