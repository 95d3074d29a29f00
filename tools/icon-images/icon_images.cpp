// icon-images: turns icon artwork (PNG files of any colour type) into the
// images the Windows resource script includes.
//
//   icon-images ico <out.ico> <in.png>...   an .ico whose images are PNGs holding
//                                           only signature, IHDR, one IDAT and
//                                           IEND, 8-bit RGBA, not interlaced
//   icon-images rgba <out.rgba> <in.png>    the decoded pixels, RGBA, top row first
//   icon-images dib-ico <out.ico> <in.png>  an .ico with one 24-bit bitmap image
//                                           and its AND mask (alpha below 128 is
//                                           transparent): an icon with no alpha
//   icon-images mono-ico <out.ico> <in.png> the same as a 1-bit (monochrome) icon
//   icon-images damaged-ico <out.ico> <in.png>
//                                           a PNG icon whose image data is cut
//                                           short, for tests of bad resources
//
// The output is a function of the decoded pixels alone, so the same artwork
// always gives the same bytes.

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  Bytes rgba;  // 4 bytes a pixel, rows top to bottom
};

[[noreturn]] void die(const std::string& what) {
  throw std::runtime_error(what);
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot open " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) die("cannot write " + path);
}

// Any PNG libpng reads, as 8-bit RGBA.
Image decode(const std::string& path) {
  Bytes file = read_file(path);
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, file.data(), file.size()))
    die(path + ": " + png.message);
  png.format = PNG_FORMAT_RGBA;
  Image image{png.width, png.height, Bytes(PNG_IMAGE_SIZE(png))};
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr))
    die(path + ": " + png.message);
  if (image.width == 0 || image.width > 256 || image.height != image.width)
    die(path + ": an icon image is square, 1 to 256 pixels");
  return image;
}

void put_be32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put_le16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_le32(Bytes& out, std::uint32_t v) {
  put_le16(out, v & 0xFFFF);
  put_le16(out, v >> 16);
}

void put_chunk(Bytes& out, const char type[4], const Bytes& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  auto crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  put_be32(out, static_cast<std::uint32_t>(crc));
}

std::uint8_t paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Filtered scanlines: for each row the filter with the smallest sum of
// absolute (signed) bytes, the usual heuristic for small output.
Bytes filter_rows(const Image& image) {
  const std::size_t stride = std::size_t{image.width} * 4;
  Bytes out;
  Bytes zero(stride, 0), candidate(stride);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.rgba.data() + y * stride;
    const std::uint8_t* up = y ? row - stride : zero.data();
    Bytes best;
    unsigned long best_cost = ~0UL;
    for (std::uint8_t type = 0; type < 5; ++type) {
      unsigned long cost = 0;
      for (std::size_t i = 0; i < stride; ++i) {
        int a = i >= 4 ? row[i - 4] : 0, b = up[i], c = i >= 4 ? up[i - 4] : 0;
        int predictor = type == 0   ? 0
                        : type == 1 ? a
                        : type == 2 ? b
                        : type == 3 ? (a + b) / 2
                                    : paeth(a, b, c);
        candidate[i] = static_cast<std::uint8_t>(row[i] - predictor);
        cost += static_cast<unsigned long>(std::abs(static_cast<std::int8_t>(candidate[i])));
      }
      if (cost < best_cost) {
        best_cost = cost;
        best.assign(1, type);
        best.insert(best.end(), candidate.begin(), candidate.end());
      }
    }
    out.insert(out.end(), best.begin(), best.end());
  }
  return out;
}

Bytes encode_png(const Image& image) {
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes out(signature, signature + 8);

  Bytes ihdr;
  put_be32(ihdr, image.width);
  put_be32(ihdr, image.height);
  ihdr.insert(ihdr.end(),
              {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, adaptive filter, no interlace
  put_chunk(out, "IHDR", ihdr);

  Bytes raw = filter_rows(image);
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes idat(size);
  if (compress2(idat.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK)
    die("deflate failed");
  idat.resize(size);
  put_chunk(out, "IDAT", idat);
  put_chunk(out, "IEND", {});
  return out;
}

struct IcoImage {
  std::uint32_t size;
  std::uint16_t bits;
  Bytes data;
};

Bytes ico(const std::vector<IcoImage>& images) {
  Bytes out;
  put_le16(out, 0);  // reserved
  put_le16(out, 1);  // icon
  put_le16(out, static_cast<std::uint32_t>(images.size()));
  auto offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const IcoImage& image : images) {
    auto side = static_cast<std::uint8_t>(image.size == 256 ? 0 : image.size);
    out.insert(out.end(), {side, side, 0, 0});  // width, height, colours, reserved
    put_le16(out, 1);                           // planes
    put_le16(out, image.bits);
    put_le32(out, static_cast<std::uint32_t>(image.data.size()));
    put_le32(out, offset);
    offset += static_cast<std::uint32_t>(image.data.size());
  }
  for (const IcoImage& image : images) out.insert(out.end(), image.data.begin(), image.data.end());
  return out;
}

// A 24-bit or 1-bit bitmap with its AND mask, both bottom row first, rows
// padded to four bytes. Transparent pixels are black in the colour part, as
// the AND-then-XOR drawing needs; at 1 bit an opaque pixel is white where it
// is light.
Bytes dib(const Image& image, std::uint16_t bits) {
  const std::uint32_t w = image.width, h = image.height;
  const std::uint32_t color_stride = ((w * bits + 31) / 32) * 4, mask_stride = ((w + 31) / 32) * 4;
  Bytes out;
  put_le32(out, 40);
  put_le32(out, w);
  put_le32(out, h * 2);  // colour and mask together
  put_le16(out, 1);
  put_le16(out, bits);
  put_le32(out, 0);  // BI_RGB
  put_le32(out, (color_stride + mask_stride) * h);
  for (int i = 0; i < 4; ++i) put_le32(out, 0);
  if (bits == 1) out.insert(out.end(), {0, 0, 0, 0, 255, 255, 255, 0});  // black, white
  auto opaque = [&](std::uint32_t x, std::uint32_t y) {
    return image.rgba[(y * w + x) * 4 + 3] >= 128;
  };
  for (std::uint32_t row = h; row-- > 0;) {
    Bytes line(color_stride, 0);
    for (std::uint32_t x = 0; x < w; ++x) {
      if (!opaque(x, row)) continue;
      const std::uint8_t* p = &image.rgba[(std::size_t{row} * w + x) * 4];
      if (bits == 1) {
        if (p[0] + p[1] + p[2] >= 3 * 128)
          line[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        continue;
      }
      line[std::size_t{x} * 3] = p[2];
      line[std::size_t{x} * 3 + 1] = p[1];
      line[std::size_t{x} * 3 + 2] = p[0];
    }
    out.insert(out.end(), line.begin(), line.end());
  }
  for (std::uint32_t row = h; row-- > 0;) {
    Bytes line(mask_stride, 0);
    for (std::uint32_t x = 0; x < w; ++x)
      if (!opaque(x, row)) line[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    out.insert(out.end(), line.begin(), line.end());
  }
  return out;
}

int run(int argc, char** argv) {
  const std::string usage =
      "usage: icon-images ico <out.ico> <in.png>... | rgba <out.rgba> <in.png> | "
      "dib-ico|mono-ico|damaged-ico <out.ico> <in.png>";
  if (argc < 4) die(usage);
  const std::string command = argv[1], output = argv[2];
  if (command == "ico") {
    std::vector<IcoImage> images;
    for (int i = 3; i < argc; ++i) {
      Image image = decode(argv[i]);
      images.push_back({image.width, 32, encode_png(image)});
    }
    write_file(output, ico(images));
  } else if (command == "rgba" && argc == 4) {
    write_file(output, decode(argv[3]).rgba);
  } else if ((command == "dib-ico" || command == "mono-ico") && argc == 4) {
    Image image = decode(argv[3]);
    const std::uint16_t bits = command == "dib-ico" ? 24 : 1;
    write_file(output, ico({{image.width, bits, dib(image, bits)}}));
  } else if (command == "damaged-ico" && argc == 4) {
    Image image = decode(argv[3]);
    Bytes png = encode_png(image);
    png.resize(png.size() / 2);
    write_file(output, ico({{image.width, 32, png}}));
  } else {
    die(usage);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "icon-images: " << e.what() << "\n";
    return 1;
  }
}
