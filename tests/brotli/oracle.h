#pragma once

// libbrotli as the reference: its encoder makes the corpus, its decoder
// judges damaged streams. Linked natively and into the corpus host tool.

#include "corpus.h"

namespace velmora::brotli_corpus {

Bytes encode(const Bytes& input, const EncodeSettings& shape);

// libbrotli's verdict: accepted only when the stream ends exactly at the end
// of the input and decodes to at most `limit` bytes.
Verdict reference_decode(const std::uint8_t* data, std::size_t size, std::size_t limit = 64U << 20);

// Encodes every input of the corpus and judges every damaged stream.
Corpus build_corpus();

}  // namespace velmora::brotli_corpus
