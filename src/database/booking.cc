#include "database/booking.h"

#include <optional>
#include <vector>

#include "database/records.h"
#include "models/occurrences.h"
#include "models/records.h"

namespace talerwerk::db {
namespace {

// Whether the rule has a date to book: only such rules take the write lock,
// so a page load with nothing due writes nothing.
bool isDue(const RecurrenceRule& rule, const Time& now) {
  if (!rule.IsActive) return false;
  const std::optional<Time> next = Occurrences(rule).FirstAfter(rule.LastGenerated);
  return next && *next <= now;
}

// One rule's dates up to now, on the connection of the running transaction.
Result<int64_t> bookRule(Connection& c, uint64_t user_id, uint64_t rule_id, const Time& now) {
  // Read again under the lock: another run may have booked it, or the user
  // paused, changed or deleted it since the list was read.
  auto rule = FindOwned<RecurrenceRule>(c, user_id, rule_id);
  if (!rule) return rule.error().not_found ? Result<int64_t>{0} : std::unexpected(rule.error());
  if (!rule->IsActive) return 0;
  const std::vector<Time> dates =
      Occurrences(*rule).Between(rule->LastGenerated, now, kMaxBookingsPerRule);
  if (dates.empty()) return 0;
  for (const Time& date : dates) {
    Transaction t;
    t.Description = rule->Description;
    t.Amount = rule->Amount;
    t.Type = rule->Type;
    t.CategoryID = rule->CategoryID;
    t.BankAccountID = rule->BankAccountID;
    t.Date = date;
    t.IsRecurring = true;
    t.RecurrenceRuleID = rule->ID;
    t.CreatedAt = t.UpdatedAt = now;
    if (auto inserted = InsertOwned(c, user_id, t); !inserted) {
      return std::unexpected(inserted.error());
    }
  }
  // Only last_generated: booking is not an edit of the rule, so its
  // updated_at stays.
  auto moved = c.Exec("UPDATE recurrence_rules SET last_generated = ? WHERE id = ? AND user_id = ?",
                      {dates.back(), rule_id, user_id});
  if (!moved) return std::unexpected(moved.error());
  return static_cast<int64_t>(dates.size());
}

}  // namespace

Result<int64_t> BookDueRules(Database& db, uint64_t user_id, const Time& now) {
  auto rules = ListOwned<RecurrenceRule>(db, user_id, "ORDER BY id");
  if (!rules) return std::unexpected(rules.error());
  std::vector<uint64_t> due;
  for (const RecurrenceRule& rule : *rules) {
    if (isDue(rule, now)) due.push_back(rule.ID);
  }
  if (due.empty()) return 0;

  // All due rules of the user in one transaction (one commit, one journal
  // sync), each rule in a savepoint of its own: a rule whose booking fails
  // leaves nothing of itself and does not keep the others from booking.
  int64_t booked = 0;
  std::optional<Error> failure;
  auto done = db.InTransaction([&](Connection& c) -> Result<void> {
    booked = 0;
    failure.reset();
    for (uint64_t rule_id : due) {
      if (auto saved = c.Exec("SAVEPOINT booking_rule"); !saved) {
        return std::unexpected(saved.error());
      }
      auto count = bookRule(c, user_id, rule_id, now);
      if (count) {
        booked += *count;
      } else {
        if (!failure) failure = count.error();
        if (auto undone = c.Exec("ROLLBACK TO booking_rule"); !undone) {
          return std::unexpected(undone.error());
        }
      }
      if (auto released = c.Exec("RELEASE booking_rule"); !released) {
        return std::unexpected(released.error());
      }
    }
    return {};
  });
  if (!done) return std::unexpected(done.error());
  if (failure) return std::unexpected(*failure);
  return booked;
}

Result<int64_t> BookDueRulesOfAllUsers(Database& db, const Time& now) {
  std::vector<uint64_t> users;
  // Paused rules too: is_active may be stored as a word, which only the
  // record reader interprets as the rest of the system does.
  auto listed = db.Query("SELECT DISTINCT user_id FROM recurrence_rules ORDER BY user_id", {},
                         [&](const Row& row) { users.push_back(row.Id(0)); });
  if (!listed) return std::unexpected(listed.error());
  int64_t booked = 0;
  std::optional<Error> failure;
  for (uint64_t user_id : users) {
    auto count = BookDueRules(db, user_id, now);
    if (count) {
      booked += *count;
    } else if (!failure) {
      failure = count.error();
    }
  }
  if (failure) return std::unexpected(*failure);
  return booked;
}

}  // namespace talerwerk::db
