// Writes the Brotli test corpus: libbrotli's encodings of the test inputs and
// its verdicts on the damaged and hand-built streams.

#include <cstdio>
#include <exception>
#include <string>

#include "oracle.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  try {
    const std::string tmp = std::string(argv[1]) + ".tmp";
    if (!velmora::brotli_corpus::write_corpus(tmp, velmora::brotli_corpus::build_corpus()) ||
        std::rename(tmp.c_str(), argv[1]) != 0) {
      std::fprintf(stderr, "cannot write %s\n", argv[1]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
