// The shipped executable's header and resources, read back from the file.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "paths.h"

namespace {

// Exactly this, one line: Common Controls 6 and nothing else.
constexpr char kManifest[] =
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"><dependency>"
    "<dependentAssembly><assemblyIdentity type=\"win32\" "
    "name=\"Microsoft.Windows.Common-Controls\" "
    "version=\"6.0.0.0\" processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" "
    "language=\"*\"/></dependentAssembly></dependency></assembly>";

// Reads a T stored at a byte offset of the file. The copy works at unaligned offsets, and a field
// that would run past the end comes back as zero, so a truncated file fails the comparisons
// instead of being read out of bounds.
template <class T>
T field(const std::string& image, std::size_t offset) {
  T value{};
  if (offset + sizeof(T) <= image.size()) std::memcpy(&value, image.data() + offset, sizeof(T));
  return value;
}

TEST(Executable, IsA64BitGuiProgramForWindows6WithAOneMebibyteStack) {
  const std::string image = velmora::test::read_file(VELMORA_PROGRAM);
  ASSERT_GT(image.size(), 0x200u);
  ASSERT_EQ(image.substr(0, 2), "MZ");
  // The DOS header keeps the file offset of the PE signature here; the size check above guarantees
  // that these four bytes exist.
  const auto pe = field<std::uint32_t>(image, 0x3c);
  // The explicit length keeps the two NULs, at which a plain literal would end.
  ASSERT_EQ(image.substr(pe, 4), std::string("PE\0\0", 4));
  const std::size_t file_header = pe + 4;
  // The COFF file header is 20 bytes long: with the signature at 0x80, it starts at 0x84 and the
  // optional header at 0x98.
  const std::size_t optional = file_header + 20;
  EXPECT_EQ(field<std::uint16_t>(image, file_header), 0x8664);  // Machine: x86-64
  EXPECT_EQ(field<std::uint16_t>(image, optional), 0x20b);      // PE32+
  EXPECT_EQ(field<std::uint16_t>(image, optional + 68), 2);     // Subsystem: Windows GUI
  // Windows 6.0 or later, in both the system's and the subsystem's fields.
  EXPECT_EQ(field<std::uint16_t>(image, optional + 40), 6);          // MajorOperatingSystemVersion
  EXPECT_EQ(field<std::uint16_t>(image, optional + 42), 0);          // MinorOperatingSystemVersion
  EXPECT_EQ(field<std::uint16_t>(image, optional + 48), 6);          // MajorSubsystemVersion
  EXPECT_EQ(field<std::uint16_t>(image, optional + 50), 0);          // MinorSubsystemVersion
  // This field is eight bytes wide only in PE32+, which the magic number above establishes;
  // 0x100000 is 1,048,576 bytes.
  EXPECT_EQ(field<std::uint64_t>(image, optional + 72), 0x100000u);  // SizeOfStackReserve
}

// Every RT_MANIFEST resource of the executable, with its name and language.
struct ManifestEntry {
  // The integer ID, or 0 for a resource named by a string.
  ULONG_PTR name;
  WORD language;
  // Empty when the resource could not be loaded.
  std::string data;
};

TEST(Executable, CarriesOnlyOurManifest) {
  const std::string path = VELMORA_PROGRAM;
  // Mapped as data, so none of the program's code runs in the test process.
  HMODULE image = LoadLibraryExW(std::wstring(path.begin(), path.end()).c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  std::vector<ManifestEntry> found;
  // Goes through names, then each name's languages, so one ID in two languages gives two entries.
  // The lambdas capture nothing, as C callbacks require; the list travels through the LONG_PTR
  // parameter.
  EnumResourceNamesW(
      image, MAKEINTRESOURCEW(24),
      [](HMODULE module, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
        EnumResourceLanguagesW(
            module, MAKEINTRESOURCEW(24), name,
            [](HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR param) -> BOOL {
              auto* list = reinterpret_cast<std::vector<ManifestEntry>*>(param);
              HRSRC res = FindResourceExW(module, type, name, language);
              HGLOBAL loaded = res ? LoadResource(module, res) : nullptr;
              const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
              list->push_back({IS_INTRESOURCE(name) ? reinterpret_cast<ULONG_PTR>(name) : 0,
                               language,
                               bytes ? std::string(bytes, SizeofResource(module, res)) : ""});
              // FALSE would stop the enumeration and hide a second manifest from the count.
              return TRUE;
            },
            param);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&found));
  // The entries own copies of the bytes, so the module can go before the assertions, which may
  // return early.
  FreeLibrary(image);

  ASSERT_EQ(found.size(), 1u) << "the executable must carry exactly one manifest";
  EXPECT_EQ(found[0].name, 1u);
  EXPECT_EQ(found[0].language, 1033);
  // Compares whole lengths, so even a trailing newline fails.
  EXPECT_EQ(found[0].data, kManifest);
  // The source file is the same line, with nothing after it.
  EXPECT_EQ(velmora::test::read_file(velmora::test::source_path("resources/app.manifest")),
            kManifest);
}

}  // namespace
