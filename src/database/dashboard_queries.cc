#include "database/dashboard_queries.h"

#include "database/schema.h"
#include "database/sqlite/sqlite_sum.h"
#include "models/digest.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <set>
#include <string_view>
#include <tuple>

namespace talerwerk::db {
namespace {

// No ORDER BY: the rows come in the order the figures' statements visit them
// (see SumsByScan). The type column is the statements' own comparisons, and
// -amount is read from SQLite itself, so the value that the balance's
// "ELSE -amount" adds (an INTEGER for a non-numeric text, say) needs no
// second implementation of SQLite's arithmetic here.
// The rows after a kept state's bound and up to the bound of one being
// made: in the index's order every row dated up to a bound comes before
// every row dated after it, so the rows read go on from there.
#define TW_SCAN                                                                             \
  "SELECT date, CASE WHEN type = 'income' THEN 1 WHEN type = 'expense' THEN 2 ELSE 0 END, " \
  "amount, -amount FROM transactions WHERE user_id = ?"
constexpr std::string_view kScan = TW_SCAN;
constexpr std::string_view kScanAfter = TW_SCAN " AND date > ?";
constexpr std::string_view kScanThrough = TW_SCAN " AND date <= ?";
constexpr std::string_view kScanBetween = TW_SCAN " AND date > ? AND date <= ?";
#undef TW_SCAN
enum Col { kDate = 0, kType = 1, kAmount = 2, kNegated = 3 };
enum Type : int64_t { kOtherType = 0, kIncome = 1, kExpense = 2 };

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
    // Equal sums in the order of their groups, as SQLite gives them (without
    // a category first); PostgreSQL's groups come in any order.
    "ORDER BY total_amount DESC, t.category_id NULLS FIRST";
enum CategoryCol { kCategoryId = 0, kCategoryName = 1, kTotalAmount = 2, kCount = 3 };

// Where a stored `date` falls among the plan's bound texts, sorted as SQLite
// orders them. Class 2k lies strictly between bound k-1 and bound k, class
// 2k+1 is equal to bound k; so date >= bound j exactly when class >= 2j+1,
// and date <= bound j exactly when class <= 2j+1. Rows in one class belong to
// the same windows.
class BoundClasses {
 public:
  // `extra`: further bounds whose classes are asked for (ClassOf).
  BoundClasses(const SumPlan& plan, std::initializer_list<const std::string*> extra) {
    for (const SumQuery& q : plan) {
      if (q.kind != SumQuery::Kind::Balance) bounds_.push_back(q.from);
      bounds_.push_back(q.to);
    }
    for (const std::string* bound : extra) {
      if (bound != nullptr) bounds_.push_back(*bound);
    }
    // std::string compares bytes as unsigned, then length: SQLite's BINARY
    // collation of two TEXT values.
    std::ranges::sort(bounds_);
    bounds_.erase(std::ranges::unique(bounds_).begin(), bounds_.end());

    const size_t classes = 2 * bounds_.size() + 1;
    income_.resize(classes);
    expenses_.resize(classes);
    for (size_t i = 0; i < plan.size(); ++i) {
      const SumQuery& q = plan[i];
      const size_t hi = 2 * indexOf(q.to) + 1;
      if (q.kind == SumQuery::Kind::Balance) {
        balances_.push_back({i, hi});
        continue;
      }
      auto& targets = q.kind == SumQuery::Kind::Income ? income_ : expenses_;
      for (size_t c = 2 * indexOf(q.from) + 1; c <= hi && c < classes; ++c) {
        targets[c].push_back(i);
      }
    }
    std::ranges::stable_sort(balances_, {}, &BalanceBound::last_class);
  }

  // The class of the row's date, or nothing for NULL, which satisfies no
  // comparison. A number sorts before every text and a BLOB after every text.
  // `near` is the class of the row before: the rows mostly come in date order,
  // so the search starts there.
  std::optional<size_t> Of(const Row& row, size_t near) const {
    switch (row.ColumnType(kDate)) {
      case StorageClass::Null:
        return std::nullopt;
      case StorageClass::Integer:
      case StorageClass::Real:
        return 0;
      case StorageClass::Text: {
        const std::string_view date = row.TextView(kDate);
        const size_t k = boundAtOrAbove(date, near / 2);
        return k < bounds_.size() && bounds_[k] == date ? 2 * k + 1 : 2 * k;
      }
      case StorageClass::Blob:
        break;
    }
    return 2 * bounds_.size();
  }

  // The class of a text equal to `bound`, one of the plan's or the extra ones.
  size_t ClassOf(const std::string& bound) const { return 2 * indexOf(bound) + 1; }

  const std::vector<size_t>& Income(size_t c) const { return income_[c]; }
  const std::vector<size_t>& Expenses(size_t c) const { return expenses_[c]; }

  // A balance figure and the last class of the rows it adds.
  struct BalanceBound {
    size_t figure;
    size_t last_class;
  };
  // Sorted by last class.
  const std::vector<BalanceBound>& Balances() const { return balances_; }

 private:
  size_t indexOf(const std::string& bound) const {
    return static_cast<size_t>(std::ranges::lower_bound(bounds_, bound) - bounds_.begin());
  }

  // The first bound not below `date`, found by stepping up from bound `from`
  // while that is short, else by halving.
  size_t boundAtOrAbove(std::string_view date, size_t from) const {
    constexpr size_t kSteps = 4;
    const auto below = [&](size_t k) { return std::string_view(bounds_[k]) < date; };
    if (from > bounds_.size() || (from > 0 && !below(from - 1))) from = 0;
    for (size_t steps = 0; from < bounds_.size() && steps < kSteps; ++steps, ++from) {
      if (!below(from)) return from;
    }
    const auto it = std::ranges::lower_bound(
        bounds_.begin() + static_cast<std::ptrdiff_t>(from), bounds_.end(), date, {},
        [](const std::string& b) { return std::string_view(b); });
    return static_cast<size_t>(it - bounds_.begin());
  }

  std::vector<std::string> bounds_;
  // Per class, the plan indexes of the window sums a row of that class enters.
  std::vector<std::vector<size_t>> income_, expenses_;
  std::vector<BalanceBound> balances_;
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

// The balance figures: each adds every row up to its bound, in scan order.
// The figures whose bound lies at or beyond every row seen so far have added
// all those rows, so they share one running sum and get their own copy only
// when a row beyond their bound comes. Rows in date order (the index's order)
// thus cost one addition each; rows in another order (a table without the
// index) are also added to each copied figure whose bound they lie within.
//
// Going on from kept states, every row read lies after class `done`: the
// figures up to it are final, and `running` is the sum of every row up to it.
class BalanceSums {
 public:
  BalanceSums(const std::vector<BoundClasses::BalanceBound>& balances, SqliteSum running,
              size_t done)
      : balances_(balances), running_(running), furthest_(done) {
    while (shared_ < balances_.size() && balances_[shared_].last_class <= done) ++shared_;
  }

  void Add(size_t c, const SumArgument& amount, std::vector<SqliteSum>& sums) {
    if (c > furthest_) {
      for (; shared_ < balances_.size() && balances_[shared_].last_class < c; ++shared_) {
        sums[balances_[shared_].figure] = running_;
      }
      furthest_ = c;
    }
    for (size_t k = shared_; k-- > 0 && balances_[k].last_class >= c;) {
      amount.AddTo(sums[balances_[k].figure]);
    }
    amount.AddTo(running_);
  }

  void Finish(std::vector<SqliteSum>& sums) const {
    for (size_t k = shared_; k < balances_.size(); ++k) sums[balances_[k].figure] = running_;
  }

 private:
  const std::vector<BoundClasses::BalanceBound>& balances_;
  SqliteSum running_;
  size_t furthest_ = 0;  // the highest class seen
  size_t shared_ = 0;    // balances_[shared_..] are still the running sum
};

// Where a scan starts: the state of each of the plan's sums over the rows
// dated up to `through`, and of the sum of all those rows.
struct ScanStart {
  std::string through;
  std::vector<SqliteSum> sums;  // per figure of the plan
  SqliteSum running;
};

// The states of the plan's sums, in plan order: from a start, over the rows
// dated after its `through`, else over all rows; only the rows dated up to
// `upto` when given.
Result<std::vector<SqliteSum>> scanSums(ReadTxn& tx, uint64_t user_id, const SumPlan& plan,
                                        const ScanStart* start, const std::string* upto) {
  const BoundClasses classes(plan, {start ? &start->through : nullptr, upto});
  const bool compensated = LinkedSumIsCompensated();
  std::vector<SqliteSum> sums =
      start ? start->sums : std::vector<SqliteSum>(plan.size(), SqliteSum(compensated));
  BalanceSums balances(classes.Balances(), start ? start->running : SqliteSum(compensated),
                       start ? classes.ClassOf(start->through) : 0);

  // SUM adds in the order its statement visits the rows, and the order
  // decides the last bits of a double. The scan and every figure's statement
  // select by `user_id` = ? alike, so SQLite takes the same path for both:
  // the user's index where Connect made it (rows by date, then by the
  // index's further columns), the table in id order where the file lacks it.
  // An engine whose planner may pick another path names the index's order.
  Values args{user_id};
  if (start) args.emplace_back(start->through);
  if (upto) args.emplace_back(*upto);
  const std::string statement =
      std::string(start ? (upto ? kScanBetween : kScanAfter) : (upto ? kScanThrough : kScan)) +
      std::string(tx.SqlDialect().user_rows_in_index_order);
  size_t previous = 0;
  auto scanned = tx.Query(statement, args, [&](const Row& row) {
    const auto c = classes.Of(row, previous);
    if (!c) return;
    previous = *c;
    const int64_t type = row.Int(kType);
    const bool income = type == kIncome;
    const SumArgument amount = SumArgument::Of(row, kAmount);
    if (income) {
      for (size_t i : classes.Income(*c)) amount.AddTo(sums[i]);
    } else if (type == kExpense) {
      for (size_t i : classes.Expenses(*c)) amount.AddTo(sums[i]);
    }
    balances.Add(*c, income ? amount : SumArgument::Of(row, kNegated), sums);
  });
  if (!scanned) return std::unexpected(scanned.error());
  balances.Finish(sums);
  return sums;
}

// The kept sums: what each row holds, and which order they were added in.
constexpr std::string_view kKeptSums =
    "SELECT through, kind, window_from, window_to, state FROM dashboard_sums "
    "WHERE user_id = ? AND scan_order = ?";
constexpr std::string_view kKeptThrough =
    "SELECT EXISTS (SELECT 1 FROM dashboard_sums WHERE user_id = ? AND scan_order = ? AND "
    "through = ?)";
constexpr std::string_view kDropKept = "DELETE FROM dashboard_sums WHERE user_id = ?";
constexpr std::string_view kKeepSum =
    "INSERT INTO dashboard_sums (user_id, through, scan_order, kind, window_from, window_to, "
    "state) VALUES (?, ?, ?, ?, ?, ?, ?)";

// The order the kept states were added in: a digest of the index that sets it.
const std::string& scanOrder() {
  static const std::string order = Sha256Hex(TransactionsUserDateIndex()).substr(0, 16);
  return order;
}

// Whether a read of the user's rows follows the (user_id, date, ...) index,
// so that the rows up to a date come first: the engine's scan names that
// order, or the file has the index as Connect makes it. Kept states serve
// only then.
bool scanFollowsIndex(ReadTxn& tx) {
  if (!tx.SqlDialect().user_rows_in_index_order.empty()) return true;
  const std::string_view query = tx.SqlDialect().index_statement;
  if (query.empty()) return false;
  bool same = false;
  auto read =
      tx.Query(query, {std::string_view("idx_transactions_user_id_date")},
               [&](const Row& row) { same = row.TextView(0) == TransactionsUserDateIndex(); });
  return read && same;
}

std::string_view kindName(SumQuery::Kind kind) {
  switch (kind) {
    case SumQuery::Kind::Income:
      return "income";
    case SumQuery::Kind::Expenses:
      return "expense";
    case SumQuery::Kind::Balance:
      break;
  }
  return "balance";
}

// A figure's key among the kept rows: kind, first and last bound.
using SumKey = std::tuple<std::string, std::string, std::string>;
SumKey keyOf(const SumQuery& q) {
  return {std::string(kindName(q.kind)), q.kind == SumQuery::Kind::Balance ? "" : q.from, q.to};
}

struct KeptSums {
  std::string through;
  std::map<SumKey, SqliteSum> sums;
};

// The user's kept states, when they are whole and in this order and form.
std::optional<KeptSums> readKept(ReadTxn& tx, uint64_t user_id) {
  if (!scanFollowsIndex(tx)) return std::nullopt;
  KeptSums kept;
  bool whole = true, first = true;
  auto read = tx.Query(kKeptSums, {user_id, scanOrder()}, [&](const Row& row) {
    if (first) kept.through = row.Text(0);
    first = false;
    auto state = SqliteSum::FromStateText(row.TextView(4));
    if (!state || row.TextView(0) != kept.through) {
      whole = false;
      return;
    }
    kept.sums.emplace(SumKey{row.Text(1), row.Text(2), row.Text(3)}, *state);
  });
  if (!read || !whole || first) return std::nullopt;
  return kept;
}

// The start of a scan of `plan` from kept states: each window that begins
// up to their bound and each balance up to it must be kept, and the balance
// at the bound itself; a window beginning after it starts empty. Nothing
// when one is missing (a month, day or week not kept, another zone).
std::optional<ScanStart> startFrom(const KeptSums& kept, const SumPlan& plan) {
  const auto find = [&](const SumKey& key) -> const SqliteSum* {
    const auto it = kept.sums.find(key);
    return it == kept.sums.end() ? nullptr : &it->second;
  };
  const SqliteSum* running = find({"balance", "", kept.through});
  if (running == nullptr) return std::nullopt;
  ScanStart start{kept.through, std::vector<SqliteSum>(plan.size(), SqliteSum()), *running};
  for (size_t i = 0; i < plan.size(); ++i) {
    const SumQuery& q = plan[i];
    const bool kept_part =
        q.kind == SumQuery::Kind::Balance ? q.to <= kept.through : q.from <= kept.through;
    if (!kept_part) continue;
    const SqliteSum* state = find(keyOf(q));
    if (state == nullptr) return std::nullopt;
    start.sums[i] = *state;
  }
  return start;
}

}  // namespace

std::vector<double> SumsByScan(ReadTxn& tx, uint64_t user_id, const SumPlan& plan) {
  const auto kept = readKept(tx, user_id);
  const auto start = kept ? startFrom(*kept, plan) : std::nullopt;
  const auto sums = scanSums(tx, user_id, plan, start ? &*start : nullptr, nullptr);
  std::vector<double> figures(plan.size(), 0.0);
  if (!sums) return figures;  // deliberate: a failing sum counts 0, never an error
  for (size_t i = 0; i < sums->size(); ++i) figures[i] = (*sums)[i].Coalesced().value_or(0.0);
  return figures;
}

Result<bool> DashboardSumsAreOld(ReadTxn& tx, uint64_t user_id, const std::string& through) {
  if (!scanFollowsIndex(tx)) return false;
  bool kept = false;
  auto read = tx.Query(kKeptThrough, {user_id, scanOrder(), through},
                       [&](const Row& row) { kept = row.Int(0) != 0; });
  if (!read) return std::unexpected(read.error());
  return !kept;
}

Result<void> KeepDashboardSums(WriteTxn& tx, uint64_t user_id, const SumPlan& plan,
                               const std::string& through) {
  if (!scanFollowsIndex(tx)) return {};
  SumPlan kept_plan = plan;
  const SumQuery at_bound{SumQuery::Kind::Balance, "", through};
  if (std::ranges::none_of(plan, [&](const SumQuery& q) { return keyOf(q) == keyOf(at_bound); })) {
    kept_plan.push_back(at_bound);
  }
  // From yesterday's states where they are still kept: one day's rows.
  const auto kept = readKept(tx, user_id);
  if (kept && kept->through == through) return {};  // kept by a Write queued before this one
  const auto start = kept && kept->through < through ? startFrom(*kept, kept_plan) : std::nullopt;
  auto sums = scanSums(tx, user_id, kept_plan, start ? &*start : nullptr, &through);
  if (!sums) return std::unexpected(sums.error());

  if (auto dropped = tx.Exec(kDropKept, {user_id}); !dropped) {
    return std::unexpected(dropped.error());
  }
  std::set<SumKey> written;
  for (size_t i = 0; i < kept_plan.size(); ++i) {
    const SumQuery& q = kept_plan[i];
    const bool begun = q.kind == SumQuery::Kind::Balance ? q.to <= through : q.from <= through;
    if (!begun || !written.insert(keyOf(q)).second) continue;
    const auto& [kind, from, to] = keyOf(q);
    auto r =
        tx.Exec(kKeepSum, {user_id, through, scanOrder(), kind, from, to, (*sums)[i].StateText()});
    if (!r) return std::unexpected(r.error());
  }
  return {};
}

Result<std::vector<CategoryTotal>> ExpensesByCategory(ReadTxn& tx, uint64_t user_id,
                                                      const Time& since) {
  std::vector<CategoryTotal> rows;
  auto read = tx.Query(kCategoryStatement, {user_id, since}, [&](const Row& r) {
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
