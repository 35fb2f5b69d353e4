/*
 * Drives Guard with signed cookies and session records in a temporary database, and checks who is
 * let in and how a refusal looks. The fixture's store and the tests share one SessionRecords, so a
 * record that a test begins, ages or ends is the one Guard looks up. The cookie carries the user
 * id and a token, while the table is searched by the token's SHA-256 in hex. Guard takes no time
 * argument, so tests age a record by writing last_used_at relative to the current time.
 */
#include "session/guard.h"

#include "session/value_codec.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>

#include "../database/temp_database.h"
#include "database/sessions.h"
#include "session/tokens.h"

namespace talerwerk::session {
namespace {

class GuardTest : public db::MigratedDatabase {
 protected:
  void SetUp() override {
    // The base class comes first: the next line dereferences db.
    db::MigratedDatabase::SetUp();
    records_ = std::make_shared<SessionRecords>(*db);
    store_ = std::make_unique<Store>("guard-key", records_);
  }

  // A cookie with these values; `session_of` set: the random id of a new
  // session record of that user joins them.
  http::Request RequestWith(Values values, std::optional<uint64_t> session_of = std::nullopt) {
    // The record's user and the cookie's user_id are set separately, so a test can make them
    // disagree, as with cookie user 42 and record user 7.
    if (session_of) {
      auto token = records_->Begin(*session_of, http::Request{});
      // EXPECT and value_or instead of ASSERT, because gtest's ASSERT macros return without a
      // value and cannot stand in a function that returns one.
      EXPECT_TRUE(token.has_value());
      values["session_id"] = token.value_or("");
    }
    auto value = store_->Encode(kCookieName, values, std::time(nullptr));
    EXPECT_TRUE(value.has_value());
    http::Request req;
    // The name is written out here but signed as kCookieName above. The signature covers the name,
    // so the two must be the same text or every request built here is refused.
    req.headers.emplace_back("Cookie", "user-session=" + value.value_or(""));
    return req;
  }
  // Reads the token back out of the signed cookie, so a test can end or age the very record that
  // RequestWith began.
  static std::string TokenOf(const http::Request& req, const Store& store) {
    return std::string(SessionToken(store.Get(req)));
  }

  std::shared_ptr<SessionRecords> records_;
  std::unique_ptr<Store> store_;

  // A failed ASSERT leaves just this helper and not the calling test, which goes on with its next
  // check.
  static void ExpectRedirect(const std::expected<SignedIn, http::Response>& result) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().status, 303);
    const std::string* location = result.error().FindHeader("Location");
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(*location, "/login?error=required");
  }

  static void ExpectJson401(const std::expected<SignedIn, http::Response>& result) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().status, 401);
    const std::string* type = result.error().FindHeader("Content-Type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(*type, "application/json; charset=utf-8");
    EXPECT_EQ(result.error().body, R"({"error":"Nicht angemeldet"})");
  }
};

TEST_F(GuardTest, SignedInGivesTheUserId) {
  const http::Request req =
      RequestWith({{"user_id", uint64_t{42}}, {"user_name", std::string("Anna")}}, 42);
  const auto signed_in = Guard(*store_, req, GuardForm::Redirect);
  ASSERT_TRUE(signed_in);
  EXPECT_EQ(signed_in->UserID, 42u);
  EXPECT_EQ(signed_in->UserName, "Anna");
  EXPECT_EQ(std::to_string(signed_in->SessionID),
            QueryText(*db, "SELECT id FROM sessions WHERE user_id = 42"));
  // The form shapes refusals alone: the same request is let in under Json as well.
  EXPECT_EQ(Guard(*store_, req, GuardForm::Json)->UserID, 42u);
  EXPECT_EQ(SessionUserName(*store_, req), "Anna");
}

// The cookie alone no longer signs in: its record must exist, name the
// cookie's user and have been used within 30 days.
TEST_F(GuardTest, SignedInOnlyWhileTheRecordNamesTheUser) {
  // Three cookies with a good signature and user 42, but no matching record: the first has no
  // token, the second the token of user 7's record, the third a token that was never issued.
  ExpectRedirect(Guard(*store_, RequestWith({{"user_id", uint64_t{42}}}), GuardForm::Redirect));
  ExpectRedirect(Guard(*store_, RequestWith({{"user_id", uint64_t{42}}}, 7), GuardForm::Redirect));
  ExpectRedirect(Guard(*store_,
                       RequestWith({{"user_id", uint64_t{42}}, {"session_id", std::string("x")}}),
                       GuardForm::Redirect));

  const http::Request ended = RequestWith({{"user_id", uint64_t{42}}}, 42);
  records_->End(TokenOf(ended, *store_));
  ExpectRedirect(Guard(*store_, ended, GuardForm::Redirect));

  const http::Request unused = RequestWith({{"user_id", uint64_t{42}}}, 42);
  // Puts the last use five seconds past the limit. Time passing during the test makes the record
  // older still, so the outcome does not depend on speed.
  MustExec(*db, "UPDATE sessions SET last_used_at = ? WHERE token_hash = ?",
           {Time::FromUnix(std::time(nullptr) - kSessionUnusedLimit - 5),
            Sha256Hex(TokenOf(unused, *store_))});
  ExpectRedirect(Guard(*store_, unused, GuardForm::Redirect));
  // User 42 had two records here. End removed one, and zero rows mean that the refused unused one
  // is gone too.
  EXPECT_EQ(QueryText(*db, "SELECT count(*) FROM sessions WHERE user_id = 42"), "0");
}

// The last use is written when the stored one is a minute old, not on every request.
TEST_F(GuardTest, LastUseWrittenAtMostOnceAMinute) {
  const int64_t now = std::time(nullptr);
  const std::string token = *records_->Begin(3, http::Request{});
  // Reads the row from the database instead of asking records_, so it shows what was really
  // written.
  const auto stored = [&] {
    return db->Read([&](db::ReadTxn& tx) { return db::FindSessionByToken(tx, Sha256Hex(token)); })
        ->LastUsedUnix;
  };
  // An age of 30 seconds is under a minute, so Check accepts the token and leaves now - 30 in
  // place. With 61 seconds below, the same call moves the stored time to now.
  MustExec(*db, "UPDATE sessions SET last_used_at = ?", {Time::FromUnix(now - 30)});
  ASSERT_TRUE(records_->Check(3, token, now));
  EXPECT_EQ(stored(), now - 30);
  MustExec(*db, "UPDATE sessions SET last_used_at = ?", {Time::FromUnix(now - 61)});
  ASSERT_TRUE(records_->Check(3, token, now));
  EXPECT_EQ(stored(), now);
}

// The lookups kept in memory end the moment a record goes, whichever
// process deletes it: here a second connection to the same file, as another
// server process or the operator's commands have. A record that stays keeps
// signing in across the other's unrelated writes.
TEST_F(GuardTest, ARecordDeletedElsewhereIsRefusedAtOnce) {
  auto other = db::Connect(db::ConfigFor(dir.File("data.db")));
  ASSERT_TRUE(other.has_value());
  const int64_t now = std::time(nullptr);
  const std::string ended = *records_->Begin(5, http::Request{});
  const std::string stays = *records_->Begin(6, http::Request{});
  for (int i = 0; i < 2; ++i) {  // the second time from what is kept
    ASSERT_TRUE(records_->Check(5, ended, now));
    ASSERT_TRUE(records_->Check(6, stays, now));
  }
  // A write by the other connection that touches no session. It may cost a fresh lookup but must
  // not sign user 6 out.
  ASSERT_TRUE(db::ExecOnce(**other, "UPDATE users SET name = 'x'"));
  EXPECT_TRUE(records_->Check(6, stays, now));
  const struct {
    const char* what;
    // std::function gives both lambdas, one with a capture and one without, a common type to store
    // in the array.
    std::function<db::Result<int64_t>(db::WriteTxn&)> end;
  } ends[] = {
      {"one record",
       [&](db::WriteTxn& tx) { return db::DeleteSessionByToken(tx, Sha256Hex(ended)); }},
      {"all of the user", [](db::WriteTxn& tx) { return db::DeleteAllSessions(tx, 6); }},
  };
  for (const auto& e : ends) {
    ASSERT_TRUE((*other)->Write(e.end)) << e.what;
    // The first round deletes the record of user 5 and must be seen at once, although Check had
    // just accepted that token twice. The second round deletes those of user 6, and user 5 must
    // stay refused.
    EXPECT_FALSE(records_->Check(5, ended, now)) << e.what;
  }
  EXPECT_FALSE(records_->Check(6, stays, now));
}

TEST_F(GuardTest, NotSignedInAnswersByForm) {
  const Values not_signed_in[] = {
      {},
      {{"user_id", std::string("42")}},  // text, not an unsigned integer
      {{"user_id", std::monostate{}}, {"user_name", std::monostate{}}},  // after logout
      {{"user_name", std::string("Anna")}},
  };
  for (const Values& values : not_signed_in) {
    // Each request gets a live record of user 42, so the missing or wrongly typed user_id is what
    // causes the refusal. RequestWith takes the values by copy, and the added session_id does not
    // reach the array.
    ExpectRedirect(Guard(*store_, RequestWith(values, 42), GuardForm::Redirect));
    ExpectJson401(Guard(*store_, RequestWith(values, 42), GuardForm::Json));
  }
  http::Request no_cookie;
  ExpectRedirect(Guard(*store_, no_cookie, GuardForm::Redirect));
  ExpectJson401(Guard(*store_, no_cookie, GuardForm::Json));

  // Token, record and user all agree here; the signing key alone differs, so a live record does
  // not make up for a bad signature.
  const std::string token = *records_->Begin(1, http::Request{});
  http::Request other_key;
  other_key.headers.emplace_back(
      "Cookie",
      "user-session=" + *Store("other").Encode(kCookieName,
                                               {{"user_id", uint64_t{1}}, {"session_id", token}},
                                               std::time(nullptr)));
  ExpectRedirect(Guard(*store_, other_key, GuardForm::Redirect));
}

// A missing name, a number and a null all give an empty string, so callers need no separate case
// for them.
TEST_F(GuardTest, UserNameOnlyAsText) {
  EXPECT_EQ(SessionUserName(*store_, RequestWith({{"user_id", uint64_t{1}}})), "");
  EXPECT_EQ(SessionUserName(*store_, RequestWith({{"user_name", uint64_t{5}}})), "");
  EXPECT_EQ(SessionUserName(*store_, RequestWith({{"user_name", std::monostate{}}})), "");
}

TEST(JsonErrorTest, EscapesTheMessage) {
  const http::Response res = JsonError(404, "Nicht \"gefunden\" <b>");
  EXPECT_EQ(res.status, 404);
  EXPECT_EQ(res.body, R"({"error":"Nicht \"gefunden\" \u003cb\u003e"})");
}

}  // namespace
}  // namespace talerwerk::session
