/*
 * Runs the user commands against a migrated test database, with string streams in place of the
 * terminal. The fixture's run() passes the arguments and the typed password to RunUserCommand and
 * returns the exit status with both output texts. The tests then compare these and the rows left
 * in the database. Status 0 stands for success, 1 for a refusal with its reason, 2 for wrong
 * usage.
 */
#include "cli/user_commands.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../database/temp_database.h"
#include "database/records.h"
#include "models/password.h"

namespace talerwerk::cli {
namespace {

// The password comes from the stream as the terminal reader would give it.
std::string fromStream(std::istream& in, std::ostream&) {
  // getline drops the "\n" but keeps a "\r" before it, so input ending in "\r\n" reaches the
  // command with the "\r". Empty input gives an empty password.
  std::string line;
  std::getline(in, line);
  return line;
}

class UserCommands : public db::MigratedDatabase {
 protected:
  struct Outcome {
    int status;
    std::string out, err;
  };
  Outcome run(std::vector<std::string> args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = RunUserCommand(args, *db, in, out, err, fromStream);
    return {status, out.str(), err.str()};
  }
};

TEST_F(UserCommands, AddListSetPasswordDelete) {
  auto added = run({"add", "anna@example.com", "Anna", "Maria", "Schmidt"}, "geheim123\n");
  ASSERT_EQ(added.status, 0) << added.err;
  auto user = db->Read([](db::ReadTxn& tx) { return db::FindUserByEmail(tx, "anna@example.com"); });
  ASSERT_TRUE(user);
  // The three words after the address became one name, joined by single spaces.
  EXPECT_EQ(user->Name, "Anna Maria Schmidt");
  EXPECT_TRUE(CheckPassword("geheim123", user->PasswordHash));
  // Written directly to the table, so that the list has a "2FA" to show and disable-totp a row to
  // remove.
  MustExec(*db, "INSERT INTO two_factor (user_id, enabled) VALUES (?, 1)", {db::Value(user->ID)});

  auto listed = run({"list"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, std::to_string(user->ID) + "\tanna@example.com\tAnna Maria Schmidt\t2FA\n");

  // Two sessions, to show that a new password ends all of the user's sessions and not just one.
  MustExec(*db, "INSERT INTO sessions (user_id, token_hash) VALUES (?, 'a'), (?, 'b')",
           {db::Value(user->ID), db::Value(user->ID)});
  EXPECT_EQ(run({"set-password", "anna@example.com"}, "ein neues Passwort\r\n").status, 0);
  auto changed = db->Read([&](db::ReadTxn& tx) { return db::FindUser(tx, user->ID); });
  EXPECT_TRUE(CheckPassword("ein neues Passwort", changed->PasswordHash));
  EXPECT_EQ(QueryText(*db, "SELECT count(*) FROM sessions"), "0");

  // Has to run before the delete: the command needs the account, and the zero count must come from
  // it alone.
  EXPECT_EQ(run({"disable-totp", "anna@example.com"}).status, 0);
  EXPECT_EQ(QueryText(*db, "SELECT count(*) FROM two_factor"), "0");
  EXPECT_EQ(run({"delete", "anna@example.com"}).status, 0);
  EXPECT_EQ(QueryText(*db, "SELECT count(*) FROM users"), "0");
}

TEST_F(UserCommands, RefusalsExitOneWithTheReason) {
  ASSERT_EQ(run({"add", "bob@example.com", "Bob"}, "geheim123\n").status, 0);
  // A null reason marks a row that must succeed.
  const struct {
    std::vector<std::string> args;
    const char* input;
    const char* reason;
  } rows[] = {
      {{"add", "bob@example.com", "Bob"}, "geheim123\n", "bereits vergeben"},
      {{"add", "new@example.com", "New"}, "kurz\n", "mindestens 8 Zeichen"},
      {{"add", "new@example.com", "New"}, "ääääääää\n", nullptr},  // 8 characters, 16 bytes
      {{"set-password", "nobody@example.com"}, "geheim123\n", "Unbekannte E-Mail-Adresse"},
      {{"set-password", "bob@example.com"}, "1234567\n", "mindestens 8 Zeichen"},
      {{"add", "BOB@example.com", "Bob"}, "geheim123\n", "bereits vergeben"},
      {{"delete", "nobody@example.com"}, "", "Unbekannte E-Mail-Adresse"},
      {{"disable-totp", "nobody@example.com"}, "", "Unbekannte E-Mail-Adresse"},
  };
  for (const auto& row : rows) {
    auto r = run(row.args, row.input);
    if (row.reason == nullptr) {
      EXPECT_EQ(r.status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.status, 1) << row.args[0];
    EXPECT_NE(r.err.find(row.reason), std::string::npos) << r.err;
  }
  // Bob and the one accepted row; no refused add left a user.
  EXPECT_EQ(QueryText(*db, "SELECT count(*) FROM users"), "2");
}

// The address is found as the login finds it: exactly, else the one account
// that differs only in ASCII case; two such accounts leave it unknown.
TEST_F(UserCommands, AddressFoundAsTheLoginFindsIt) {
  MustExec(*db,
           "INSERT INTO users (name, email, password_hash) VALUES ('A', 'Anna@x.org', ''), "
           "('B', 'ben@x.org', ''), ('C', 'BEN@x.org', '')");
  EXPECT_EQ(run({"disable-totp", "anna@X.org"}).status, 0);
  EXPECT_EQ(run({"disable-totp", "BEN@x.org"}).status, 0);
  EXPECT_EQ(run({"disable-totp", "Ben@x.org"}).status, 1);
}

TEST_F(UserCommands, WrongUsageExitsTwo) {
  // In order: no command, an unknown one, a surplus argument, a missing name, a missing address,
  // and one address too many.
  const std::vector<std::vector<std::string>> wrong = {
      {}, {"lists"}, {"list", "x"}, {"add", "a@b"}, {"set-password"}, {"delete", "a", "b"}};
  for (const auto& args : wrong) {
    auto r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("talerwerk user add EMAIL NAME"), std::string::npos);
  }
}

}  // namespace
}  // namespace talerwerk::cli
