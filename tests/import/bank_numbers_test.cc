// Amounts, dates and encodings as bank exports write them.
#include "import/bank_numbers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "import/text_encoding.h"

namespace talerwerk::import {
namespace {

// With two different marks the last is the decimal mark and the other groups digits by three; a
// mark that repeats alone can only group, so "1.234.567" is over a million. Groups of another
// length make the text unreadable. A euro sign or EUR may follow, another currency may not. 400
// nines exceed the range of a double and give no value instead of infinity.
TEST(ParseBankAmount, GermanAndEnglishForms) {
  const std::vector<std::pair<std::string, std::optional<double>>> cases = {
      {"1.234,56", 1234.56},
      {"-1.234,56", -1234.56},
      {"+12,50", 12.5},
      {"1,234.56", 1234.56},
      {"-12.50", -12.5},
      {"1.234.567", 1234567},
      {"1,234,567.8", 1234567.8},
      {"12.345.678,90", 12345678.9},
      {"1234,56", 1234.56},
      {"0,00", 0},
      {"  -3,80 ", -3.8},
      {"42", 42},
      {"1.234", 1.234},  // a single mark is the decimal mark
      {"", std::nullopt},
      {"-", std::nullopt},
      {",50", std::nullopt},
      {"5,", std::nullopt},
      {"1.23.4", std::nullopt},
      {"12.345.67", std::nullopt},
      {"1,234,56", std::nullopt},
      {"1,23.456,7", std::nullopt},
      {"1.2345,6", std::nullopt},
      {"12,50 EUR", 12.5},
      {"-1.234,56 \u20AC", -1234.56},
      {"\u221212,50\u20AC", -12.5},
      {"EUR", std::nullopt},
      {"12,50 USD", std::nullopt},
      {"\u2212-1", std::nullopt},
      {"1e3", std::nullopt},
      {"--1", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {std::string(400, '9'), std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseBankAmount(text), expected) << text;
}

// Blanks and line ends around the number are allowed, but no sign, no grouping and no exponent; a
// point needs digits on both sides.
TEST(ParseXmlDecimal, PlainDigitsOnly) {
  EXPECT_EQ(ParseXmlDecimal(" 2500.00\n"), 2500.0);
  EXPECT_EQ(ParseXmlDecimal("150"), 150.0);
  for (const char* bad : {"", "12,50", "-1.00", "1.", ".5", "1 000", "1e2"})
    EXPECT_EQ(ParseXmlDecimal(bad), std::nullopt) << bad;
}

// Two-digit years up to 68 belong to 2000 and those from 69 to 1900. Day and month may have one
// digit in the dotted form but not in the ISO form. A blank or a second point before a four-digit
// year is accepted. Days missing from the calendar fail: 29 February exists in 2024 but not in
// 2025.
TEST(ParseBankDate, DottedAndIsoDays) {
  const auto day = [](int y, int m, int d) { return UtcDay(y, m, d); };
  const std::vector<std::pair<std::string, std::optional<Time>>> cases = {
      {"14.03.2025", day(2025, 3, 14)},
      {"1.3.2025", day(2025, 3, 1)},
      {"14.03.25", day(2025, 3, 14)},
      {"14.03. 2025", day(2025, 3, 14)},
      {"14.03..2025", day(2025, 3, 14)},
      {"14.03. 25", std::nullopt},
      {"31.12.68", day(2068, 12, 31)},
      {"01.01.69", day(1969, 1, 1)},
      {"29.02.24", day(2024, 2, 29)},
      {"2025-03-14", day(2025, 3, 14)},
      {" 14.03.2025 ", day(2025, 3, 14)},
      {"29.02.25", std::nullopt},
      {"31.04.2025", std::nullopt},
      {"14.13.2025", std::nullopt},
      {"14.03.225", std::nullopt},
      {"14.03.", std::nullopt},
      {"14.03", std::nullopt},
      {"2025-3-14", std::nullopt},
      {"14/03/2025", std::nullopt},
      {"001.03.2025", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseBankDate(text), expected) << text;
  // Stored as that day at midnight UTC, as the forms store days.
  EXPECT_EQ(FormatStored(*ParseBankDate("14.03.25")), "2025-03-14 00:00:00+00:00");
}

// The offset is not applied. In UTC the day "2025-04-02+02:00" begins on 1 April, yet 2 April is
// kept.
TEST(ParseXmlDay, DateOrDateTimeKeepsTheWrittenDay) {
  EXPECT_EQ(ParseXmlDay("2025-04-02T23:30:00+02:00"), UtcDay(2025, 4, 2));
  EXPECT_EQ(ParseXmlDay("2025-04-02+02:00"), UtcDay(2025, 4, 2));
  EXPECT_EQ(ParseXmlDay("2025-04-02Z"), UtcDay(2025, 4, 2));
  for (const char* bad : {"2025-04-31", "2025-04-02 10:00", "02.04.2025", "2025-04"})
    EXPECT_EQ(ParseXmlDay(bad), std::nullopt) << bad;
}

TEST(TextEncoding, Utf8CheckAndWindows1252) {
  EXPECT_TRUE(IsUtf8("Bäckerei €"));
  // In order: a lead byte without its continuation, two overlong forms, a surrogate, a value above
  // U+10FFFF and a sequence cut short. The first literal is split because "c" is a hexadecimal
  // digit and would become part of the escape.
  for (const char* bad :
       {"B\xE4"
        "ckerei",
        "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"})
    EXPECT_FALSE(IsUtf8(bad)) << bad;
  // Byte 0x81 stands for no character in Windows-1252; it becomes the control character U+0081
  // instead of failing the text.
  EXPECT_EQ(Windows1252ToUtf8("B\xE4"
                              "ckerei M\xFCller \x80 \x84x\x93 \x9F \x81"),
            "Bäckerei Müller € „x“ Ÿ \xC2\x81");
}

}  // namespace
}  // namespace talerwerk::import
