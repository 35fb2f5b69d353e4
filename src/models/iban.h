#pragma once
// International bank account numbers (ISO 13616): the check a form runs
// before one is stored, and the grouped form the pages show.

#include <optional>
#include <string>
#include <string_view>

namespace talerwerk {

// The IBAN without its blanks (spaces, tabs, U+00A0, U+202F) and in capitals,
// when it passes the check: two letters of a country, two check digits,
// 11 to 30 letters or digits, and the whole taken mod 97 is 1. Nothing else.
std::optional<std::string> CheckedIban(std::string_view text);

// "DE89 3704 0044 0532 0130 00": groups of four from the front, spaces
// already in `iban` ignored.
std::string GroupedIban(std::string_view iban);

}  // namespace talerwerk
