/*
 * Builds a complete BMP file in memory from nothing but a string. The bytes are hashed once, and
 * different parts of that hash choose two colours and the margin around a rounded block. The
 * header goes out first through the little-endian writers, then the pixels row by row. No state is
 * kept between calls, so equal paths give equal bytes.
 */
#include "picture.h"

#include <cstdint>

namespace ovrindle::demo {
namespace {

// Low byte first, the order BMP fields use; bits above the low 16 are dropped.
void Put16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

struct Colour {
  uint8_t r, g, b;
};

// A light and a strong colour from the hash: a soft background and a product-like block.
Colour Hue(uint32_t hash, int lightness) {
  // The hue in degrees: its 60-degree sector picks the case, and x is the ramp within it. For 200,
  // x is 85 and case 3 gives (0, 170, 255).
  const int h = static_cast<int>(hash % 360);
  const int x = (h % 60) * 255 / 60;
  int r = 0, g = 0, b = 0;
  switch (h / 60) {
    case 0:
      r = 255, g = x;
      break;
    case 1:
      r = 255 - x, g = 255;
      break;
    case 2:
      g = 255, b = x;
      break;
    case 3:
      g = 255 - x, b = 255;
      break;
    case 4:
      r = x, b = 255;
      break;
    default:
      r = 255, b = 255 - x;
      break;
  }
  // Moves a channel towards white by lightness percent: at 80, 170 becomes 238 and 0 becomes 204.
  auto mix = [lightness](int c) { return static_cast<uint8_t>(c + (255 - c) * lightness / 100); };
  return {mix(r), mix(g), mix(b)};
}

}  // namespace

std::string PictureFor(std::string_view path) {
  uint32_t hash = 2166136261u;  // FNV-1a
  // The cast keeps bytes above 127 from being sign-extended where char is signed.
  for (char c : path) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  const Colour back = Hue(hash, 80);
  const Colour front = Hue(hash >> 9, 15);
  const int side = kPictureSide;
  // BMP rows are padded to a multiple of four bytes; 160 pixels take 480, so no padding is needed
  // at this size.
  const int row_bytes = (side * 3 + 3) / 4 * 4;
  const uint32_t pixels = static_cast<uint32_t>(row_bytes * side);

  std::string bmp = "BM";
  // The pixels start at byte 54, after a 14-byte file header and the 40-byte info header.
  Put32(bmp, 54 + pixels);
  Put32(bmp, 0);
  Put32(bmp, 54);
  Put32(bmp, 40);  // BITMAPINFOHEADER
  Put32(bmp, static_cast<uint32_t>(side));
  Put32(bmp, static_cast<uint32_t>(side));
  Put16(bmp, 1);
  Put16(bmp, 24);
  Put32(bmp, 0);
  Put32(bmp, pixels);
  Put32(bmp, 2835);
  Put32(bmp, 2835);
  Put32(bmp, 0);
  Put32(bmp, 0);
  // A rounded block in the middle, its size and place from the hash, on the background.
  const int inset = 24 + static_cast<int>((hash >> 20) % 16);
  const int radius = 18;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // Distance past the corner circle's centre line, zero between the two lines, so the radius
      // test below rounds only the corners.
      const int dx = x < inset + radius          ? inset + radius - x
                     : x > side - inset - radius ? x - (side - inset - radius)
                                                 : 0;
      const int dy = y < inset + radius          ? inset + radius - y
                     : y > side - inset - radius ? y - (side - inset - radius)
                                                 : 0;
      const bool inside = x >= inset && x < side - inset && y >= inset && y < side - inset &&
                          dx * dx + dy * dy <= radius * radius;
      const Colour c = inside ? front : back;
      // 24-bit BMP stores blue, green, red.
      bmp += static_cast<char>(c.b);
      bmp += static_cast<char>(c.g);
      bmp += static_cast<char>(c.r);
    }
    bmp.append(static_cast<size_t>(row_bytes - side * 3), '\0');
  }
  return bmp;
}

}  // namespace ovrindle::demo
