// The JSON writer over any text and any double: strings come out as valid
// UTF-8 with no control byte and none of < > &, and a finite number reads
// back to the same double.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "views/json_writer.h"

using namespace talerwerk;

namespace {

// Well-formed UTF-8 by RFC 3629: no overlong forms, no surrogates, at most
// U+10FFFF.
bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80           ? 1
                    : (c >> 5) == 0x6  ? 2
                    : (c >> 4) == 0xE  ? 3
                    : (c >> 3) == 0x1E ? 4
                                       : 0;
    if (n == 0 || i + n > s.size()) return false;
    std::uint32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string json =
      views::JsonWriter().BeginObject().Key(text).String(text).EndObject().Take();
  FUZZ_CHECK(validUtf8(json));
  FUZZ_CHECK(json.front() == '{' && json.back() == '}');
  for (const char c : json) {
    FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
    FUZZ_CHECK(c != '<' && c != '>' && c != '&');
  }

  if (size >= sizeof(double)) {
    double value = 0;
    std::memcpy(&value, data, sizeof value);
    const std::string number = views::JsonWriter().Number(value).Take();
    if (number == "null") {
      FUZZ_CHECK(!std::isfinite(value));
    } else {
      FUZZ_CHECK(std::strtod(number.c_str(), nullptr) == value);
    }
  }
  return 0;
}
