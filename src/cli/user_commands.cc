/*
 * Runs the operator's account commands: the dispatcher matches the first word and the word count,
 * and the chosen command works through a shared bundle of database, streams and password reader.
 * Commands on an existing account first resolve the address to a user and then write by that
 * user's ID. A helper that fails has already written its reason to the error stream, so its caller
 * just returns the failed status. New passwords pass the rules and are hashed before a write
 * begins, so no transaction stays open while the operator types.
 */
#include "cli/user_commands.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <vector>

#include "database/account.h"
#include "database/records.h"
#include "database/two_factor.h"
#include "models/password.h"
#include "models/records.h"
#include "models/text.h"

namespace talerwerk::cli {
namespace {

// Exit status for a command that was understood but could not be carried out; wrong usage has its
// own status, so scripts can tell the two apart.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// The password rules' texts, as the forms show them.
std::string_view problemText(PasswordProblem problem) {
  switch (problem) {
    case PasswordProblem::TooShort:
      return "Das Passwort muss mindestens 8 Zeichen lang sein.";
    case PasswordProblem::TooLong:
      return "Das Passwort darf höchstens 72 Bytes lang sein.";
    case PasswordProblem::HasNul:
      return "Das Passwort darf kein Nullzeichen enthalten.";
  }
  return {};
}

std::string joined(std::span<const std::string> words) {
  std::string out;
  // The separator depends on whether out already holds text, so none leads: "Anna", "Maria" gives
  // "Anna Maria".
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Holds references only, so it must not outlive the RunUserCommand call that builds it.
struct Context {
  db::Database& db;
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  PasswordReader read_password;
};

// The account as the login finds it: the exact address, else the one
// account whose address differs only in ASCII case. Read from the list, so a
// miss writes no "record not found" line into the command's output.
std::optional<User> lookUp(const std::vector<User>& users, std::string_view email) {
  // The exact pass runs over the whole list first, so an exact address wins even when another
  // account differs from it only in case.
  for (const User& u : users) {
    if (u.Email == email) return u;
  }
  std::optional<User> folded;
  for (const User& u : users) {
    if (AsciiLowered(u.Email) != AsciiLowered(email)) continue;
    if (folded) return std::nullopt;  // two candidates: none is meant
    folded = u;
  }
  return folded;
}

// An empty result covers both a failed read and an unknown or ambiguous address; the message is on
// err in either case.
std::optional<User> findUser(Context& c, const std::string& email) {
  auto users = c.db.Read([](db::ReadTxn& tx) { return db::ListUsers(tx); });
  if (!users) {
    c.err << "Fehler beim Lesen der Datenbank: " << users.error().message << "\n";
    return std::nullopt;
  }
  auto user = lookUp(*users, email);
  if (!user) c.err << "Unbekannte E-Mail-Adresse: " << email << "\n";
  return user;
}

// The new password's hash; the reason on err when the rules refuse it.
std::optional<std::string> newPasswordHash(Context& c) {
  std::string password = c.read_password(c.in, c.err);
  // The reader took the "\n"; a file written on Windows leaves its "\r".
  if (!password.empty() && password.back() == '\r') password.pop_back();
  // The rules see the password after the "\r" is gone, so a file with Windows line ends neither
  // fails the length limit nor yields a hash that the typed password would not match.
  if (auto problem = NewPasswordProblem(password)) {
    c.err << problemText(*problem) << "\n";
    return std::nullopt;
  }
  auto hash = HashPassword(password);
  if (!hash) c.err << "Das Passwort konnte nicht verschlüsselt werden: " << hash.error() << "\n";
  return hash ? std::optional(std::move(*hash)) : std::nullopt;
}

int list(Context& c) {
  auto users = c.db.Read([](db::ReadTxn& tx) { return db::ListUsers(tx); });
  auto with_two_factor = c.db.Read([](db::ReadTxn& tx) { return db::UsersWithTwoFactor(tx); });
  if (!users || !with_two_factor) {
    c.err << "Fehler beim Lesen der Datenbank.\n";
    return kFailed;
  }
  for (const User& u : *users) {
    c.out << u.ID << "\t" << u.Email << "\t" << u.Name;
    // The fourth column is present only for users with a second factor; the other lines end after
    // the name.
    if (std::ranges::find(*with_two_factor, u.ID) != with_two_factor->end()) c.out << "\t2FA";
    c.out << "\n";
  }
  return 0;
}

int add(Context& c, const std::string& email, const std::string& name) {
  // The address is checked before the password is read, so nobody types a password for an address
  // that is already taken.
  auto users = c.db.Read([](db::ReadTxn& tx) { return db::ListUsers(tx); });
  if (!users) {
    c.err << "Fehler beim Lesen der Datenbank: " << users.error().message << "\n";
    return kFailed;
  }
  // An address that differs only in case would be a second account for one person.
  for (const User& u : *users) {
    if (AsciiLowered(u.Email) == AsciiLowered(email)) {
      c.err << "Die E-Mail-Adresse ist bereits vergeben: " << email << "\n";
      return kFailed;
    }
  }
  auto hash = newPasswordHash(c);
  if (!hash) return kFailed;
  User user;
  user.Name = name;
  user.Email = email;
  user.PasswordHash = std::move(*hash);
  // The unique index decides against a registration at the same moment.
  if (auto made = c.db.Write([&](db::WriteTxn& tx) { return db::InsertUser(tx, user); }); !made) {
    // Reached when the address was free in the list above but taken by the time of the insert; the
    // operator sees the same text as for the earlier check.
    if (made.error().IsConflict()) {
      c.err << "Die E-Mail-Adresse ist bereits vergeben: " << email << "\n";
    } else {
      c.err << "Der Benutzer konnte nicht angelegt werden: " << made.error().message << "\n";
    }
    return kFailed;
  }
  c.out << "Benutzer angelegt: " << email << " (Nr. " << user.ID << ")\n";
  return 0;
}

int setPassword(Context& c, const std::string& email) {
  auto user = findUser(c, email);
  if (!user) return kFailed;
  // The account is resolved first, so a mistyped address fails before the password prompt.
  auto hash = newPasswordHash(c);
  if (!hash) return kFailed;
  if (!c.db.Write([&](db::WriteTxn& tx) {
        // The nullopt names no session to keep, so the update ends all of the user's sessions in
        // the same transaction as the new hash.
        return db::UpdateUserPassword(tx, user->ID, *hash, std::nullopt);
      })) {
    c.err << "Das Passwort konnte nicht gespeichert werden.\n";
    return kFailed;
  }
  c.out << "Passwort geändert für " << email << "; alle Sitzungen sind beendet.\n";
  return 0;
}

int disableTotp(Context& c, const std::string& email) {
  auto user = findUser(c, email);
  if (!user) return kFailed;
  if (!c.db.Write([&](db::WriteTxn& tx) { return db::DeleteTwoFactor(tx, user->ID); })) {
    c.err << "Die Zwei-Faktor-Anmeldung konnte nicht ausgeschaltet werden.\n";
    return kFailed;
  }
  c.out << "Zwei-Faktor-Anmeldung ausgeschaltet für " << email << ".\n";
  return 0;
}

int remove(Context& c, const std::string& email) {
  auto user = findUser(c, email);
  if (!user) return kFailed;
  // The whole deletion runs in one Write, without asking for confirmation first.
  if (!c.db.Write([&](db::WriteTxn& tx) { return db::DeleteAccount(tx, user->ID); })) {
    c.err << "Der Benutzer konnte nicht gelöscht werden.\n";
    return kFailed;
  }
  c.out << "Benutzer gelöscht: " << email << "\n";
  return 0;
}

}  // namespace

std::string UserCommandsUsage() {
  return "Aufruf:\n"
         "  talerwerk user list\n"
         "  talerwerk user add EMAIL NAME\n"
         "  talerwerk user set-password EMAIL\n"
         "  talerwerk user disable-totp EMAIL\n"
         "  talerwerk user delete EMAIL\n"
         "  talerwerk copy-database --to URL\n"
         "Ein Passwort wird von der Standardeingabe gelesen.\n";
}

std::string ReadPassword(std::istream& in, std::ostream& prompt) {
  // Compares the stream's address: only std::cin itself attached to a terminal gets the prompt and
  // the echo change. A pipe, a redirected file or another stream is simply read.
  const bool terminal = &in == &std::cin && isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    // Only the echo bit is cleared. Line mode stays on, so backspace works and the line arrives as
    // a whole.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed before this point, so stray keys do not become part of
    // the password.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    prompt << "Passwort: " << std::flush;
  }
  std::string line;
  std::getline(in, line);
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The Enter that ended the input was not echoed, so the line break is written here.
    prompt << "\n";
  }
  // Input that is already at its end gives an empty text, which is left to the caller's password
  // rules.
  return line;
}

int RunUserCommand(std::span<const std::string> args, db::Database& db, std::istream& in,
                   std::ostream& out, std::ostream& err, PasswordReader read_password) {
  Context c{db, in, out, err, read_password};
  const std::string command = args.empty() ? "" : args[0];
  const size_t words = args.size();
  if (command == "list" && words == 1) return list(c);
  if (command == "add" && words >= 3) return add(c, args[1], joined(args.subspan(2)));
  if (command == "set-password" && words == 2) return setPassword(c, args[1]);
  if (command == "disable-totp" && words == 2) return disableTotp(c, args[1]);
  if (command == "delete" && words == 2) return remove(c, args[1]);
  err << UserCommandsUsage();
  return kUsage;
}

}  // namespace talerwerk::cli
