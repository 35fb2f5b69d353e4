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
// The same from a bound on: the rows the window figures can reach.
constexpr std::string_view kScanFrom =
    "SELECT date, type, amount, -amount FROM transactions WHERE user_id = ? AND date >= ?";

// The balance's sum over the rows before that bound, in the state sum() leaves
// it: the plain double sum, the exact one (an INTEGER while every value was
// one) and the count. Fails with "integer overflow" when the exact sum
// overflows.
constexpr std::string_view kBalanceBefore =
    "SELECT TOTAL(v), SUM(v), typeof(SUM(v)), COUNT(v) FROM (SELECT CASE WHEN type = 'income' "
    "THEN amount ELSE -amount END AS v FROM transactions WHERE user_id = ? AND date < ?)";
enum BeforeCol { kTotal = 0, kSum = 1, kSumType = 2, kValues = 3 };

// Whether the user's rows are read by date: only then are the rows before a
// bound the first ones every balance statement adds.
constexpr std::string_view kDateIndex =
    "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'idx_transactions_user_id_date'";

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

// The lowest bound of the plan: no income or expense window reaches below
// it and every balance point lies on or above it.
std::optional<std::string> lowestBound(const SumPlan& plan) {
  std::optional<std::string> lowest;
  for (const SumQuery& q : plan) {
    const std::string& bound = q.kind == SumQuery::Kind::Balance ? q.to : q.from;
    if (!lowest || bound < *lowest) lowest = bound;
  }
  return lowest;
}

// sum() over the balance's values of the user's rows dated before `bound`, in
// the order its statements add them; nothing where that state cannot be
// read (the compensated sum, an overflow, no index by date, a failure).
std::optional<SqliteSum> balanceBefore(Database& db, uint64_t user_id, const std::string& bound) {
  if (LinkedSumIsCompensated()) return std::nullopt;
  bool indexed = false;
  if (!db.Query(kDateIndex, {}, [&](const Row&) { indexed = true; }) || !indexed) {
    return std::nullopt;
  }
  std::optional<SqliteSum> sum;
  auto read = db.Query(kBalanceBefore, {user_id, bound}, [&](const Row& row) {
    // typeof(SUM) is "null" for no values, "integer" while exact.
    const bool exact = row.TextView(kSumType) != "real";
    sum = SqliteSum::PlainResumed(
        row.Real(kTotal), exact ? std::optional(row.Int(kSum)) : std::nullopt, row.Int(kValues));
  });
  if (!read) return std::nullopt;
  return sum;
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
  // the table in id order where the file lacks it. By date, the rows before
  // the lowest bound are the first every balance adds and in no other
  // figure: SQLite sums them once and the scan starts at that bound.
  const std::optional<std::string> lowest = lowestBound(plan);
  const std::optional<SqliteSum> before =
      lowest ? balanceBefore(db, user_id, *lowest) : std::nullopt;
  if (before) {
    for (size_t i = 0; i < plan.size(); ++i) {
      if (plan[i].kind == SumQuery::Kind::Balance) sums[i] = *before;
    }
  }
  const auto add = [&](const Row& row) {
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
  };
  auto scanned =
      before ? db.Query(kScanFrom, {user_id, *lowest}, add) : db.Query(kScan, {user_id}, add);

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
