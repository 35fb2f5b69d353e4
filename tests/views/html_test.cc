/*
 * Checks the HTML writer: Escape on its own, and Html, which passes markup, escaped text and
 * formatted numbers on to a Sink. Most tests collect the output in a string through StringSink and
 * compare it whole. FailingSink refuses writes after a set number, to show that Html remembers a
 * failure and stops calling the sink.
 */
#include "views/html.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace talerwerk::views {
namespace {

struct EscapeCase {
  std::string_view input;
  std::string_view expected;
};

class EscapeTable : public testing::TestWithParam<EscapeCase> {};

// Escape, Text and Attr must agree on each input, so text and attribute values follow the same
// rules. Text that already holds an entity is escaped again: "&amp;" becomes "&amp;amp;".
TEST_P(EscapeTable, WritesTheEntityOrTheByteUnchanged) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(Escape(c.input), c.expected);

  std::string page;
  StringSink sink(page);
  Html out(sink);
  out.Text(c.input).Attr(c.input);
  EXPECT_EQ(page, std::string(c.expected) + std::string(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeTable,
    testing::Values(EscapeCase{"", ""}, EscapeCase{"plain text 123", "plain text 123"},
                    EscapeCase{"&", "&amp;"}, EscapeCase{"'", "&#39;"}, EscapeCase{"<", "&lt;"},
                    EscapeCase{">", "&gt;"}, EscapeCase{"\"", "&#34;"},
                    EscapeCase{"<script>alert('x')</script>",
                               "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
                    EscapeCase{"a&&b", "a&amp;&amp;b"}, EscapeCase{"&amp;", "&amp;amp;"},
                    EscapeCase{"\" onmouseover=\"x", "&#34; onmouseover=&#34;x"},
                    // Non-ASCII text, other punctuation and control bytes stay as they are.
                    EscapeCase{"Öl & Äpfel für 5 €", "Öl &amp; Äpfel für 5 €"},
                    EscapeCase{"😀/=`\\;#%\t\n", "😀/=`\\;#%\t\n"},
                    EscapeCase{std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
                    EscapeCase{"\xFF<\xC3", "\xFF&lt;\xC3"}));

TEST(Html, MarkupIsWrittenAsGivenAndNumbersInTheirFixedForm) {
  std::string page;
  StringSink sink(page);
  Html out(sink);
  out << "<p class=\"x\">";
  // -0.004 rounds to zero and must lose its minus sign; 0.125 is an exact half and rounds to the
  // even digit.
  out.Money(1234.5).Raw(" ").Money(-0.004).Raw(" ").Money(0.125).Raw(" ").Money(1e7);
  out << " ";
  // The second number is the largest 64-bit unsigned value, which Int could not hold.
  out.Int(-42).Raw(" ").Uint(18446744073709551615ull);
  out << "</p>";
  // Money in the German form of views/money.h (its own tests hold the cases),
  // each figure in a span that keeps the "€" on the figure's line.
#define NOWRAP(m) "<span class=\"whitespace-nowrap\">" m "</span>"
  EXPECT_EQ(page, "<p class=\"x\">" NOWRAP("1.234,50 €") " " NOWRAP("0,00 €") " " NOWRAP(
                      "0,12 €") " " NOWRAP("10.000.000,00 €") " -42 18446744073709551615</p>");
#undef NOWRAP
}

// Accepts `limit` writes, then fails, recording what it got.
class FailingSink final : public Sink {
 public:
  explicit FailingSink(int limit) : limit_(limit) {}
  bool Write(std::string_view bytes) override {
    // Counted before the limit is checked, so a refused write shows up in calls but not in got.
    ++calls;
    // Tests the old value and then lowers it: a limit of 2 accepts two writes and refuses the
    // third and those after it.
    if (limit_-- <= 0) return false;
    got.append(bytes);
    return true;
  }
  std::string got;
  int calls = 0;

 private:
  int limit_;
};

TEST(Html, StopsWritingAfterTheFirstFailure) {
  // The limit of 2 is used up by "<a>" and the escaped "b&amp;", which must reach the sink in a
  // single write. "<c>" is then the third call and the one refused.
  FailingSink sink(2);
  Html out(sink);
  EXPECT_TRUE(out.ok());
  out << "<a>";
  out.Text("b&");
  EXPECT_TRUE(out.ok());
  out << "<c>";
  EXPECT_FALSE(out.ok());
  out.Text("d").Money(1).Int(2) << "<e>";
  EXPECT_FALSE(out.ok());
  EXPECT_EQ(sink.got, "<a>b&amp;");
  EXPECT_EQ(sink.calls, 3);  // nothing is offered to the sink after it failed
}

TEST(Html, LongTextWithManySpecialsEscapesEveryOne) {
  std::string input;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    // Each round adds 7 bytes of input and 25 of output, so 7000 bytes grow to 25000. The "tail"
    // written afterwards shows that a following call carries on right behind them.
    input += "x<&>'\"y";
    expected += "x&lt;&amp;&gt;&#39;&#34;y";
  }
  std::string page;
  StringSink sink(page);
  Html out(sink);
  out.Text(input).Text("tail");
  EXPECT_EQ(page, expected + "tail");
}

}  // namespace
}  // namespace talerwerk::views
