// The CSV export's fields and the report's share form.
#include "views/data_export.h"

#include <gtest/gtest.h>

#include "views/reports_page.h"

namespace talerwerk::views {
namespace {

// Fields are separated by semicolons, so a semicolon, a double quote or a line break forces
// quoting, and quotes inside are doubled. A comma or an apostrophe does not.
TEST(Csv, FieldsQuotedOnlyWhenNeeded) {
  EXPECT_EQ(CsvField("Brot"), "Brot");
  EXPECT_EQ(CsvField(""), "");
  EXPECT_EQ(CsvField("a;b"), "\"a;b\"");
  EXPECT_EQ(CsvField("sagt \"hi\""), "\"sagt \"\"hi\"\"\"");
  EXPECT_EQ(CsvField("a\nb"), "\"a\nb\"");
  EXPECT_EQ(CsvField("a\rb"), "\"a\rb\"");
  EXPECT_EQ(CsvField("a,b 'c'"), "a,b 'c'");
}

// Income keeps its sign and any other type is negated, so an expense of -20 becomes "20,00". The
// sign is dropped when the rounded amount is zero: an expense of 0.001 gives "0,00", not "-0,00".
// 0.125 is an exact half in binary and rounds to the even digit, 0,12.
TEST(Csv, AmountBySignRuleWithDecimalComma) {
  struct Case {
    const char* type;
    double amount;
    const char* shown;
  } cases[] = {
      {"income", 1234.5, "1234,50"}, {"income", -5, "-5,00"},   {"expense", 12.5, "-12,50"},
      {"expense", -20, "20,00"},     {"transfer", 3, "-3,00"},  {"expense", 0, "0,00"},
      {"expense", 0.001, "0,00"},    {"income", 0.125, "0,12"},
  };
  for (const Case& c : cases) {
    Transaction t;
    t.Type = c.type;
    t.Amount = c.amount;
    EXPECT_EQ(CsvAmount(t), c.shown) << c.type << " " << c.amount;
  }
}

// The argument is already a percentage, not a fraction: 75 means 75,0 %.
TEST(Reports, ShareWithOneDecimalAndComma) {
  EXPECT_EQ(FormatShare(75), "75,0 %");
  EXPECT_EQ(FormatShare(100.0 / 3), "33,3 %");
  EXPECT_EQ(FormatShare(0), "0,0 %");
}

}  // namespace
}  // namespace talerwerk::views
