// The amounts, days and ids that the form handlers read from form fields and
// path parameters: every parser gets the same text, and each answer is held
// against the grammar written out independently here.

// GCC 12 warns falsely inside std::regex when AddressSanitizer is on.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "fuzz_check.h"
#include "handlers/form_values.h"
#include "models/amount.h"
#include "models/time.h"

using namespace talerwerk;

namespace {

bool matches(std::string_view text, const std::regex& grammar) {
  return std::regex_match(text.begin(), text.end(), grammar);
}

// Blanks, a sign, the number (captured), blanks, a euro sign, blanks.
const std::regex kAmount(
    "(?: |\t|\xC2\xA0|\xE2\x80\xAF)*(\\+|-|\xE2\x88\x92)?"
    "((?:[0-9]+|[1-9][0-9]{0,2}(?:\\.[0-9]{3})+)(?:,[0-9]{1,2})?|[0-9]+\\.[0-9]{1,2})"
    "(?: |\t|\xC2\xA0|\xE2\x80\xAF)*(?:\xE2\x82\xAC)?(?: |\t|\xC2\xA0|\xE2\x80\xAF)*");
const std::regex kEnglishDecimal(R"([0-9]+\.[0-9]{1,2})");
const std::regex kDay(R"([0-9]{4}-[0-9]{2}-[0-9]{2})");
const std::regex kDigits(R"([0-9]+)");
const std::regex kSigned(R"([+-]?[0-9]+)");

// The cents an amount text stands for by the grammar, when within the limit.
std::optional<int64_t> amountCents(std::string_view text) {
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(text.begin(), text.end(), m, kAmount)) return std::nullopt;
  const std::string number = m[2].str();
  std::string euros, decimals;
  if (std::regex_match(number, kEnglishDecimal)) {
    euros = number.substr(0, number.find('.'));
    decimals = number.substr(number.find('.') + 1);
  } else {
    const size_t comma = number.find(',');
    euros = number.substr(0, comma);
    std::erase(euros, '.');
    if (comma != std::string::npos) decimals = number.substr(comma + 1);
  }
  euros.erase(0, std::min(euros.find_first_not_of('0'), euros.size() - 1));
  if (euros.size() > 10) return std::nullopt;
  decimals.resize(2, '0');
  const int64_t cents = std::stoll(euros) * 100 + std::stoll(decimals);
  if (cents > kMaxAmountCents) return std::nullopt;
  return m[1].length() > 0 && m[1].str() != "+" ? -cents : cents;
}

int field(std::string_view text, std::size_t from, std::size_t count) {
  int value = 0;
  std::from_chars(text.data() + from, text.data() + from + count, value);
  return value;
}

// The canonical decimal form of a signed number text: no "+", no leading zeros.
std::string canonicalInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  while (text.size() > 1 && text[0] == '0') text.remove_prefix(1);
  if (text == "0") return "0";
  return (negative ? "-" : "") + std::string(text);
}

// Whether the canonical decimal `text` (as above) lies in [min, max]: by
// length first, then by text, so no conversion can wrap.
bool inRange(const std::string& text, int64_t min, uint64_t max) {
  const bool negative = text.starts_with('-');
  const std::string magnitude = negative ? text.substr(1) : text;
  const std::string limit =
      negative ? fmt::format("{}", static_cast<uint64_t>(-(min + 1)) + 1) : fmt::format("{}", max);
  if (magnitude.size() != limit.size()) return magnitude.size() < limit.size();
  return magnitude <= limit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const auto cents = ReadAmountCents(input);
  FUZZ_CHECK(cents == amountCents(input));
  const auto euros = ReadAmount(input);
  FUZZ_CHECK(euros.has_value() == cents.has_value());
  if (euros) FUZZ_CHECK(*euros == static_cast<double>(*cents) / 100.0);

  // A day exists in the calendar and reads back as the very text it came
  // from, at midnight UTC.
  const auto day = forms::ParseDay(input);
  const bool calendar_day =
      matches(input, kDay) &&
      std::chrono::year_month_day(std::chrono::year(field(input, 0, 4)),
                                  std::chrono::month(static_cast<unsigned>(field(input, 5, 2))),
                                  std::chrono::day(static_cast<unsigned>(field(input, 8, 2))))
          .ok();
  FUZZ_CHECK(day.has_value() == calendar_day);
  if (day) {
    FUZZ_CHECK(FormatIsoDate(*day) == input);
    FUZZ_CHECK(day->OffsetSeconds() == 0 && day->UnixSeconds() % 86400 == 0);
  }

  const auto path_id = forms::ParsePathId(input);
  const bool id_text = matches(input, kDigits) && inRange(canonicalInteger(input), 0, 4294967295);
  FUZZ_CHECK(path_id.has_value() == id_text);
  if (path_id) FUZZ_CHECK(fmt::format("{}", *path_id) == canonicalInteger(input));
  // A reference is a path id other than the text "0".
  const auto reference = forms::ParseReferenceId(input);
  FUZZ_CHECK(reference == (input == "0" ? std::nullopt : path_id));

  const auto small = forms::ParseSmallInt(input);
  const bool small_text =
      matches(input, kSigned) && inRange(canonicalInteger(input), INT64_MIN, INT64_MAX);
  FUZZ_CHECK(small.has_value() == small_text);
  if (small) FUZZ_CHECK(fmt::format("{}", *small) == canonicalInteger(input));
  return 0;
}
