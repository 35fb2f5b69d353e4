// MT940 statements: any bytes (UTF-8 or not) read without fault, and every
// entry read is a sound one (see statement_checks.h), its text UTF-8 even
// when the file was Windows-1252.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "import/mt940_reader.h"
#include "statement_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckStatement(talerwerk::import::ReadMt940(input));
  return 0;
}
