#pragma once

// Reads the resource table of a PE image file the way the system's loader
// finds it: the resource directory of the optional header, three levels
// (type, name, language) down to each resource's bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

struct PeResource {
  // Numeric identifiers; a named entry is reported with `named` set.
  std::uint32_t type = 0;
  std::uint32_t id = 0;
  std::uint32_t language = 0;
  bool named = false;
  std::string data;
};

// Every resource of the image, in directory order. Throws std::runtime_error
// when the file is not a well-formed 64-bit PE image.
std::vector<PeResource> read_pe_resources(const std::string& image);

}  // namespace velmora::test
