#include "handlers/route_filters.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "../database/temp_database.h"
#include "database/records.h"
#include "session/value_codec.h"

namespace talerwerk {
namespace {

class RouteFiltersTest : public db::MigratedDatabase {
 protected:
  session::Store store_{"filter-key"};

  http::Request requestAs(const session::Values& values) {
    auto value = store_.Encode(session::kCookieName, values, std::time(nullptr));
    EXPECT_TRUE(value.has_value());
    http::Request req;
    req.headers.emplace_back("Cookie", "user-session=" + value.value_or(""));
    return req;
  }
};

// The filter answers for the handler when nobody is signed in, and hands it
// the session's user otherwise; the handler never sees a request without one.
TEST_F(RouteFiltersTest, TheGuardRunsInFrontOfTheHandler) {
  const Booking booking(*db, false);
  struct Case {
    http::Auth auth;
    session::Values session;
    int status;
    std::string answer;  // Location, or the body
  };
  const std::vector<Case> cases = {
      {http::Auth::Page, {}, 303, "/login?error=required"},
      {http::Auth::Json, {}, 401, R"({"error":"Nicht angemeldet"})"},
      // Logout leaves a null behind: still nobody.
      {http::Auth::Page, {{"user_id", std::monostate{}}}, 303, "/login?error=required"},
      {http::Auth::Json, {{"user_id", std::string("7")}}, 401, R"({"error":"Nicht angemeldet"})"},
      {http::Auth::Page,
       {{"user_id", uint64_t{7}}, {"user_name", std::string("Ada")}},
       200,
       "7 Ada"},
      {http::Auth::Json, {{"user_id", uint64_t{8}}}, 200, "8 "},
  };
  for (const Case& c : cases) {
    bool ran = false;
    const http::HandlerFn fn =
        Guarded(c.auth, http::Plain, {.store = store_, .booking = booking},
                [&](const http::Request&, const session::SignedIn& user) {
                  ran = true;
                  return http::PlainText(200, std::to_string(user.UserID) + " " + user.UserName);
                });
    const http::Response res = fn(requestAs(c.session));
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(ran, c.status == 200);
    const std::string* location = res.FindHeader("Location");
    EXPECT_EQ(location != nullptr ? *location : res.body, c.answer);
  }
}

// BooksDueRules books before the handler reads: the handler sees the booking.
TEST_F(RouteFiltersTest, BookingRunsBeforeTheHandlerReads) {
  User owner;
  owner.Name = "A";
  owner.Email = "a@x";
  owner.PasswordHash = "h";
  ASSERT_TRUE(db->Write([&](db::WriteTxn& tx) { return db::InsertUser(tx, owner); }));
  RecurrenceRule rule;
  rule.Description = "Miete";
  rule.Amount = 500;
  rule.Type = "expense";
  rule.Interval = "monthly";
  rule.IntervalCount = 1;
  rule.StartDate = Time::Now().AddDate(0, 0, -40);
  rule.IsActive = true;
  ASSERT_TRUE(db->Write([&](db::WriteTxn& tx) { return db::InsertOwned(tx, owner.ID, rule); }));
  for (const bool enabled : {false, true}) {
    const Booking booking(*db, enabled);
    std::string seen;
    const http::HandlerFn fn =
        Guarded(http::Auth::Page, http::BooksDueRules, {.store = store_, .booking = booking},
                [&](const http::Request&, const session::SignedIn&) {
                  seen = db::QueryText(*db, "SELECT COUNT(*) > 0 FROM transactions");
                  return http::PlainText(200, "");
                });
    fn(requestAs({{"user_id", owner.ID}}));
    EXPECT_EQ(seen, enabled ? "1" : "0") << enabled;
  }
}

}  // namespace
}  // namespace talerwerk
