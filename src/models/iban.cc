// Written by hand: the mod-97 check is a few lines over the digits, and no
// packaged library carries it.
#include "models/iban.h"

namespace talerwerk {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isUpper(char c) {
  return c >= 'A' && c <= 'Z';
}

}  // namespace

std::optional<std::string> CheckedIban(std::string_view text) {
  std::string iban;
  for (size_t i = 0; i < text.size();) {
    bool blank = false;
    for (std::string_view b : {" ", "\t", "\u00A0", "\u202F"}) {
      if (text.substr(i).starts_with(b)) {
        i += b.size();
        blank = true;
        break;
      }
    }
    if (blank) continue;
    const char c = text[i++];
    iban += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // The longest IBAN of any country has 34 characters, the shortest 15.
  if (iban.size() < 15 || iban.size() > 34) return std::nullopt;
  if (!isUpper(iban[0]) || !isUpper(iban[1]) || !isDigit(iban[2]) || !isDigit(iban[3])) {
    return std::nullopt;
  }
  // The four leading characters move to the end; letters count as 10..35.
  int remainder = 0;
  auto feed = [&remainder](int value) {
    remainder = (value >= 10 ? remainder * 100 : remainder * 10) + value;
    remainder %= 97;
  };
  for (size_t k = 0; k < iban.size(); ++k) {
    const char c = iban[(k + 4) % iban.size()];
    if (isDigit(c)) {
      feed(c - '0');
    } else if (isUpper(c)) {
      feed(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  if (remainder != 1) return std::nullopt;
  return iban;
}

std::string GroupedIban(std::string_view iban) {
  std::string out;
  size_t written = 0;
  for (const char c : iban) {
    // Rows stored before the check may hold their own spaces.
    if (c == ' ') continue;
    if (written > 0 && written % 4 == 0) out += ' ';
    out += c;
    ++written;
  }
  return out;
}

}  // namespace talerwerk
