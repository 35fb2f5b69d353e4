// Stored time texts as the database holds them: a text the parser takes,
// written in the stored form and read again, is the same instant with the
// same offset, and the page and JSON forms can always be written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "models/time.h"

using namespace talerwerk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = ParseStoredTime(text);
  if (!parsed) return 0;
  const std::string stored = FormatStored(*parsed);
  const auto again = ParseStoredTime(stored);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *parsed);
  FUZZ_CHECK(again->OffsetSeconds() == parsed->OffsetSeconds());
  FUZZ_CHECK(FormatStored(*again) == stored);
  (void)FormatRfc3339(*parsed);
  (void)FormatDayMonthYear(*parsed);
  (void)FormatIsoDate(*parsed);
  return 0;
}
