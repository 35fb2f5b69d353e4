#include "database/dashboard_queries.h"

#include "database/sqlite_sum.h"

#include <algorithm>
#include <string_view>

namespace talerwerk::db {
namespace {

// No ORDER BY: the rows come in the order the figures' statements visit them
// (see SumsByScan). -amount is read from SQLite itself, so the value that the
// balance's "ELSE -amount" adds (an INTEGER for a non-numeric text, say)
// needs no second implementation of SQLite's arithmetic here.
constexpr std::string_view kScan =
    "SELECT date, type, amount, -amount FROM transactions WHERE user_id = ?";
enum Col { kDate = 0, kType = 1, kAmount = 2, kNegated = 3 };

constexpr std::string_view kCategoryStatement =
    "SELECT "
    "t.category_id, "
    "c.name as category_name, "
    "SUM(t.amount) as total_amount, "
    "COUNT(*) as count "
    "FROM transactions t "
    "LEFT JOIN categories c ON t.category_id = c.id "
    "WHERE t.user_id = ? AND t.date >= ? AND t.type = 'expense' "
    "GROUP BY t.category_id, c.name "
    "ORDER BY total_amount DESC";
enum CategoryCol { kCategoryId = 0, kCategoryName = 1, kTotalAmount = 2, kCount = 3 };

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
  std::optional<size_t> Of(const Row& row) const {
    switch (row.ColumnType(kDate)) {
      case StorageClass::Null:
        return std::nullopt;
      case StorageClass::Integer:
      case StorageClass::Real:
        return 0;
      case StorageClass::Text: {
        const std::string_view date = row.TextView(kDate);
        const auto it = std::ranges::lower_bound(
            bounds_, date, {}, [](const std::string& b) { return std::string_view(b); });
        const size_t k = static_cast<size_t>(it - bounds_.begin());
        return it != bounds_.end() && *it == date ? 2 * k + 1 : 2 * k;
      }
      case StorageClass::Blob:
        break;
    }
    return 2 * bounds_.size();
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
  StorageClass type = StorageClass::Null;
  int64_t integer = 0;
  double real = 0;

  static SumArgument Of(const Row& row, int col) {
    SumArgument a{row.ColumnType(col)};
    if (a.type == StorageClass::Integer) {
      a.integer = row.Int(col);
    } else if (a.type != StorageClass::Null) {
      a.real = row.Real(col);
    }
    return a;
  }

  void AddTo(SqliteSum& sum) const {
    if (type == StorageClass::Integer) {
      sum.AddInteger(integer);
    } else if (type != StorageClass::Null) {
      sum.AddReal(real);
    }
  }
};

// "type = 'income'": only a TEXT value can equal a text.
bool typeIs(const Row& row, std::string_view type) {
  return row.ColumnType(kType) == StorageClass::Text && row.TextView(kType) == type;
}

}  // namespace

std::vector<double> SumsByScan(Database& db, uint64_t user_id, const SumPlan& plan) {
  const BoundClasses classes(plan);
  const bool compensated = LinkedSumIsCompensated();
  std::vector<SqliteSum> sums(plan.size(), SqliteSum(compensated));

  // SUM adds in the order its statement visits the rows, and the order
  // decides the last bits of a double. The scan and every figure's statement
  // select by `user_id` = ? alike, so SQLite takes the same path for both:
  // the (user_id, date) index where Connect made it (rows by date, then id),
  // the table in id order where the file lacks it.
  auto scanned = db.Query(kScan, {user_id}, [&](const Row& row) {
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

Result<std::vector<CategoryTotal>> ExpensesByCategory(Database& db, uint64_t user_id,
                                                      const Time& since) {
  std::vector<CategoryTotal> rows;
  auto read = db.Query(kCategoryStatement, {user_id, since}, [&](const Row& r) {
    rows.push_back({.CategoryID = r.OptId(kCategoryId),
                    .CategoryName = r.IsNull(kCategoryName) ? std::nullopt
                                                            : std::optional(r.Text(kCategoryName)),
                    .TotalAmount = r.Real(kTotalAmount),
                    .Count = r.Int(kCount)});
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return rows;
}

}  // namespace talerwerk::db
