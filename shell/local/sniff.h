#pragma once

// Content sniffing by the pattern tables of the WHATWG MIME Sniffing
// standard: scriptable (HTML, XML, PDF), PostScript and text byte-order
// marks, images, audio and video, fonts, archives.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace shell::local {

// The type the first bytes show, or nothing when no pattern matches.
std::optional<std::string_view> sniff(std::span<const std::uint8_t> bytes);

}  // namespace shell::local
