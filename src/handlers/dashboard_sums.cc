#include "handlers/dashboard_sums.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace talerwerk::dashboard {
namespace {

// -amount is read from SQLite itself, so the value that the balance's
// "ELSE -amount" adds (an INTEGER for a non-numeric text, say) needs no
// second implementation of SQLite's arithmetic here.
constexpr std::string_view kScan =
    "SELECT date, type, amount, -amount FROM transactions WHERE user_id = ?";
enum Col { kDate = 0, kType = 1, kAmount = 2, kNegated = 3 };

constexpr int64_t kKbnSplit = 4'503'599'627'370'496;  // 2^52

// Where a stored `date` falls among the plan's bound texts, sorted as SQLite
// orders them. Class 2k lies strictly between bound k-1 and bound k, class
// 2k+1 is equal to bound k; so date >= bound j exactly when class >= 2j+1,
// and date <= bound j exactly when class <= 2j+1. Rows in one class belong to
// the same windows.
class BoundClasses {
 public:
  explicit BoundClasses(const SumPlan& plan) {
    for (const SumQuery& q : plan) {
      if (q.kind != SumQuery::Kind::Balance) bounds_.push_back(q.from);
      bounds_.push_back(q.to);
    }
    // std::string compares bytes as unsigned, then length: SQLite's BINARY
    // collation of two TEXT values.
    std::ranges::sort(bounds_);
    bounds_.erase(std::ranges::unique(bounds_).begin(), bounds_.end());

    const size_t classes = 2 * bounds_.size() + 1;
    income_.resize(classes);
    expenses_.resize(classes);
    balance_.resize(classes);
    for (size_t i = 0; i < plan.size(); ++i) {
      const SumQuery& q = plan[i];
      const size_t hi = 2 * indexOf(q.to) + 1;
      const size_t lo = q.kind == SumQuery::Kind::Balance ? 0 : 2 * indexOf(q.from) + 1;
      auto& targets = q.kind == SumQuery::Kind::Income     ? income_
                      : q.kind == SumQuery::Kind::Expenses ? expenses_
                                                           : balance_;
      for (size_t c = lo; c <= hi && c < classes; ++c) targets[c].push_back(i);
    }
  }

  // The class of the row's date, or nothing for NULL, which satisfies no
  // comparison. A number sorts before every text and a BLOB after every text.
  std::optional<size_t> Of(const db::Row& row) const {
    switch (row.ColumnType(kDate)) {
      case SQLITE_NULL:
        return std::nullopt;
      case SQLITE_INTEGER:
      case SQLITE_FLOAT:
        return 0;
      case SQLITE_TEXT: {
        const std::string_view date = row.TextView(kDate);
        const auto it = std::ranges::lower_bound(
            bounds_, date, {}, [](const std::string& b) { return std::string_view(b); });
        const size_t k = static_cast<size_t>(it - bounds_.begin());
        return it != bounds_.end() && *it == date ? 2 * k + 1 : 2 * k;
      }
      default:
        return 2 * bounds_.size();
    }
  }

  const std::vector<size_t>& Income(size_t c) const { return income_[c]; }
  const std::vector<size_t>& Expenses(size_t c) const { return expenses_[c]; }
  const std::vector<size_t>& Balance(size_t c) const { return balance_[c]; }

 private:
  size_t indexOf(const std::string& bound) const {
    return static_cast<size_t>(std::ranges::lower_bound(bounds_, bound) - bounds_.begin());
  }

  std::vector<std::string> bounds_;
  // Per class, the plan indexes of the sums a row of that class enters.
  std::vector<std::vector<size_t>> income_, expenses_, balance_;
};

// One argument handed to sum(), as SQLite types it: NULL is skipped, an
// INTEGER is added exactly, anything else (REAL, or a text or blob that is not
// a number, which the column's REAL affinity leaves as it is) as its double.
// Read once per row: the column calls cost more than the additions.
struct SumArgument {
  int type = SQLITE_NULL;
  int64_t integer = 0;
  double real = 0;

  static SumArgument Of(const db::Row& row, int col) {
    SumArgument a{row.ColumnType(col)};
    if (a.type == SQLITE_INTEGER) {
      a.integer = row.Int(col);
    } else if (a.type != SQLITE_NULL) {
      a.real = row.Real(col);
    }
    return a;
  }

  void AddTo(SqliteSum& sum) const {
    if (type == SQLITE_INTEGER) {
      sum.AddInteger(integer);
    } else if (type != SQLITE_NULL) {
      sum.AddReal(real);
    }
  }
};

// "type = 'income'": only a TEXT value can equal a text.
bool typeIs(const db::Row& row, std::string_view type) {
  return row.ColumnType(kType) == SQLITE_TEXT && row.TextView(kType) == type;
}

}  // namespace

bool LinkedSumIsCompensated() {
  return sqlite3_libversion_number() >= 3'043'000;
}

void SqliteSum::AddInteger(int64_t value) {
  ++count_;
  if (!compensated_) {
    real_ += static_cast<double>(value);
    if (!approx_ && !overflow_ && __builtin_add_overflow(integer_, value, &integer_)) {
      approx_ = overflow_ = true;
    }
    return;
  }
  if (approx_) {
    kbnStepInteger(value);
    return;
  }
  if (int64_t sum; !__builtin_add_overflow(integer_, value, &sum)) {
    integer_ = sum;
    return;
  }
  overflow_ = true;
  kbnStart();
  kbnStepInteger(value);
}

void SqliteSum::AddReal(double value) {
  ++count_;
  if (!compensated_) {
    real_ += value;
    approx_ = true;
    return;
  }
  if (approx_) {
    overflow_ = false;  // a real value after an overflow makes the sum a real one
  } else {
    kbnStart();
  }
  kbnStep(value);
}

std::optional<double> SqliteSum::Coalesced() const {
  if (count_ == 0) return 0.0;
  if (!approx_) return static_cast<double>(integer_);
  if (overflow_) return std::nullopt;
  double result = real_;
  if (compensated_ && std::isfinite(error_)) result = real_ + error_;
  return std::isnan(result) ? 0.0 : result;
}

// The compensated steps as SQLite 3.43+ writes them (volatile there too, so
// no compiler may fold the error term away).
void SqliteSum::kbnStep(double value) {
  volatile double s = real_;
  volatile double t = s + value;
  if (std::fabs(s) > std::fabs(value)) {
    error_ += (s - t) + value;
  } else {
    error_ += (value - t) + s;
  }
  real_ = t;
}

// Integers from 2^52 on are split so that no bit is lost in the double steps.
void SqliteSum::kbnStepInteger(int64_t value) {
  if (value <= -kKbnSplit || value >= kKbnSplit) {
    const int64_t small = value % 16384;
    kbnStep(static_cast<double>(value - small));
    kbnStep(static_cast<double>(small));
  } else {
    kbnStep(static_cast<double>(value));
  }
}

void SqliteSum::kbnStart() {
  approx_ = true;
  if (integer_ <= -kKbnSplit || integer_ >= kKbnSplit) {
    const int64_t small = integer_ % 16384;
    real_ = static_cast<double>(integer_ - small);
    error_ = static_cast<double>(small);
  } else {
    real_ = static_cast<double>(integer_);
    error_ = 0;
  }
}

std::vector<double> SumsByScan(db::Database& db, uint64_t user_id, const SumPlan& plan) {
  const BoundClasses classes(plan);
  const bool compensated = LinkedSumIsCompensated();
  std::vector<SqliteSum> sums(plan.size(), SqliteSum(compensated));

  // The scan visits the rows in the table's order, as each statement's own
  // scan does, so every sum sees its rows in the same order.
  auto scanned = db.Query(kScan, {user_id}, [&](const db::Row& row) {
    const auto c = classes.Of(row);
    if (!c) return;
    const bool income = typeIs(row, "income");
    const SumArgument amount = SumArgument::Of(row, kAmount);
    if (income) {
      for (size_t i : classes.Income(*c)) amount.AddTo(sums[i]);
    } else if (typeIs(row, "expense")) {
      for (size_t i : classes.Expenses(*c)) amount.AddTo(sums[i]);
    }
    const SumArgument signed_amount = income ? amount : SumArgument::Of(row, kNegated);
    for (size_t i : classes.Balance(*c)) signed_amount.AddTo(sums[i]);
  });

  std::vector<double> figures(plan.size(), 0.0);
  if (!scanned) return figures;  // deliberate: a failing sum counts 0, never an error
  for (size_t i = 0; i < sums.size(); ++i) figures[i] = sums[i].Coalesced().value_or(0.0);
  return figures;
}

}  // namespace talerwerk::dashboard
