#include "pe_resources.h"

#include <cstring>
#include <stdexcept>

namespace velmora::test {
namespace {

class Reader {
 public:
  explicit Reader(const std::string& image) : image_(image) {}

  std::uint32_t u16(std::size_t at) const { return bytes(at, 2)[0] | bytes(at, 2)[1] << 8; }
  std::uint32_t u32(std::size_t at) const { return u16(at) | u16(at + 2) << 16; }

  const unsigned char* bytes(std::size_t at, std::size_t n) const {
    if (at > image_.size() || n > image_.size() - at) throw std::runtime_error("read past the end");
    return reinterpret_cast<const unsigned char*>(image_.data()) + at;
  }

 private:
  const std::string& image_;
};

struct Section {
  std::uint32_t rva, virtual_size, raw_size, raw_offset;
};

}  // namespace

std::vector<PeResource> read_pe_resources(const std::string& image) {
  Reader r(image);
  if (r.u16(0) != 0x5A4D) throw std::runtime_error("no MZ header");
  const std::size_t pe = r.u32(0x3C);
  if (r.u32(pe) != 0x00004550) throw std::runtime_error("no PE signature");
  const std::size_t coff = pe + 4;
  const std::uint32_t sections = r.u16(coff + 2);
  const std::size_t optional = coff + 20;
  const std::uint32_t optional_size = r.u16(coff + 16);
  if (r.u16(optional) != 0x20B) throw std::runtime_error("not a PE32+ image");
  if (r.u32(optional + 108) < 3) throw std::runtime_error("no resource directory entry");
  const std::uint32_t root_rva = r.u32(optional + 112 + 2 * 8);
  const std::uint32_t root_size = r.u32(optional + 112 + 2 * 8 + 4);
  if (root_rva == 0 || root_size == 0) return {};

  std::vector<Section> table;
  for (std::uint32_t i = 0; i < sections; ++i) {
    const std::size_t s = optional + optional_size + 40 * i;
    table.push_back({r.u32(s + 12), r.u32(s + 8), r.u32(s + 16), r.u32(s + 20)});
  }
  auto offset_of = [&](std::uint32_t rva, std::uint32_t size) -> std::size_t {
    for (const Section& s : table)
      if (rva >= s.rva && rva - s.rva < s.raw_size && size <= s.raw_size - (rva - s.rva))
        return s.raw_offset + (rva - s.rva);
    throw std::runtime_error("an address outside every section's file data");
  };
  const std::size_t root = offset_of(root_rva, root_size);

  // Offsets inside the tree are relative to its root; bit 31 marks a
  // subdirectory (in OffsetToData) or a name (in Name).
  std::vector<PeResource> out;
  auto entries = [&](std::uint32_t dir) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> list;
    const std::size_t at = root + dir;
    const std::uint32_t n = r.u16(at + 12) + r.u16(at + 14);
    for (std::uint32_t i = 0; i < n; ++i)
      list.emplace_back(r.u32(at + 16 + 8 * i), r.u32(at + 16 + 8 * i + 4));
    return list;
  };
  auto subdirectory = [](std::uint32_t offset) {
    if (!(offset & 0x80000000u)) throw std::runtime_error("a leaf where a directory belongs");
    return offset & 0x7FFFFFFFu;
  };
  for (auto [type, type_dir] : entries(0)) {
    for (auto [name, name_dir] : entries(subdirectory(type_dir))) {
      for (auto [language, leaf] : entries(subdirectory(name_dir))) {
        if (leaf & 0x80000000u) throw std::runtime_error("a directory where a leaf belongs");
        const std::size_t entry = root + leaf;
        const std::uint32_t rva = r.u32(entry), size = r.u32(entry + 4);
        const unsigned char* data = r.bytes(offset_of(rva, size), size);
        PeResource res;
        res.named = ((type | name | language) & 0x80000000u) != 0;
        res.type = type & 0x7FFFFFFFu;
        res.id = name & 0x7FFFFFFFu;
        res.language = language & 0x7FFFFFFFu;
        res.data.assign(reinterpret_cast<const char*>(data), size);
        out.push_back(std::move(res));
      }
    }
  }
  return out;
}

}  // namespace velmora::test
