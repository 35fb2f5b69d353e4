#pragma once
// The sums behind the monthly, weekly and daily figures of the dashboard.
//
// Each figure is, by definition, one SQL statement over the user's
// transactions ("COALESCE(SUM(amount), 0) ... date >= ? AND date <= ?"), 134
// of them per dashboard, each a full scan of the table, as `user_id` has no
// index. Here the user's rows are read once and every row is put into its
// windows in C++, by SQLite's own comparison rules, and added in the table's
// scan order exactly as SUM adds, so each figure is the very double its
// statement gives.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"

namespace talerwerk::dashboard {

// True when the linked SQLite (3.43 and later) sums with Kahan-Babuska-Neumaier
// compensation; before, SUM is plain double addition.
bool LinkedSumIsCompensated();

// SQLite's sum() aggregate step for step: an exact integer sum while every
// value is an INTEGER, else a double sum; "integer overflow" when the integer
// sum overflows while exact.
class SqliteSum {
 public:
  explicit SqliteSum(bool compensated = LinkedSumIsCompensated()) : compensated_(compensated) {}

  void AddInteger(int64_t value);
  void AddReal(double value);

  // COALESCE(SUM(x), 0) read as one double: 0 for no rows, and 0 for a NaN,
  // which SQLite stores as NULL. Nothing when SUM fails with "integer overflow".
  std::optional<double> Coalesced() const;

 private:
  void kbnStep(double value);
  void kbnStepInteger(int64_t value);
  void kbnStart();

  bool compensated_;
  double real_ = 0;
  double error_ = 0;  // compensation term, compensated form only
  int64_t integer_ = 0;
  int64_t count_ = 0;
  bool approx_ = false;    // a non-INTEGER value (or an overflow) was added
  bool overflow_ = false;  // the exact integer sum overflowed
};

// One figure of the statistics over the user's `transactions` rows.
struct SumQuery {
  enum class Kind {
    Income,    // SUM(amount) WHERE type = 'income' AND date >= from AND date <= to
    Expenses,  // the same with 'expense'
    Balance,   // SUM(CASE WHEN type = 'income' THEN amount ELSE -amount END) WHERE date <= to
  };
  Kind kind;
  std::string from;  // stored text of the window's first instant (not used by Balance)
  std::string to;    // stored text of the window's last instant, or the balance's point
};
using SumPlan = std::vector<SumQuery>;

// Every figure of the plan, in plan order, from one read of the user's rows.
// A figure whose statement would fail counts 0, as does every figure when the
// read itself fails.
std::vector<double> SumsByScan(db::Database& db, uint64_t user_id, const SumPlan& plan);

}  // namespace talerwerk::dashboard
