/*
 * Encodes a text with libqrencode and writes it as a single SVG element. The whole path is
 * collected in a string first, since the view box and the path go out as attributes of that
 * element.
 */
#include "views/qr_code.h"

#include <qrencode.h>

#include <memory>
#include <string>

#include <fmt/format.h>

namespace talerwerk::views {

bool QrCodeSvg(Html& out, std::string_view text, std::string_view label) {
  const std::string data(text);
  // Version 0 lets the library pick the smallest symbol that fits; the unique_ptr frees it on
  // every return.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(
      QRcode_encodeData(static_cast<int>(data.size()),
                        reinterpret_cast<const unsigned char*>(data.data()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  if (!qr) return false;
  constexpr int kQuiet = 4;
  const int width = qr->width;
  // One "M x y h1 v1 h-1 z" square per dark module (bit 0 of each byte).
  std::string path;
  // Modules are stored row by row. The top left one becomes "M4 4h1v1h-1z", and a symbol 21
  // modules wide gets a view box of 29.
  for (int y = 0; y < width; ++y) {
    for (int x = 0; x < width; ++x) {
      if ((qr->data[y * width + x] & 1) != 0) {
        fmt::format_to(std::back_inserter(path), "M{} {}h1v1h-1z", x + kQuiet, y + kQuiet);
      }
    }
  }
  const std::string size = fmt::format("{}", width + 2 * kQuiet);
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" id=\"totp-qr\" role=\"img\" "
         "width=\"192\" height=\"192\" class=\"bg-white\" shape-rendering=\"crispEdges\" "
         "viewBox=\"0 0 ";
  out.Attr(size);
  out << " ";
  out.Attr(size);
  out << "\" aria-label=\"";
  out.Attr(label);
  out << "\"><rect width=\"100%\" height=\"100%\" fill=\"#fff\"/><path fill=\"#000\" d=\"";
  out.Attr(path);
  out << "\"/></svg>\n";
  return true;
}

}  // namespace talerwerk::views
