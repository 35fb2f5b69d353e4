#include "database/booking.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "database/records.h"
#include "models/occurrences.h"
#include "models/record_fields.h"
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

// The booked rows differ only in their date: every other column of the
// record is bound once (?1 on, in the record's column order) and the dates
// follow, one row each. A run of dates is one statement, so SQLite saves each
// page it changes (to undo a failure midway) once per run rather than once
// per row, and no id is read back.
constexpr size_t kMaxDatesPerStatement = 128;
using Columns = RecordFields<Transaction>;
constexpr std::string_view kDateColumn = "date";
constexpr size_t kShared = Columns::fields.size() - 1;  // every column but the date
static_assert(std::ranges::count(Columns::fields, kDateColumn, &Field<Transaction>::column) == 1);

std::string insertText(size_t rows) {
  std::string names;
  for (const auto& c : Columns::fields) {
    fmt::format_to(std::back_inserter(names), "{}`{}`", names.empty() ? "" : ",", c.column);
  }
  std::string sql = fmt::format("INSERT INTO `{}` ({}) VALUES ", Columns::table, names);
  for (size_t i = 0; i < rows; ++i) {
    sql += i == 0 ? "(" : ",(";
    size_t shared = 0;
    for (const auto& c : Columns::fields) {
      if (&c != Columns::fields.data()) sql += ',';
      const size_t parameter = c.column == kDateColumn ? kShared + 1 + i : ++shared;
      fmt::format_to(std::back_inserter(sql), "?{}", parameter);
    }
    sql += ')';
  }
  return sql;
}

// The statement for `rows` dates, rows a power of two up to the maximum: a
// few texts only, each prepared once per connection.
const std::string& insertTextFor(size_t rows) {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    for (size_t n = 1; n <= kMaxDatesPerStatement; n *= 2) all.push_back(insertText(n));
    return all;
  }();
  return texts[static_cast<size_t>(std::countr_zero(rows))];
}

// `rows` whole rows, every column bound for each (?1 on, row after row): for
// rows of several rules in one statement.
std::string wholeRowsText(size_t rows) {
  std::string names;
  for (const auto& c : Columns::fields) {
    fmt::format_to(std::back_inserter(names), "{}`{}`", names.empty() ? "" : ",", c.column);
  }
  std::string sql = fmt::format("INSERT INTO `{}` ({}) VALUES ", Columns::table, names);
  size_t parameter = 0;
  for (size_t i = 0; i < rows; ++i) {
    sql += i == 0 ? "(" : ",(";
    for (const auto& c : Columns::fields) {
      if (&c != Columns::fields.data()) sql += ',';
      fmt::format_to(std::back_inserter(sql), "?{}", ++parameter);
    }
    sql += ')';
  }
  return sql;
}

const std::string& wholeRowsTextFor(size_t rows) {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> all;
    for (size_t n = 1; n <= kMaxDatesPerStatement; n *= 2) all.push_back(wholeRowsText(n));
    return all;
  }();
  return texts[static_cast<size_t>(std::countr_zero(rows))];
}

// What every booking of the rule holds, its date aside.
Transaction bookingOf(uint64_t user_id, const RecurrenceRule& rule, const Time& now) {
  Transaction booked;
  booked.UserID = user_id;
  booked.BankAccountID = rule.BankAccountID;
  booked.CategoryID = rule.CategoryID;
  booked.Amount = rule.Amount;
  booked.Description = rule.Description;
  booked.Type = rule.Type;
  booked.IsRecurring = true;
  booked.RecurrenceRuleID = rule.ID;
  booked.CreatedAt = now;
  booked.UpdatedAt = now;
  return booked;
}

Result<void> insertBookings(WriteTxn& tx, uint64_t user_id, const RecurrenceRule& rule,
                            std::span<const Time> dates, const Time& now) {
  const Transaction booked = bookingOf(user_id, rule, now);
  Values shared;
  shared.reserve(kShared);
  for (const auto& c : Columns::fields) {
    if (c.column == kDateColumn) continue;
    std::visit([&](auto member) { shared.emplace_back(booked.*member); }, c.member);
  }
  Values args;
  while (!dates.empty()) {
    const size_t rows = std::bit_floor(std::min(dates.size(), kMaxDatesPerStatement));
    args = shared;
    args.reserve(kShared + rows);
    for (const Time& date : dates.first(rows)) args.emplace_back(date);
    if (auto inserted = tx.Exec(insertTextFor(rows), args); !inserted) {
      return std::unexpected(inserted.error());
    }
    dates = dates.subspan(rows);
  }
  return {};
}

// A due rule read again in the Write, with the dates it books in this run.
struct RuleDates {
  RecurrenceRule rule;
  std::vector<Time> dates;
};

// The listed rules as they now stand and their dates, each rule up to what
// is left of the Write's rows (as bookRule takes them one after the other).
Result<std::vector<RuleDates>> datesOfRules(WriteTxn& tx, uint64_t user_id,
                                            std::span<const uint64_t> rule_ids, const Time& now,
                                            bool& full) {
  std::vector<RuleDates> due;
  size_t booked = 0;
  for (uint64_t rule_id : rule_ids) {
    const size_t left = kMaxBookingsPerWrite - booked;
    if (left == 0) {
      full = true;
      break;
    }
    auto rule = FindOwned<RecurrenceRule>(tx, user_id, rule_id);
    if (!rule) {
      if (rule.error().IsNotFound()) continue;
      return std::unexpected(rule.error());
    }
    if (!rule->IsActive) continue;
    std::vector<Time> dates =
        Occurrences(*rule).Between(rule->LastGenerated, now, std::min(left, kMaxBookingsPerRule));
    if (dates.empty()) continue;
    booked += dates.size();
    due.push_back({std::move(*rule), std::move(dates)});
  }
  return due;
}

// Every due rule's rows in one go, in date order (rows of one date in the
// order of the rules): the date indexes then take them at their end, where
// rule after rule would send each rule's year into their middle again.
Result<int64_t> bookTogether(WriteTxn& tx, uint64_t user_id, std::span<const RuleDates> due,
                             const Time& now) {
  struct Row {
    const Time* date;
    size_t rule;
  };
  std::vector<Row> rows;
  std::vector<Values> shared;
  shared.reserve(due.size());
  for (size_t r = 0; r < due.size(); ++r) {
    for (const Time& date : due[r].dates) rows.push_back({&date, r});
    const Transaction booked = bookingOf(user_id, due[r].rule, now);
    Values values;
    values.reserve(Columns::fields.size());
    for (const auto& c : Columns::fields) {
      std::visit([&](auto member) { values.emplace_back(booked.*member); }, c.member);
    }
    shared.push_back(std::move(values));
  }
  std::ranges::stable_sort(rows, [](const Row& a, const Row& b) { return *a.date < *b.date; });
  std::span<const Row> rest = rows;
  Values args;
  while (!rest.empty()) {
    const size_t count = std::bit_floor(std::min(rest.size(), kMaxDatesPerStatement));
    args.clear();
    args.reserve(count * Columns::fields.size());
    for (const Row& row : rest.first(count)) {
      const Values& values = shared[row.rule];
      for (size_t c = 0; c < Columns::fields.size(); ++c) {
        if (Columns::fields[c].column == kDateColumn) {
          args.emplace_back(*row.date);
        } else {
          args.push_back(values[c]);
        }
      }
    }
    if (auto inserted = tx.Exec(wholeRowsTextFor(count), args); !inserted) {
      return std::unexpected(inserted.error());
    }
    rest = rest.subspan(count);
  }
  for (const RuleDates& rule : due) {
    auto moved =
        tx.Exec("UPDATE recurrence_rules SET last_generated = ? WHERE id = ? AND user_id = ?",
                {rule.dates.back(), rule.rule.ID, user_id});
    if (!moved) return std::unexpected(moved.error());
  }
  return static_cast<int64_t>(rows.size());
}

// One rule's dates up to now.
Result<int64_t> bookRule(WriteTxn& tx, uint64_t user_id, uint64_t rule_id, const Time& now,
                         size_t limit) {
  // Read again in the Write: another run may have booked it, or the user
  // paused, changed or deleted it since the list was read.
  auto rule = FindOwned<RecurrenceRule>(tx, user_id, rule_id);
  if (!rule) return rule.error().IsNotFound() ? Result<int64_t>{0} : std::unexpected(rule.error());
  if (!rule->IsActive) return 0;
  const std::vector<Time> dates =
      Occurrences(*rule).Between(rule->LastGenerated, now, std::min(limit, kMaxBookingsPerRule));
  if (dates.empty()) return 0;
  if (auto inserted = insertBookings(tx, user_id, *rule, dates, now); !inserted) {
    return std::unexpected(inserted.error());
  }
  // Only last_generated: booking is not an edit of the rule, so its
  // updated_at stays.
  auto moved =
      tx.Exec("UPDATE recurrence_rules SET last_generated = ? WHERE id = ? AND user_id = ?",
              {dates.back(), rule_id, user_id});
  if (!moved) return std::unexpected(moved.error());
  return static_cast<int64_t>(dates.size());
}

}  // namespace

Result<std::vector<uint64_t>> DueRules(ReadTxn& tx, uint64_t user_id, const Time& now) {
  auto rules = ListOwned<RecurrenceRule>(tx, user_id, "ORDER BY id");
  if (!rules) return std::unexpected(rules.error());
  std::vector<uint64_t> due;
  for (const RecurrenceRule& rule : *rules) {
    if (isDue(rule, now)) due.push_back(rule.ID);
  }
  return due;
}

BookingRun BookRules(WriteTxn& tx, uint64_t user_id, std::span<const uint64_t> rule_ids,
                     const Time& now) {
  // Each rule in a savepoint of its own: a rule whose booking fails leaves
  // nothing of itself and does not keep the others from booking.
  BookingRun run;
  // Another process booking the same user waits here, then finds the dates
  // booked (each rule is read again below).
  if (auto locked = LockUser(tx, user_id); !locked) {
    run.failure = locked.error();
    return run;
  }
  // All rules at once first; when that fails (a rule whose rows the
  // database refuses), nothing of it stays and each rule books on its own.
  bool full = false;
  auto together = tx.Savepoint([&](WriteTxn& part) -> Result<void> {
    auto due = datesOfRules(part, user_id, rule_ids, now, full);
    if (!due) return std::unexpected(due.error());
    auto count = bookTogether(part, user_id, *due, now);
    if (!count) return std::unexpected(count.error());
    run.booked = *count;
    return {};
  });
  if (together) {
    run.full = full || static_cast<size_t>(run.booked) >= kMaxBookingsPerWrite;
    return run;
  }
  run.booked = 0;
  for (uint64_t rule_id : rule_ids) {
    const auto left = kMaxBookingsPerWrite - static_cast<size_t>(run.booked);
    if (left == 0) {
      run.full = true;
      break;
    }
    auto booked = tx.Savepoint([&](WriteTxn& part) -> Result<void> {
      auto count = bookRule(part, user_id, rule_id, now, left);
      if (!count) return std::unexpected(count.error());
      run.booked += *count;
      return {};
    });
    if (!booked && !run.failure) run.failure = booked.error();
  }
  if (static_cast<size_t>(run.booked) >= kMaxBookingsPerWrite) run.full = true;
  return run;
}

Result<std::vector<uint64_t>> UsersWithRules(ReadTxn& tx) {
  std::vector<uint64_t> users;
  // Paused rules too: is_active may be stored as a word, which only the
  // record reader interprets as the rest of the system does.
  auto listed = tx.Query("SELECT DISTINCT user_id FROM recurrence_rules ORDER BY user_id", {},
                         [&](const Row& row) { users.push_back(row.Id(0)); });
  if (!listed) return std::unexpected(listed.error());
  return users;
}

}  // namespace talerwerk::db
