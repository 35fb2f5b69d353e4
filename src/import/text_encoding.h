#pragma once
// The two encodings German bank exports come in. Hand-written: iconv would
// do the conversion, but its answer for the five bytes Windows-1252 leaves
// open differs between C libraries, and the check for UTF-8 is a few lines.

#include <string>
#include <string_view>

namespace talerwerk::import {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view bytes);

// Windows-1252 text as UTF-8. The five unassigned bytes (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) become the C1 controls of the same number, as browsers do.
std::string Windows1252ToUtf8(std::string_view bytes);

}  // namespace talerwerk::import
