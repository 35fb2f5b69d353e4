/*
 * Pins the text that the JSON helpers produce, byte by byte. The number and string appenders are
 * called through two small wrappers and compared with tables of input and expected text, and
 * random doubles are read back with strtod to show that no digits are lost. The later tests chain
 * calls on JsonWriter, which sets commas and nesting itself, and read the result through str() or
 * Take(). One of them runs two writers side by side, one adding to a shared string and one with
 * its own, and demands equal bytes.
 */
#include "views/json_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace talerwerk::views {
namespace {

// Hands the appender an empty string, so the result is the text of this one number and can be
// compared whole.
std::string Num(double v) {
  std::string out;
  AppendJsonNumber(out, v);
  return out;
}

std::string Str(std::string_view s) {
  std::string out;
  AppendJsonString(out, s);
  return out;
}

TEST(JsonNumber, ShortestRoundTripWithExponentOnlyAtTheEdges) {
  struct Case {
    double value;
    const char* text;
  };
  // Plain notation covers magnitudes from 1e-6 to just below 1e21: 0.0000012 and 1e20 are written
  // out, while 9.99e-7 and 1e21 take an exponent, with a plus sign when it is positive. The digits
  // are the fewest that still identify the double, so 0.1 stays short and 0.1 + 0.2 needs
  // seventeen. JSON has no NaN or infinity, hence null.
  const Case cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-1, "-1"},
      {12.5, "12.5"},
      {1234.56, "1234.56"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {100, "100"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {-1.5e21, "-1.5e+21"},
      {1e100, "1e+100"},
      {0.000001, "0.000001"},
      {0.0000012, "0.0000012"},
      {9.99e-7, "9.99e-7"},
      {1e-7, "1e-7"},
      {1.5e-8, "1.5e-8"},
      {-2.5e-10, "-2.5e-10"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(Num(c.value), c.text) << c.text;
}

TEST(JsonNumber, EveryFiniteDoubleReadsBackExactly) {
  std::mt19937_64 bits(20250314);
  for (int i = 0; i < 100'000; ++i) {
    // Random bits read as a double spread over the whole exponent range, which a uniform range of
    // values would not. NaN and infinity are skipped because they become null and cannot be read
    // back. The comparison below treats 0 and -0 as equal, so the sign of zero rests on the table
    // above.
    const double v = std::bit_cast<double>(bits());
    if (!std::isfinite(v)) continue;
    const std::string text = Num(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
  }
}

TEST(JsonString, EscapesForHtmlAndControlCharacters) {
  struct Case {
    std::string_view in;
    const char* out;
  };
  // The slash, the apostrophe and DEL (0x7f) pass through unchanged, as does U+2027, the neighbour
  // of the two escaped line separators. The control character row gives its length of 4
  // explicitly, because a view built from the pointer alone would end at the leading NUL.
  const Case cases[] = {
      {"", R"("")"},
      {"Müller 💰", "\"Müller 💰\""},
      {"<script>&</script>", R"("\u003cscript\u003e\u0026\u003c/script\u003e")"},
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string_view("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"\u2028\u2029\u2027", "\"\\u2028\\u2029\u2027\""},
      {"'", R"("'")"},
  };
  for (const Case& c : cases) EXPECT_EQ(Str(c.in), c.out) << c.out;
}

TEST(JsonString, EveryIllFormedByteBecomesOneReplacement) {
  struct Case {
    std::string_view in;
    const char* out;
  };
  // The count goes by bytes, not by broken sequences: the cut "\xe2\x82" gives two replacements,
  // and a good character before a cut one survives. A valid byte after a bad one is kept, as the
  // "(" shows. The first literal is split because "\xffb" would be read as a single hex escape.
  const Case cases[] = {
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"\x80", R"("\ufffd")"},
      {"\xc3", R"("\ufffd")"},                                // cut off at the end
      {"\xc3(", R"("\ufffd(")"},                              // bad continuation
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong "/"
      {"\xe0\x80\xaf", R"("\ufffd\ufffd\ufffd")"},            // overlong, three bytes
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate U+D800
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\xe2\x82", R"("\ufffd\ufffd")"},
      {"\xe2\x82\xac", "\"€\""},
      {"\xf0\x9f\x92\xb0\xf0\x9f", "\"💰\\ufffd\\ufffd\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Str(c.in), c.out) << c.out;
}

TEST(JsonWriter, NestingCommasAndValueKinds) {
  JsonWriter w;
  // The smallest int64 is written as a subtraction because its positive digits do not fit the
  // signed type before the minus applies. An offset of zero comes out as Z, any other as written,
  // and a default Time as the first day of year 1.
  w.BeginObject()
      .Key("user_name")
      .String("A<B")
      .Key("ids")
      .BeginArray()
      .Uint(18446744073709551615u)
      .Int(-9223372036854775807 - 1)
      .Int(0)
      .EndArray()
      .Key("empty")
      .BeginArray()
      .EndArray()
      .Key("none")
      .BeginObject()
      .EndObject()
      .Key("rows")
      .BeginArray()
      .BeginObject()
      .Key("a")
      .Number(1.5)
      .Key("b")
      .Null()
      .EndObject()
      .BeginObject()
      .Key("c")
      .Bool(true)
      .Key("d")
      .Bool(false)
      .EndObject()
      .EndArray()
      .Key("stats")
      .Null()
      .Key("date")
      .TimeValue(*ParseStoredTime("2025-03-14 00:00:00+00:00"))
      .Key("start")
      .TimeValue(*ParseStoredTime("2025-03-10 00:00:00+01:00"))
      .Key("zero")
      .TimeValue(Time())
      .EndObject();
  EXPECT_EQ(w.str(),
            R"({"user_name":"A\u003cB","ids":[18446744073709551615,-9223372036854775808,0],)"
            R"("empty":[],"none":{},"rows":[{"a":1.5,"b":null},{"c":true,"d":false}],)"
            R"("stats":null,"date":"2025-03-14T00:00:00Z","start":"2025-03-10T00:00:00+01:00",)"
            R"("zero":"0001-01-01T00:00:00Z"})");
}

// The exports write each record onto the end of the piece being filled: the
// bytes must be those of a writer of its own, across every growth of the
// piece (short keys and texts are appended in one step each).
TEST(JsonWriter, OntoAnExistingTextAsOnItsOwn) {
  // The text has 0 to 39 characters, so keys and values of many lengths, the empty one included,
  // meet each fill level of the string. For i = 45 it is "ttttt" and x is 5.625. The quote in the
  // key and the "<" force escaping as well.
  const auto record = [](JsonWriter& w, int i) {
    const std::string text(static_cast<size_t>(i % 40), static_cast<char>('a' + i % 26));
    w.BeginObject()
        .Key(text)
        .String(text)
        .Key("k\"ey")
        .String("<" + text)
        .Key("n")
        .Raw(R"({"id":0})")
        .Key("t")
        .TimeValue(Time::FromUnix(i, i * 1000, 3600))
        .Key("x")
        .Number(i / 8.0)
        .EndObject();
  };
  // The records follow each other without commas, since each writer starts at its own top level
  // whatever the string already holds. The comparison runs while the writer still exists, so its
  // bytes must already be in the string by then.
  std::string piece = "[";
  std::string expected = "[";
  for (int i = 0; i < 500; ++i) {
    JsonWriter onto(piece);
    record(onto, i);
    JsonWriter own;
    record(own, i);
    expected += own.Take();
    ASSERT_EQ(piece, expected) << i;
  }
  // Raw text counts as one value, so the writer sets the comma between two of them.
  JsonWriter raw;
  raw.BeginArray().Raw("1").Raw(R"("a")").EndArray();
  EXPECT_EQ(raw.Take(), R"([1,"a"])");
}

TEST(JsonWriter, TopLevelArrayAndTake) {
  JsonWriter w;
  w.BeginArray().String("x").Number(std::nan("")).BeginArray().EndArray().EndArray();
  EXPECT_EQ(w.Take(), R"(["x",null,[]])");
}

}  // namespace
}  // namespace talerwerk::views
