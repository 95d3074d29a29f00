#pragma once

// What the icon tests compare: decoded artwork and a native icon's pixels.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "paths.h"
#include "shell/context.h"

namespace velmora::test {

// The pixels of icons/<size>x<size>.png as the build decoded them, RGBA.
inline std::vector<std::uint8_t> artwork_rgba(std::uint32_t size) {
  std::string bytes =
      read_file(std::string(VELMORA_ICON_RGBA_DIR) + "/icon-" + std::to_string(size) + ".rgba");
  return {bytes.begin(), bytes.end()};
}

struct NativeIconPixels {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // the colour bitmap, alpha included
  std::vector<bool> masked;        // mask bit set: transparent without alpha
};

// Reads `icon`'s two bitmaps back, top row first.
inline NativeIconPixels read_native_icon(HICON icon) {
  NativeIconPixels out;
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return out;
  BITMAP bm{};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
  out.width = bm.bmWidth;
  out.height = bm.bmHeight;
  auto read = [&](HBITMAP bitmap) {
    std::vector<std::uint8_t> px(std::size_t(out.width) * out.height * 4);
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), out.width, -out.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    GetDIBits(dc, bitmap, 0, UINT(out.height), px.data(), &bi, DIB_RGB_COLORS);
    DeleteDC(dc);
    return px;
  };
  if (info.hbmColor) {
    out.rgba = read(info.hbmColor);
    for (std::size_t i = 0; i < out.rgba.size(); i += 4) std::swap(out.rgba[i], out.rgba[i + 2]);
  }
  std::vector<std::uint8_t> mask = read(info.hbmMask);
  for (std::size_t i = 0; i < mask.size(); i += 4) out.masked.push_back(mask[i] != 0);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return out;
}

}  // namespace velmora::test
