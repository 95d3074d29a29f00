// The built executable's resources, read back from the file: the table and
// nothing else, the icon group and its PNG images, the version block node by
// node, and the manifest byte for byte; then the version block once more
// through the system's version API.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "config/build_settings.h"
#include "expected_texts.h"
#include "paths.h"
#include "pe_resources.h"

namespace {

using velmora::test::PeResource;

constexpr std::uint32_t kEnUs = 1033;
constexpr std::uint32_t kArabic = 0x0001;  // LANG_ARABIC, SUBLANG_NEUTRAL
constexpr std::uint32_t kIcon = 3, kString = 6, kGroupIcon = 14, kVersion = 16, kManifest = 24;
constexpr std::array<std::uint32_t, 6> kIconSizes = {16, 24, 32, 48, 64, 256};

const char kManifestText[] =
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
    "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" "
    "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\"*\" "
    "publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/></dependentAssembly></dependency>"
    "</assembly>";

std::uint32_t le16(const std::string& s, std::size_t at) {
  if (at + 2 > s.size()) throw std::runtime_error("read past the end");
  return std::uint8_t(s[at]) | std::uint8_t(s[at + 1]) << 8;
}
std::uint32_t le32(const std::string& s, std::size_t at) {
  return le16(s, at) | le16(s, at + 2) << 16;
}
std::uint32_t be32(const std::string& s, std::size_t at) {
  if (at + 4 > s.size()) throw std::runtime_error("read past the end");
  return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint8_t(s[at + 1]) << 16 |
         std::uint8_t(s[at + 2]) << 8 | std::uint8_t(s[at + 3]);
}

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// The numbers of "major.minor.patch".
std::array<std::uint32_t, 3> version_numbers(std::string_view text) {
  std::array<std::uint32_t, 3> parts{};
  std::size_t i = 0;
  for (char c : text) {
    if (c == '.') {
      ++i;
    } else {
      parts.at(i) = parts[i] * 10 + std::uint32_t(c - '0');
    }
  }
  return parts;
}

class ExecutableResources : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    resources_ = velmora::test::read_pe_resources(velmora::test::read_file(VELMORA_PROGRAM));
  }
  static const std::string& data(std::uint32_t type, std::uint32_t id) {
    for (const PeResource& r : resources_)
      if (r.type == type && r.id == id) return r.data;
    throw std::runtime_error("no resource " + std::to_string(type) + "/" + std::to_string(id));
  }
  static std::vector<PeResource> resources_;
};
std::vector<PeResource> ExecutableResources::resources_;

TEST_F(ExecutableResources, HoldExactlyTheTableInUsEnglish) {
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, bool>> found, expected;
  for (const PeResource& r : resources_) found.emplace_back(r.type, r.id, r.language, r.named);
  for (std::uint32_t id = 1; id <= 6; ++id) expected.emplace_back(kIcon, id, kEnUs, false);
  expected.emplace_back(kString, 1, kArabic, false);
  expected.emplace_back(kString, 1, kEnUs, false);
  expected.emplace_back(kGroupIcon, 32512, kEnUs, false);
  expected.emplace_back(kVersion, 1, kEnUs, false);
  expected.emplace_back(kManifest, 1, kEnUs, false);
  EXPECT_EQ(found, expected);
}

// A string of a string table block: sixteen counted UTF-16 strings.
std::wstring block_string(const std::string& block, std::size_t index) {
  std::size_t at = 0;
  for (std::size_t i = 0;; ++i) {
    const std::size_t length = le16(block, at);
    if (at + 2 + 2 * length > block.size()) throw std::runtime_error("read past the end");
    if (i == index) {
      std::wstring s(length, L'\0');
      for (std::size_t k = 0; k < length; ++k) s[k] = wchar_t(le16(block, at + 2 + 2 * k));
      return s;
    }
    at += 2 + 2 * length;
  }
}

std::wstring wide(const std::string& utf8) {
  std::wstring out(utf8.size(), L'\0');
  out.resize(
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), int(out.size())));
  return out;
}

// The Start-menu shortcut's name (string 1) and description (string 2):
// in US English as the build settings give them, in Arabic for every
// country as po/ar.po translates them.
TEST_F(ExecutableResources, ShortcutNameAndDescriptionInEachLanguage) {
  const std::string name(config::kProductName);
  const std::string summary = "Desktop program for the " + name + " web application";
  const struct {
    std::uint32_t language;
    std::string name, summary;
  } cases[] = {
      {kEnUs, name, summary},
      {kArabic, velmora::test::arabic_of(name.c_str()), velmora::test::arabic_of(summary.c_str())},
  };
  for (const auto& c : cases) {
    const PeResource* block = nullptr;
    for (const PeResource& r : resources_)
      if (r.type == kString && r.id == 1 && r.language == c.language) block = &r;
    ASSERT_NE(block, nullptr) << c.language;
    EXPECT_EQ(block_string(block->data, 1), wide(c.name)) << c.language;
    EXPECT_EQ(block_string(block->data, 2), wide(c.summary)) << c.language;
  }
}

TEST_F(ExecutableResources, IconGroupListsTheSixImagesWithTheirSizes) {
  const std::string& group = data(kGroupIcon, 32512);
  ASSERT_EQ(group.size(), 6u + 6 * 14);
  EXPECT_EQ(le16(group, 0), 0u);  // reserved
  EXPECT_EQ(le16(group, 2), 1u);  // icon
  EXPECT_EQ(le16(group, 4), 6u);
  for (std::size_t i = 0; i < kIconSizes.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    const std::size_t e = 6 + 14 * i;
    const std::uint32_t side = kIconSizes[i] == 256 ? 0 : kIconSizes[i];
    EXPECT_EQ(std::uint8_t(group[e]), side);
    EXPECT_EQ(std::uint8_t(group[e + 1]), side);
    EXPECT_EQ(std::uint8_t(group[e + 2]), 0u);  // colour count
    EXPECT_EQ(std::uint8_t(group[e + 3]), 0u);  // reserved
    EXPECT_EQ(le16(group, e + 4), 1u);          // planes
    EXPECT_EQ(le16(group, e + 6), 32u);         // bits per pixel
    const std::uint32_t id = le16(group, e + 12);
    EXPECT_EQ(id, i + 1);
    EXPECT_EQ(le32(group, e + 8), data(kIcon, id).size());
  }
}

TEST_F(ExecutableResources, EachImageIsABareRgbaPng) {
  const std::string signature = "\x89PNG\r\n\x1a\n";
  for (std::size_t i = 0; i < kIconSizes.size(); ++i) {
    SCOPED_TRACE("image " + std::to_string(i + 1));
    const std::string& png = data(kIcon, std::uint32_t(i + 1));
    ASSERT_EQ(png.compare(0, 8, signature), 0);
    std::vector<std::string> chunks;
    std::string ihdr;
    std::size_t at = 8;
    while (at < png.size()) {
      const std::uint32_t length = be32(png, at);
      ASSERT_LE(std::size_t{length} + 12, png.size() - at);
      const std::string type_and_data = png.substr(at + 4, 4 + std::size_t{length});
      EXPECT_EQ(be32(png, at + 8 + length), crc32(type_and_data));
      chunks.push_back(type_and_data.substr(0, 4));
      if (chunks.back() == "IHDR") ihdr = type_and_data.substr(4);
      at += 12 + std::size_t{length};
    }
    EXPECT_EQ(at, png.size());
    EXPECT_THAT(chunks, testing::ElementsAre("IHDR", "IDAT", "IEND"));
    ASSERT_EQ(ihdr.size(), 13u);
    EXPECT_EQ(be32(ihdr, 0), kIconSizes[i]);
    EXPECT_EQ(be32(ihdr, 4), kIconSizes[i]);
    // Depth 8, colour type 6 (RGBA), deflate, standard filters, no interlace.
    EXPECT_EQ(ihdr.substr(8), std::string("\x08\x06\x00\x00\x00", 5));
  }
}

// One node of a version block: key, type, value bytes, children.
struct VersionNode {
  std::u16string key;
  std::uint32_t type = 0;
  std::string value;
  std::vector<VersionNode> children;
};

std::size_t align4(std::size_t n) {
  return (n + 3) & ~std::size_t{3};
}

// Reads the node at `at` (4-byte aligned inside `block`); checks that it and
// its children fill exactly the length it declares.
VersionNode read_node(const std::string& block, std::size_t at) {
  const std::size_t length = le16(block, at), value_length = le16(block, at + 2);
  const std::size_t end = at + length;
  if (length < 6 || end > block.size()) throw std::runtime_error("a node past the block's end");
  VersionNode node;
  node.type = le16(block, at + 4);
  std::size_t p = at + 6;
  for (char16_t c; (c = char16_t(le16(block, p))) != 0; p += 2) node.key.push_back(c);
  p = align4(p + 2);
  // A text value counts UTF-16 units, a binary one bytes.
  const std::size_t value_bytes = node.type == 1 ? value_length * 2 : value_length;
  if (p + value_bytes > end) throw std::runtime_error("a value past its node's end");
  node.value = block.substr(p, value_bytes);
  p = align4(p + value_bytes);
  while (p < end) {
    node.children.push_back(read_node(block, p));
    p = align4(p + le16(block, p));
  }
  if (p != align4(end)) throw std::runtime_error("children overrun their node");
  return node;
}

// A text value without its terminating NUL.
std::u16string text_of(const VersionNode& node) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < node.value.size(); i += 2)
    text.push_back(char16_t(le16(node.value, i)));
  if (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

std::u16string utf16(std::string_view ascii) {
  return {ascii.begin(), ascii.end()};
}

std::vector<std::u16string> keys(const VersionNode& node) {
  std::vector<std::u16string> out;
  for (const VersionNode& child : node.children) out.push_back(child.key);
  return out;
}

TEST_F(ExecutableResources, VersionBlockHoldsTheFixedPartFiveStringsAndOneTranslation) {
  const std::string& block = data(kVersion, 1);
  VersionNode root = read_node(block, 0);
  EXPECT_EQ(le16(block, 0), block.size());
  EXPECT_EQ(root.key, u"VS_VERSION_INFO");
  EXPECT_EQ(root.type, 0u);

  const auto [major, minor, patch] = version_numbers(config::kVersion);
  const std::uint32_t high = major << 16 | minor, low = patch << 16;
  const std::vector<std::pair<const char*, std::uint32_t>> fixed = {
      {"signature", 0xFEEF04BD},
      {"structure version", 0x00010000},
      {"file version high", high},
      {"file version low", low},
      {"product version high", high},
      {"product version low", low},
      {"flags mask", 0x3F},
      {"flags", 0},
      {"OS", 0x00040004},
      {"type", 1},
      {"subtype", 0},
      {"date high", 0},
      {"date low", 0}};
  ASSERT_EQ(root.value.size(), fixed.size() * 4);
  for (std::size_t i = 0; i < fixed.size(); ++i)
    EXPECT_EQ(le32(root.value, 4 * i), fixed[i].second) << fixed[i].first;

  ASSERT_THAT(keys(root), testing::ElementsAre(u"StringFileInfo", u"VarFileInfo"));
  const VersionNode& strings = root.children[0];
  EXPECT_TRUE(strings.value.empty());
  ASSERT_THAT(keys(strings), testing::ElementsAre(u"000004b0"));
  const VersionNode& table = strings.children[0];
  const std::u16string product = utf16(config::kProductName), version = utf16(config::kVersion);
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"CompanyName", u"velmora"},
      {u"FileDescription", product},
      {u"FileVersion", version},
      {u"ProductName", product},
      {u"ProductVersion", version}};
  std::vector<std::pair<std::u16string, std::u16string>> found;
  for (const VersionNode& s : table.children) {
    EXPECT_EQ(s.type, 1u);
    EXPECT_TRUE(s.children.empty());
    found.emplace_back(s.key, text_of(s));
  }
  EXPECT_EQ(found, expected);

  const VersionNode& vars = root.children[1];
  ASSERT_THAT(keys(vars), testing::ElementsAre(u"Translation"));
  const VersionNode& translation = vars.children[0];
  EXPECT_EQ(translation.type, 0u);
  ASSERT_EQ(translation.value.size(), 4u);
  EXPECT_EQ(le16(translation.value, 0), 0x0000u);
  EXPECT_EQ(le16(translation.value, 2), 0x04B0u);
}

TEST_F(ExecutableResources, ManifestIsTheOneLineCommonControlsDependency) {
  EXPECT_EQ(data(kManifest, 1), kManifestText);
}

// What the system's version API reads from the file.
TEST(VersionApi, GivesTheVersionAndExactlyTheFiveStrings) {
  const std::string path = VELMORA_PROGRAM;
  const std::wstring wide(path.begin(), path.end());
  const wchar_t* program = wide.c_str();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program, &ignored);
  ASSERT_GT(size, 0u) << GetLastError();
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(program, 0, size, block.data()));

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
  const auto [major, minor, patch] = version_numbers(config::kVersion);
  for (auto [high, low] : {std::pair{info->dwFileVersionMS, info->dwFileVersionLS},
                           std::pair{info->dwProductVersionMS, info->dwProductVersionLS}}) {
    EXPECT_EQ(HIWORD(high), major);
    EXPECT_EQ(LOWORD(high), minor);
    EXPECT_EQ(HIWORD(low), patch);
    EXPECT_EQ(LOWORD(low), 0u);
  }

  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(static_cast<const WORD*>(value)[0], 0x0000);
  EXPECT_EQ(static_cast<const WORD*>(value)[1], 0x04B0);

  auto query = [&](const std::wstring& key) -> std::optional<std::wstring> {
    if (!VerQueryValueW(block.data(), (L"\\StringFileInfo\\000004b0\\" + key).c_str(), &value,
                        &length))
      return std::nullopt;
    return std::wstring(static_cast<const wchar_t*>(value));
  };
  const std::wstring product(config::kProductName.begin(), config::kProductName.end());
  const std::wstring version(config::kVersion.begin(), config::kVersion.end());
  const std::vector<std::pair<std::wstring, std::optional<std::wstring>>> table = {
      {L"CompanyName", L"velmora"},
      {L"FileDescription", product},
      {L"FileVersion", version},
      {L"ProductName", product},
      {L"ProductVersion", version},
      // The usual others are absent.
      {L"LegalCopyright", std::nullopt},
      {L"LegalTrademarks", std::nullopt},
      {L"InternalName", std::nullopt},
      {L"OriginalFilename", std::nullopt},
      {L"Comments", std::nullopt},
      {L"PrivateBuild", std::nullopt},
      {L"SpecialBuild", std::nullopt}};
  for (const auto& [key, expected] : table) {
    std::optional<std::wstring> got = query(key);
    EXPECT_EQ(got, expected) << std::string(key.begin(), key.end());
  }
}

}  // namespace
