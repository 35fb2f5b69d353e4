#include "handlers/route_filters.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "../database/temp_database.h"
#include "database/change_counters.h"
#include "database/records.h"
#include "session/session_records.h"
#include "session/value_codec.h"

namespace talerwerk {
namespace {

class RouteFiltersTest : public db::MigratedDatabase {
 protected:
  void SetUp() override {
    db::MigratedDatabase::SetUp();
    store_.emplace("filter-key", std::make_shared<session::SessionRecords>(*db));
  }

  // A cookie with these values; one naming a user as an unsigned integer
  // also carries the id of a session record of that user.
  http::Request requestAs(session::Values values) {
    const auto it = values.find("user_id");
    if (it != values.end() && std::holds_alternative<uint64_t>(it->second)) {
      values["session_id"] =
          store_->Records()->Begin(std::get<uint64_t>(it->second), http::Request{}).value_or("");
    }
    auto value = store_->Encode(session::kCookieName, values, std::time(nullptr));
    EXPECT_TRUE(value.has_value());
    http::Request req;
    req.method = "GET";
    req.headers.emplace_back("Cookie", "user-session=" + value.value_or(""));
    return req;
  }

  // The user's change counter, as every process reads it.
  uint64_t counterOf(uint64_t user_id) {
    return db
        ->Read(
            [&](db::ReadTxn& tx) { return db::ReadCounter(tx, db::UserChangesCounter(user_id)); })
        .value_or(0);
  }

  std::optional<session::Store> store_;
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
        Guarded(c.auth, http::Plain, {.store = *store_, .booking = booking},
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
        Guarded(http::Auth::Page, http::BooksDueRules, {.store = *store_, .booking = booking},
                [&](const http::Request&, const session::SignedIn&) {
                  seen = db::QueryText(*db, "SELECT COUNT(*) > 0 FROM transactions");
                  return http::PlainText(200, "");
                });
    const uint64_t before = counterOf(owner.ID);
    fn(requestAs({{"user_id", owner.ID}}));
    EXPECT_EQ(seen, enabled ? "1" : "0") << enabled;
    // Booked rows are a change of the user; nothing booked is none.
    EXPECT_EQ(counterOf(owner.ID) != before, enabled) << enabled;
  }
}

// Every write of a route of another method than GET and HEAD moves the
// signed-in user's change counter in its own transaction, so no process can
// read the change without the counter; a write that fails moves nothing, and
// other users' counters stay.
TEST_F(RouteFiltersTest, TheUsersWritesMoveItsChangeCounter) {
  const Booking booking(*db, false);
  for (const std::string method : {"GET", "HEAD", "POST", "DELETE"}) {
    const uint64_t before = counterOf(7), other = counterOf(8);
    uint64_t after_write = 0, after_failure = 0;
    const http::HandlerFn fn =
        Guarded(http::Auth::Json, http::Plain, {.store = *store_, .booking = booking},
                [&](const http::Request&, const session::SignedIn&) {
                  EXPECT_TRUE(db::ExecOnce(*db, "UPDATE users SET name = 'x' WHERE id = 7"));
                  after_write = counterOf(7);
                  EXPECT_FALSE(db::ExecOnce(*db, "UPDATE no_such_table SET x = 1"));
                  after_failure = counterOf(7);
                  return http::PlainText(200, "");
                });
    http::Request req = requestAs({{"user_id", uint64_t{7}}});
    req.method = method;
    fn(req);
    const bool writes_rows = method == "POST" || method == "DELETE";
    EXPECT_EQ(after_write, before + (writes_rows ? 1 : 0)) << method;
    EXPECT_EQ(after_failure, after_write) << method;
    EXPECT_EQ(counterOf(8), other) << method;
  }
}

}  // namespace
}  // namespace talerwerk
