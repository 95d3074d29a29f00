/*
 * Checks shell::brotli::decode against what libbrotli makes of the same streams. The streams and
 * verdicts come from a corpus that is either read from a file made at build time or, when
 * VELMORA_BROTLI_CORPUS_FILE is not defined, built in the process on first use. Corpus entries
 * carry no names: they are matched by position with the lists from bc::encode_specs() and
 * bc::damages(), so those must be generated in the same order on both sides. Hand-made streams
 * cover single format errors, and a last test covers the output limit.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "corpus.h"
#include "shell/brotli/brotli.h"

#ifdef VELMORA_BROTLI_CORPUS_FILE
#include "paths.h"
#else
#include "oracle.h"
#endif

namespace {

namespace bc = velmora::brotli_corpus;
using shell::brotli::DecodeError;
using Code = DecodeError::Code;

// Built once, by whichever test asks first, and shared by the rest.
const bc::Corpus& corpus() {
  static const bc::Corpus c = [] {
#ifdef VELMORA_BROTLI_CORPUS_FILE
    // Made at build time by the host's libbrotli (tools/brotli-corpus).
    bc::Corpus loaded;
    // EXPECT and not ASSERT, because ASSERT returns from the function without a value and this
    // lambda must return a corpus. The two tests that walk whole corpus lists compare sizes with
    // ASSERT before they index.
    EXPECT_TRUE(bc::read_corpus(VELMORA_BROTLI_CORPUS_FILE, loaded))
        << "cannot read " << VELMORA_BROTLI_CORPUS_FILE;
    return loaded;
#else
    return bc::build_corpus();
#endif
  }();
  return c;
}

// Holds the plain inputs in the order of bc::inputs(), so the input number in an encode spec
// indexes this list directly. Generated once, as several tests use them.
const std::vector<bc::Bytes>& input_data() {
  static const std::vector<bc::Bytes> data = [] {
    std::vector<bc::Bytes> d;
    for (const auto& shape : bc::inputs()) d.push_back(bc::make_input(shape));
    return d;
  }();
  return data;
}

std::string outcome(const shell::Result<std::vector<std::uint8_t>, DecodeError>& r) {
  if (r.ok()) return "decoded " + std::to_string(r->size()) + " bytes";
  return std::string(shell::brotli::to_string(r.error().code)) + ": " + r.error().message;
}

// Checks ours against libbrotli's verdict; returns a description of any difference.
std::string compare(const bc::Bytes& stream, const bc::Verdict& expected) {
  const auto ours = shell::brotli::decode(stream);
  // When libbrotli rejects a stream, ours has only to reject it too; which error it gives is not
  // compared.
  if (!expected.accepted) return ours.ok() ? "libbrotli rejects, ours " + outcome(ours) : "";
  if (!ours.ok())
    return "libbrotli decodes " + std::to_string(expected.size) + " bytes, ours " + outcome(ours);
  // An empty output with a nonzero size means the verdict carries just size and hash, so ours is
  // hashed and compared with those. With size 0 an empty output is the real one and is compared
  // directly.
  const bool same =
      expected.output.empty() && expected.size != 0
          ? ours->size() == expected.size && bc::hash(ours->data(), ours->size()) == expected.hash
          : *ours == expected.output;
  return same ? ""
              : "libbrotli decodes " + std::to_string(expected.size) + " bytes, ours different " +
                    std::to_string(ours->size()) + " bytes";
}

TEST(BrotliDecode, LibbrotliStreamsDecodeToTheirInput) {
  const auto& shapes = bc::encode_specs();
  ASSERT_EQ(corpus().streams.size(), shapes.size());
  int failures = 0;
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    // The expected bytes are the generated input itself and not libbrotli's decoding of the
    // stream.
    const auto& input = input_data()[shapes[i].input];
    const auto result = shell::brotli::decode(corpus().streams[i]);
    if (!result.ok() || *result != input) {
      ADD_FAILURE() << bc::describe(shapes[i]) << " (" << corpus().streams[i].size()
                    << " bytes): " << outcome(result);
      // Ten reports are enough to see a pattern; a broken decoder would otherwise print one for
      // every stream.
      if (++failures == 10) break;
    }
  }
}

TEST(BrotliDecode, DamagedStreamsGetLibbrotlisVerdict) {
  // Only the verdicts are stored. The damage list is worked out again from the undamaged streams,
  // and entry i must be the damage that verdict i was made for.
  const auto list = bc::damages(corpus().streams);
  ASSERT_EQ(corpus().damaged.size(), list.size());
  ASSERT_GT(list.size(), 1000u);
  int failures = 0;
  std::size_t accepted = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const bc::Bytes stream = bc::apply(list[i], corpus().streams[list[i].stream]);
    accepted += corpus().damaged[i].accepted;
    std::string diff = compare(stream, corpus().damaged[i]);
    // Looked at only when the verdicts agree, so that a difference already found is not
    // overwritten.
    if (diff.empty() && list[i].truncate) {
      // A cut can only ever be reported as such.
      const auto r = shell::brotli::decode(stream);
      if (r.ok() || r.error().code != Code::truncated) diff = "cut stream gives " + outcome(r);
    }
    if (!diff.empty()) {
      ADD_FAILURE() << bc::describe(list[i]) << ": " << diff;
      if (++failures == 10) break;
    }
  }
  // The flips must reach both outcomes, or they prove little.
  EXPECT_GT(accepted, 0u);
  EXPECT_LT(accepted, list.size());
}

TEST(BrotliDecode, EveryDictionaryWordUnderEveryTransform) {
  ASSERT_TRUE(corpus().dictionary.accepted) << "libbrotli rejects the hand-built stream";
  // Guards against a stream that is accepted but produces little: the comparison below would then
  // pass without having covered the words and transforms.
  ASSERT_GT(corpus().dictionary.size, 10'000'000u);
  EXPECT_EQ(compare(bc::dictionary_stream(), corpus().dictionary), "");
}

// Hand-made streams whose meaning follows directly from the format.
TEST(BrotliDecode, ErrorsAndEdgeCases) {
  struct Case {
    const char* name;
    bc::Bytes stream;
    bool ok;
    // Read only when decoding fails. Rows that succeed carry Code::truncated merely to fill the
    // field, just as failing rows carry an empty output.
    Code code;
    const char* output;
  };
  // Some rows differ from a good stream by a single step: 0x86 is the accepted 0x06 with its top
  // bit set, and 0x06, 0x00 is the same stream with one more byte.
  const Case cases[] = {
      {"nothing", {}, false, Code::truncated, ""},
      {"empty last meta-block", {0x06}, true, Code::truncated, ""},
      {"fill bit set after the last meta-block", {0x86}, false, Code::nonzero_padding, ""},
      {"byte after the last meta-block", {0x06, 0x00}, false, Code::trailing_bytes, ""},
      {"reserved window code", {0x11, 0x03}, false, Code::invalid_window, ""},
      // WBITS 16; metadata block of 3 bytes; uncompressed "hello"; last empty block.
      {"metadata then uncompressed",
       {0x2c, 0x01, 'x', 'y', 'z', 0x20, 0x00, 0x08, 'h', 'e', 'l', 'l', 'o', 0x03},
       true,
       Code::truncated,
       "hello"},
      {"metadata with a fill bit set",
       {0x2c, 0x81, 'x', 'y', 'z', 0x03},
       false,
       Code::nonzero_padding,
       ""},
      {"metadata past the end", {0x2c, 0x01, 'x', 'y'}, false, Code::truncated, ""},
      {"uncompressed past the end", {0x40, 0x00, 0x10, 'h', 'e'}, false, Code::truncated, ""},
      {"last meta-block is metadata", {0x1a}, true, Code::truncated, ""},
      {"length with a superfluous zero nibble",
       {0x04, 0x00, 0x00, 0x01, 0x00},
       false,
       Code::invalid_header,
       ""},
      // One compressed meta-block of one byte with simple prefix codes.
      {"simple code lists a symbol twice",
       {0x02, 0x00, 0x00, 0x00, 0x54, 0x58, 0x18},
       false,
       Code::invalid_prefix_code,
       ""},
      {"insert fills the meta-block, copy length unused",
       {0x02, 0x00, 0x00, 0x00, 0x54, 0x98, 0x58, 0x20, 0x10, 0x40},
       true,
       Code::truncated,
       "b"},
  };
  for (const Case& c : cases) {
    const auto r = shell::brotli::decode(c.stream);
    EXPECT_EQ(r.ok(), c.ok) << c.name << ": " << outcome(r);
    // A stream that decodes although it should not takes neither branch. The check above has
    // reported it, and there is no error to read.
    if (r.ok() && c.ok) {
      EXPECT_EQ(std::string(r->begin(), r->end()), c.output) << c.name;
    } else if (!r.ok()) {
      EXPECT_EQ(r.error().code, c.code) << c.name << ": " << outcome(r);
      EXPECT_FALSE(r.error().message.empty()) << c.name;
    }
#ifndef VELMORA_BROTLI_CORPUS_FILE
    // Holds the table itself to libbrotli, so a wrong expectation is not blamed on ours. Just
    // acceptance is compared, and only in builds that have the oracle at hand.
    EXPECT_EQ(bc::reference_decode(c.stream.data(), c.stream.size()).accepted, c.ok)
        << c.name << " (libbrotli)";
#endif
  }
}

TEST(BrotliDecode, OutputLimit) {
  const auto& shapes = bc::encode_specs();
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    if (std::strcmp(bc::inputs()[shapes[i].input].name, "html") != 0 || shapes[i].quality != 11)
      continue;
    const auto& input = input_data()[shapes[i].input];
    // The limit is inclusive: output of exactly that many bytes is still allowed.
    const auto exact = shell::brotli::decode(corpus().streams[i], input.size());
    EXPECT_TRUE(exact.ok()) << bc::describe(shapes[i]) << ": " << outcome(exact);
    // For an input of 100 bytes these are 0, 50 and 99. The last one shows that a single byte too
    // many is refused; the input must not be empty, or size() - 1 would wrap around.
    for (const std::size_t limit : {std::size_t{0}, input.size() / 2, input.size() - 1}) {
      const auto r = shell::brotli::decode(corpus().streams[i], limit);
      ASSERT_FALSE(r.ok()) << bc::describe(shapes[i]) << " limit " << limit;
      EXPECT_EQ(r.error().code, Code::output_over_limit) << outcome(r);
    }
  }
}

}  // namespace
