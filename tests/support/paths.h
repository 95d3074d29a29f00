#pragma once

#include <string>

namespace velmora::test {

// The project's shared reference data (for example "wpt/urltestdata.json").
std::string shared_path(const std::string& relative);

// A file of the source tree, relative to its root.
std::string source_path(const std::string& relative);

// The whole content of a file; the test fails when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace velmora::test
