// The QR code of a text, by libqrencode: the text's bytes in 8-bit mode, error correction
// level M, drawn one square of pixels per module inside the quiet zone.

#include <qrencode.h>

#include <algorithm>
#include <cstddef>
#include <memory>

#include "poster/poster.h"

namespace ovrindle {
namespace {

// Modules of white around the code, as the standard asks, so a reader finds its edges.
constexpr int kQuietZone = 4;
// The largest picture drawn: far beyond any poster, and a bound on memory for a wrong
// module_px.
constexpr int kMaxSide = 8000;

struct FreeCode {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

QImage QrCodeImage(const std::string& text, int module_px) {
  if (text.empty() || module_px < 1) return {};
  // Version 0: the smallest that holds the bytes. Never case-folded or read as Kanji:
  // the link's bytes exactly.
  std::unique_ptr<QRcode, FreeCode> code(
      QRcode_encodeData(static_cast<int>(text.size()),
                        reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M));
  if (!code) return {};
  const int modules = code->width;
  const int side = (modules + 2 * kQuietZone) * module_px;
  if (side > kMaxSide) return {};
  QImage image(side, side, QImage::Format_Grayscale8);
  image.fill(Qt::white);
  for (int py = 0; py < side; ++py) {
    const int y = py / module_px - kQuietZone;
    if (y < 0 || y >= modules) continue;
    const unsigned char* row = code->data + static_cast<ptrdiff_t>(y) * modules;
    uchar* line = image.scanLine(py);
    for (int x = 0; x < modules; ++x)
      if (row[x] & 1)  // bit 0: a dark module
        std::fill_n(line + (kQuietZone + x) * module_px, module_px, uchar{0});
  }
  return image;
}

}  // namespace ovrindle
