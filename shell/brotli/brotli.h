#pragma once

// Decoder for Brotli streams (RFC 7932). The whole stream is given at once and
// decoded into one buffer, which doubles as the sliding window.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "shell/result.h"

namespace shell::brotli {

struct DecodeError {
  enum class Code {
    truncated,                     // the stream ends inside a meta-block or header
    invalid_window,                // reserved WBITS value
    invalid_header,                // malformed meta-block header or reserved bit set
    invalid_prefix_code,           // malformed or incomplete prefix code
    invalid_context_map,           // context map run or index out of range
    invalid_length,                // insert or copy past the end of the meta-block
    invalid_distance,              // distance of zero or less from the last-distance ring
    invalid_dictionary_reference,  // distance before the window or the output that names no word
    nonzero_padding,               // fill bits that must be zero are not
    trailing_bytes,                // input left after the last meta-block
    output_over_limit,             // the decoded size would exceed max_output
  };
  Code code;
  std::string message;
};

// Short stable name of an error code, e.g. "truncated".
const char* to_string(DecodeError::Code code);

inline constexpr std::size_t kDefaultMaxOutput = std::size_t{1} << 30;

// Decodes one complete stream. Fails, and returns nothing decoded, on any
// malformed input, on bytes after the last meta-block and when the output
// would exceed max_output bytes.
Result<std::vector<std::uint8_t>, DecodeError> decode(std::span<const std::uint8_t> stream,
                                                      std::size_t max_output = kDefaultMaxOutput);

}  // namespace shell::brotli
