#include <gtest/gtest.h>

#include <string>

#include "shell/local/local.h"
#include "shell/local/sniff.h"

namespace {

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Sniff, PatternTables) {
  using namespace std::string_literals;
  struct Case {
    std::string content;
    const char* type;  // nullptr: nothing sniffed
  };
  const Case cases[] = {
      {"<!doctype html>", "text/html"},
      {" \t\r\n<!DoCtYpE HtMl >", "text/html"},
      {"<!DOCTYPE HTMLX", nullptr},  // no tag-terminating byte
      {"<html", nullptr},
      {"<p>text", "text/html"},
      {"<!-- x -->", "text/html"},
      {"<BODY>", "text/html"},
      {"<?xml version", "text/xml"},
      {"<?XML version", nullptr},
      {"%PDF-1.7", "application/pdf"},
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"\xEF\xBB\xBFhello", "text/plain"},
      {"\xFE\xFF\0h"s, "text/plain"},
      {"\x89PNG\r\n\x1A\n....", "image/png"},
      {"GIF89a", "image/gif"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\0\0\0WAVEfmt "s, "audio/wave"},
      {"ID3\x03", "audio/mpeg"},
      {"\0\0\0\x18"
       "ftypmp42\0\0\0\0isommp42"s,
       "video/mp4"},
      {"\0\0\0\x18"
       "ftypisom\0\0\0\0isommp41"s,
       "video/mp4"},
      {"wOF2....", "font/woff2"},
      {"\0\x01\0\0"s, "font/ttf"},
      {"PK\x03\x04", "application/zip"},
      {"\x1F\x8B\x08", "application/x-gzip"},
      {"plain words", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto t = shell::local::sniff(bytes(c.content));
    if (c.type) {
      EXPECT_EQ(t.value_or("(nothing)"), c.type) << c.content;
    } else {
      EXPECT_FALSE(t) << c.content << " sniffed as " << *t;
    }
  }
}

TEST(ContentType, SuffixFirstThenSniffingThenSuffixFallback) {
  struct Case {
    const char* path;
    const char* content;
    const char* type;
  };
  const Case cases[] = {
      {"a.CSS", "<html>", "text/css"},
      {"x.less", "", "text/css"},
      {"data.csv", "", "text/csv"},
      {"app.mjs", "<p>", "text/javascript"},
      {"m.json", "", "application/json"},
      {"m.jsonld", "", "application/ld+json"},
      {"i.svg", "<?xml ", "image/svg+xml"},
      {"r.txt", "%PDF-", "text/plain"},
      {"picture.dat", "\x89PNG\r\n\x1A\n", "image/png"},
      {"doc.rtf", "\xEF\xBB\xBF{", "application/rtf"},  // text/plain sniffed: suffix decides
      {"blob.bin", "nothing", "application/octet-stream"},
      {"favicon.ico", "", "image/vnd.microsoft.icon"},
      {"clip.mp4", "", "video/mp4"},
      {"settings/profile", "<!doctype html>", "text/html"},
      {"unknown.xyz", "plain", "text/html"},
      {"noext", "", "text/html"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::local::content_type(c.path, bytes(c.content)), c.type) << c.path;
}

}  // namespace
