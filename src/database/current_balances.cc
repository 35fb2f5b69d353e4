#include "database/current_balances.h"

#include <fmt/format.h>

#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"

#include "models/balance_rule.h"

namespace talerwerk::db {
namespace {

// The accounts first, each with its settled part when one matches its
// anchor, then every booking that may count and is not in that part: the
// rows whose stored date text begins within two days of the anchor's day (or
// at the part's `through`) and before two days after today. A stored date's
// instant lies within a day of the day its text names (zone offsets are
// under 24 hours), so the text range holds every row the rule can count; the
// rule itself decides each one. Whether a booking came from an import
// matters only on the anchor's day: the bookings are read in two ranges per
// account, before `high` with that mark and from there on without it, so
// that no per-row work depends on the anchor (an expression of the accounts'
// columns is worked out again for every row it is used on, but once per
// account where it bounds an index range). A date stored as a number (written by
// another program) sorts before every text and is not read. An account
// without a readable anchor (a row another program wrote without updated_at)
// reads no bookings: when its balance was true is unknown, so it stays as
// typed. The bookings are found from the accounts (the dialect's ordered
// join, SQLite's CROSS JOIN, keeps that order) by the account indexes; "+"
// keeps SQLite from reading all of the user's rows by the (user_id, date)
// index instead, which it chooses once ANALYZE has counted the rows. NOT MATERIALIZED puts the
// accounts' few rows into each part: over a materialized list of unknown length SQLite builds a
// Bloom filter of the bookings, a read of the whole table.
// The flags are 0/1 numbers on both engines, so the parts of the UNION
// agree in their types.
constexpr std::string_view kStatementForm = R"SQL(
WITH a AS NOT MATERIALIZED (
  SELECT b.id, b.balance, b.updated_at, date(b.updated_at, '+2 days') AS high,
         s.through, s.cents, s.rest,
         CASE WHEN s.through <= ?3 AND s.through > date(b.updated_at, '-2 days') THEN s.through
              ELSE date(b.updated_at, '-2 days') END AS low
  FROM bank_accounts b
  LEFT JOIN bank_account_balances s ON s.bank_account_id = b.id AND s.anchor = b.updated_at
  WHERE b.user_id = ?1)
SELECT 0, a.id, a.balance, a.updated_at, a.through, 0,
       CASE WHEN a.low = a.through THEN 1 ELSE 0 END, a.cents, a.rest FROM a
UNION ALL
SELECT 1, a.id, CASE WHEN t.type = 'income' THEN t.amount ELSE -t.amount END, t.date,
       t.created_at,
       CASE WHEN t.recurrence_rule_id IS NOT NULL OR t.is_recurring = true OR
       EXISTS (SELECT 1 FROM imported_transactions i WHERE i.transaction_id = t.id) THEN 1 ELSE 0 END,
       0, 0, 0
FROM a {join} transactions t
  ON t.bank_account_id = a.id AND t.date >= a.low AND t.date < a.high AND t.date < ?2
  AND +t.user_id = ?1
UNION ALL
SELECT 1, a.id, CASE WHEN t.type = 'income' THEN t.amount ELSE -t.amount END, t.date,
       t.created_at,
       CASE WHEN t.recurrence_rule_id IS NOT NULL OR t.is_recurring = true THEN 1 ELSE 0 END,
       0, 0, 0
FROM a {join} transactions t
  ON t.bank_account_id = a.id
  AND t.date >= CASE WHEN a.high IS NULL OR a.low > a.high THEN a.low ELSE a.high END
  AND t.date < ?2 AND +t.user_id = ?1
UNION ALL
SELECT 1, a.id, -tr.amount, tr.date, tr.created_at, 0, 0, 0, 0
FROM a {join} transfers tr ON tr.from_account_id = a.id AND tr.date >= a.low AND tr.date < ?2
  AND +tr.user_id = ?1
UNION ALL
SELECT 1, a.id, tr.amount, tr.date, tr.created_at, 0, 0, 0, 0
FROM a {join} transfers tr ON tr.to_account_id = a.id AND tr.date >= a.low AND tr.date < ?2
  AND +tr.user_id = ?1
)SQL";
enum Col {
  kKind = 0,
  kAccount = 1,
  kAmount = 2,
  kDate = 3,
  kCreatedAt = 4,  // of an account: the `through` of its settled part
  kBooked = 5,
  kSettledRead = 6,  // the account's settled part is used: its rows are not read again
  kCents = 7,
  kRest = 8,
};

// Whether an account of the user with a readable anchor has no part for it
// or one that ends before `settle_before` (?2).
constexpr std::string_view kOldParts =
    "SELECT EXISTS (SELECT 1 FROM bank_accounts b LEFT JOIN bank_account_balances s ON "
    "s.bank_account_id = b.id AND s.anchor = b.updated_at WHERE b.user_id = ?1 AND "
    "julianday(b.updated_at) IS NOT NULL AND (s.through IS NULL OR s.through <> ?2))";

constexpr std::string_view kWriteSettled =
    "INSERT INTO bank_account_balances (bank_account_id, user_id, anchor, through, cents, rest) "
    "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (bank_account_id) DO UPDATE SET "
    "user_id = excluded.user_id, anchor = excluded.anchor, through = excluded.through, "
    "cents = excluded.cents, rest = excluded.rest";

// Counted amounts: whole cents added exactly, so that the sum does not
// depend on where it was split; anything finer as a double.
struct Sum {
  int64_t cents = 0;
  double rest = 0;

  void Add(double amount) {
    const double scaled = std::round(amount * 100);
    if (std::fabs(scaled) < 9e15 && scaled / 100 == amount) {
      cents += static_cast<int64_t>(scaled);
    } else {
      rest += amount;
    }
  }
  void Add(const Sum& other) {
    cents += other.cents;
    rest += other.rest;
  }
};

struct Account {
  uint64_t id = 0;
  double balance = 0;
  std::string anchor_text;
  Time anchor;
  std::string sure_from;  // the first day whose bookings count whatever their offset
  bool had_settled = false;
  std::string settled_through;
  Sum settled;  // the part kept for the anchor (read, then grown by this read)
  Sum live;     // the rest up to today
};

// A "YYYY-MM-DD" day at the start of a stored text, or nothing.
std::string_view dayOfText(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return {};
  if (text.size() > 10 && text[10] != ' ' && text[10] != 'T') return {};
  return text.substr(0, 10);
}

// One pass of the statement. `settle_before` is the day before which every
// booking's count is fixed for good (its local day is over before today).
Result<std::vector<Account>> readAccounts(ReadTxn& db, uint64_t user_id, const Time& now,
                                          const std::string& settle_before) {
  const Time today = now.InLocal();
  const std::string upper = FormatIsoDate(today.AddDate(0, 0, 2));
  // Days whose every instant lies after the anchor's day and not after
  // today: they count without reading their times (most rows are such).
  const std::string sure_to = FormatIsoDate(today.AddDate(0, 0, -1));
  // Today at midnight UTC, the form of the days typed into forms and
  // imported: its local day is today or yesterday in any zone, so it counts
  // like the days before.
  const std::string today_form = FormatIsoDate(today) + " 00:00:00+00:00";

  // The accounts come first (UNION ALL keeps the order of its parts); each
  // booking after them adds to its account.
  std::vector<Account> accounts;
  std::optional<size_t> last;  // the bookings of one account come together
  auto read = db.Query(
      CurrentBalancesStatement(db.SqlDialect()), {user_id, upper, settle_before},
      [&](const Row& row) {
        const uint64_t id = row.Id(kAccount);
        if (row.Int(kKind) == 0) {
          Account& a = accounts.emplace_back();
          a.id = id;
          a.balance = row.Real(kAmount);
          a.anchor_text = row.Text(kDate);
          a.anchor = row.TimeAt(kDate);
          a.sure_from = FormatIsoDate(a.anchor.InLocal().AddDate(0, 0, 2));
          if (row.Int(kSettledRead) == 1) {
            a.had_settled = true;
            a.settled_through = row.Text(kCreatedAt);
            a.settled = {row.Int(kCents), row.Real(kRest)};
          }
          return;
        }
        if (!last || accounts[*last].id != id) {
          last.reset();
          for (size_t i = 0; i < accounts.size(); ++i) {
            if (accounts[i].id == id) last = i;
          }
          if (!last) return;
        }
        Account& a = accounts[*last];
        if (a.anchor.IsZero()) return;
        const bool text = row.ColumnType(kDate) == StorageClass::Text;
        const std::string_view date = text ? row.TextView(kDate) : std::string_view{};
        const std::string_view day = dayOfText(date);
        bool counts = !day.empty() && day >= a.sure_from && (day <= sure_to || date == today_form);
        if (!counts) {
          const Booking booking{
              .Date = row.TimeAt(kDate),
              .CreatedAt = row.TimeAt(kCreatedAt),
              .Origin = row.Bool(kBooked) ? BookingOrigin::RuleOrImport : BookingOrigin::Typed,
          };
          counts = CountsAfterAnchor(a.anchor, booking, now);
        }
        if (!counts) return;
        (text && date < settle_before ? a.settled : a.live).Add(row.Real(kAmount));
      });
  if (!read) return std::unexpected(read.error());
  return accounts;
}

CurrentBalances balancesOf(const std::vector<Account>& accounts) {
  CurrentBalances balances;
  for (const Account& a : accounts) {
    Sum total = a.settled;
    total.Add(a.live);
    balances[a.id] = a.anchor.IsZero()
                         ? a.balance
                         : a.balance + static_cast<double>(total.cents) / 100 + total.rest;
  }
  return balances;
}

// The day before which every booking's count is fixed for good: its local
// day is over before today, so the clock no longer changes it.
std::string settleBefore(const Time& now) {
  return FormatIsoDate(now.InLocal().AddDate(0, 0, -1));
}

bool partIsOld(const Account& a, const std::string& settle_before) {
  return !a.anchor.IsZero() && (!a.had_settled || a.settled_through != settle_before);
}

}  // namespace

const std::string& CurrentBalancesStatement(const Dialect& dialect) {
  // Made once per engine: the dialect's values are never destroyed.
  static std::mutex mutex;
  static std::map<const Dialect*, std::string> made;
  std::lock_guard lock(mutex);
  auto [it, fresh] = made.try_emplace(&dialect);
  if (fresh)
    it->second = fmt::format(fmt::runtime(kStatementForm), fmt::arg("join", dialect.ordered_join));
  return it->second;
}

Result<CurrentBalances> ReadCurrentBalances(ReadTxn& tx, uint64_t user_id, const Time& now) {
  auto accounts = readAccounts(tx, user_id, now, settleBefore(now));
  if (!accounts) return std::unexpected(accounts.error());
  return balancesOf(*accounts);
}

Result<bool> SettledBalancesAreOld(ReadTxn& tx, uint64_t user_id, const Time& now) {
  bool old = false;
  auto read = tx.Query(kOldParts, {user_id, settleBefore(now)},
                       [&](const Row& row) { old = row.Int(0) != 0; });
  if (!read) return std::unexpected(read.error());
  return old;
}

Result<void> KeepSettledBalances(WriteTxn& tx, uint64_t user_id, const Time& now) {
  const std::string settle_before = settleBefore(now);
  auto accounts = readAccounts(tx, user_id, now, settle_before);
  if (!accounts) return std::unexpected(accounts.error());
  for (const Account& a : *accounts) {
    if (!partIsOld(a, settle_before)) continue;
    auto written = tx.Exec(kWriteSettled, {a.id, user_id, a.anchor_text, settle_before,
                                           a.settled.cents, a.settled.rest});
    if (!written) return std::unexpected(written.error());
  }
  return {};
}

}  // namespace talerwerk::db
