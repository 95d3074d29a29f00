/*
 * Builds paths under two directories fixed at compile time and reads whole files, byte for byte.
 */
#include "paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velmora::test {

std::string shared_path(const std::string& relative) {
  return std::string(VELMORA_TEST_SHARED_DIR) + "/" + relative;
}

std::string source_path(const std::string& relative) {
  return std::string(VELMORA_TEST_SOURCE_DIR) + "/" + relative;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file fails the test but doesn't stop it; the caller gets an empty string.
  EXPECT_TRUE(in.good()) << "cannot read " << path;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace velmora::test
