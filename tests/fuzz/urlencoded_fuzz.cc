// Query strings and URL-encoded form bodies, and the path escaping that the
// router's redirects write into Location.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "http/urlencoded.h"

using namespace talerwerk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const http::Fields fields = http::ParseUrlEncoded(input);
  std::size_t pieces = 1;
  for (const char c : input) pieces += c == '&' ? 1 : 0;
  FUZZ_CHECK(fields.Entries().size() <= pieces);

  (void)http::PercentDecode(input, true);
  const std::string path = http::PercentDecodePath(input);
  FUZZ_CHECK(path.size() <= input.size());

  // Any decoded path survives the trip into a header and back, and the
  // header text holds nothing that could end or split the header line.
  const std::string encoded = http::PercentEncodePath(input);
  for (const char c : encoded) {
    FUZZ_CHECK(c > 0x20 && c < 0x7f);
  }
  FUZZ_CHECK(http::PercentDecodePath(encoded) == input);
  const auto decoded = http::PercentDecode(encoded, false);
  FUZZ_CHECK(decoded && *decoded == input);
  return 0;
}
