#pragma once

// The differential corpus of the Brotli tests: inputs, the encoder settings
// applied to them, the damaged variants of some streams and a hand-built
// stream of dictionary references. Everything here is deterministic and free
// of libbrotli, so the Windows test can rebuild inputs and damaged streams
// itself and only needs libbrotli's encodings and verdicts from a file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::brotli_corpus {

using Bytes = std::vector<std::uint8_t>;

enum class Kind { empty, one_byte, text, html, random, runs, binary, far_repeat };

struct InputShape {
  const char* name;
  Kind kind;
  std::size_t size;
  std::uint32_t seed;
};

struct EncodeSettings {
  std::size_t input;  // index into inputs()
  int quality;
  int lgwin;
  bool text_mode;
};

const std::vector<InputShape>& inputs();
const std::vector<EncodeSettings>& encode_specs();
Bytes make_input(const InputShape& shape);
std::string describe(const EncodeSettings& shape);

// A damaged stream: one of the encoded streams, cut short or with one bit flipped.
struct Damage {
  std::size_t stream;  // index into encode_specs()
  bool truncate;
  std::size_t at;  // new length, or byte of the flipped bit
  int bit;
};

// Indices of the streams that get damaged, and the damage done to each.
std::vector<Damage> damages(const std::vector<Bytes>& streams);
Bytes apply(const Damage& damage, const Bytes& stream);
std::string describe(const Damage& damage);

// A stream whose commands are static dictionary references: every word of
// every length under every transform.
Bytes dictionary_stream();

// What libbrotli's decoder made of a stream.
struct Verdict {
  bool accepted = false;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  Bytes output;  // only kept in-process; the corpus file holds size and hash
};

std::uint64_t hash(const std::uint8_t* data, std::size_t size);

struct Corpus {
  std::vector<Bytes> streams;    // parallel to encode_specs()
  std::vector<Verdict> damaged;  // parallel to damages(streams)
  Verdict dictionary;            // of dictionary_stream()
};

bool write_corpus(const std::string& path, const Corpus& corpus);
bool read_corpus(const std::string& path, Corpus& corpus);

}  // namespace velmora::brotli_corpus
