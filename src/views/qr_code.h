#pragma once
// A QR code drawn as inline SVG, so the page needs no image request and no
// script: libqrencode makes the modules, one path draws the dark ones.

#include <string_view>

#include "views/html.h"

namespace talerwerk::views {

// The code of `text` (8-bit mode, error correction level M) with its
// four-module quiet zone, `label` as its accessible name. False, writing
// nothing, when the text does not fit a QR code.
bool QrCodeSvg(Html& out, std::string_view text, std::string_view label);

}  // namespace talerwerk::views
