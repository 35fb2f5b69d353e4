#pragma once
// The stored records that sort and plan spending: a categorisation rule (a
// text the description contains, optionally for one account only) and a
// category's monthly budget. Each lives in a table of its own.

#include <cstdint>
#include <optional>
#include <string>

#include "models/time.h"

namespace talerwerk {

struct CategoryRule {
  uint64_t ID = 0;
  uint64_t UserID = 0;
  uint64_t CategoryID = 0;
  std::optional<uint64_t> BankAccountID{};
  std::string Pattern{};  // trimmed, 1 to 100 bytes
  Time CreatedAt{};
  Time UpdatedAt{};
};

struct Budget {
  uint64_t ID = 0;
  uint64_t UserID = 0;
  uint64_t CategoryID = 0;
  double Amount = 0;  // per calendar month, 0 or more
  Time CreatedAt{};
  Time UpdatedAt{};
};

}  // namespace talerwerk
