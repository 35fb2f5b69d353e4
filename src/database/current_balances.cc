#include "database/current_balances.h"

#include <string>
#include <string_view>

#include "models/balance_rule.h"

namespace talerwerk::db {
namespace {

// The accounts first, then every booking that may count: the rows whose
// stored date text begins within two days of the anchor's day and today's.
// A stored date's instant lies within a day of the day its text names (zone
// offsets are under 24 hours), so the text range holds every row the rule
// can count; the rule itself decides each one. A date stored as a number
// (written by another program) sorts before every text and is not read.
// An account without a readable anchor (a row another program wrote without
// updated_at) reads no bookings: when its balance was true is unknown, so
// it stays as typed.
constexpr std::string_view kStatement = R"SQL(
WITH a AS (
  SELECT id, balance, updated_at, date(updated_at, '-2 days') AS low,
         date(updated_at, '+2 days') AS high
  FROM bank_accounts WHERE user_id = ?1)
SELECT 0, a.id, a.balance, a.updated_at, NULL, 0 FROM a
UNION ALL
SELECT 1, a.id, CASE WHEN t.type = 'income' THEN t.amount ELSE -t.amount END, t.date,
       t.created_at,
       t.recurrence_rule_id IS NOT NULL OR t.is_recurring = 1 OR
       (t.date < a.high AND EXISTS (SELECT 1 FROM imported_transactions i
                                    WHERE i.transaction_id = t.id))
FROM a JOIN transactions t
  ON t.bank_account_id = a.id AND t.date >= a.low AND t.date < ?2 AND t.user_id = ?1
UNION ALL
SELECT 1, a.id, -tr.amount, tr.date, tr.created_at, 0
FROM a JOIN transfers tr ON tr.from_account_id = a.id AND tr.date >= a.low AND tr.date < ?2
  AND tr.user_id = ?1
UNION ALL
SELECT 1, a.id, tr.amount, tr.date, tr.created_at, 0
FROM a JOIN transfers tr ON tr.to_account_id = a.id AND tr.date >= a.low AND tr.date < ?2
  AND tr.user_id = ?1
)SQL";
enum Col { kKind = 0, kAccount = 1, kAmount = 2, kDate = 3, kCreatedAt = 4, kBooked = 5 };

struct Account {
  double balance = 0;
  Time anchor;
  std::string sure_from;  // the first day whose bookings count whatever their offset
};

// A "YYYY-MM-DD" day at the start of a stored text, or nothing.
std::string_view dayOfText(std::string_view text) {
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return {};
  if (text.size() > 10 && text[10] != ' ' && text[10] != 'T') return {};
  return text.substr(0, 10);
}

}  // namespace

std::string_view CurrentBalancesStatement() {
  return kStatement;
}

Result<CurrentBalances> ReadCurrentBalances(ReadTxn& tx, uint64_t user_id, const Time& now) {
  const Time today = now.InLocal();
  const std::string upper = FormatIsoDate(today.AddDate(0, 0, 2));
  // Days whose every instant lies after the anchor's day and not after
  // today: they count without reading their times (most rows are such).
  const std::string sure_to = FormatIsoDate(today.AddDate(0, 0, -1));

  // The accounts come first (UNION ALL keeps the order of its parts), each
  // booking after them adds to its account in the order read.
  std::unordered_map<uint64_t, Account> accounts;
  auto read = tx.Query(kStatement, {user_id, upper}, [&](const Row& row) {
    const uint64_t id = row.Id(kAccount);
    if (row.Int(kKind) == 0) {
      Account& a = accounts[id];
      a.balance = row.Real(kAmount);
      a.anchor = row.TimeAt(kDate);
      a.sure_from = FormatIsoDate(a.anchor.InLocal().AddDate(0, 0, 2));
      return;
    }
    auto it = accounts.find(id);
    if (it == accounts.end()) return;
    Account& a = it->second;
    if (a.anchor.IsZero()) return;
    const std::string_view day = row.ColumnType(kDate) == StorageClass::Text
                                     ? dayOfText(row.TextView(kDate))
                                     : std::string_view{};
    bool counts = !day.empty() && day >= a.sure_from && day <= sure_to;
    if (!counts) {
      const Booking booking{
          .Date = row.TimeAt(kDate),
          .CreatedAt = row.TimeAt(kCreatedAt),
          .Origin = row.Bool(kBooked) ? BookingOrigin::RuleOrImport : BookingOrigin::Typed,
      };
      counts = CountsAfterAnchor(a.anchor, booking, now);
    }
    if (counts) a.balance += row.Real(kAmount);
  });
  if (!read) return std::unexpected(read.error());

  CurrentBalances balances;
  for (const auto& [id, a] : accounts) balances[id] = a.balance;
  return balances;
}

}  // namespace talerwerk::db
