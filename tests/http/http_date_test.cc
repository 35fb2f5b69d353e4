/*
 * Checks that FormatHttpDate and ParseHttpDate convert between seconds since 1970 and the
 * fixed-length GMT form, and that other spellings parse to nullopt.
 */
#include "http/http_date.h"

#include <gtest/gtest.h>

namespace talerwerk::http {
namespace {

TEST(HttpDate, KnownAnswers) {
  EXPECT_EQ(FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(FormatHttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(ParseHttpDate("Thu, 29 Feb 2024 23:59:59 GMT"), 1709251199);
}

TEST(HttpDate, RoundTripsAndRejectsOtherForms) {
  // 951782400 is midnight on 29 February 2000; 4102444799 is the last second of 2099, past the
  // signed 32-bit range.
  for (const std::time_t t : {std::time_t{1}, std::time_t{951782400}, std::time_t{4102444799}}) {
    EXPECT_EQ(ParseHttpDate(FormatHttpDate(t)), t) << t;
  }
  // Several of these have the valid form's 29 characters, so length alone does not give them away.
  for (const char* bad : {"", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
                          "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 06 Foo 1994 08:49:37 GMT",
                          "Sun, 6 Nov 1994 08:49:37 GMT ", "Sun, 06 Nov 1994 24:00:00 GMT",
                          "Sun, +6 Nov 1994 08:49:37 GMT"}) {
    EXPECT_EQ(ParseHttpDate(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace talerwerk::http
