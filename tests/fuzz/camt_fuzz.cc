// CAMT.053 statements: any bytes read without fault, and every entry read
// is a sound one (see statement_checks.h).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "import/camt_reader.h"
#include "statement_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckStatement(talerwerk::import::ReadCamt(input));
  return 0;
}
