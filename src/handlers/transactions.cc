// The transactions page and its commands (see transactions.h).
#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <vector>

#include "database/category_rules.h"
#include "database/clearing_deletes.h"
#include "database/records.h"
#include "database/transaction_search.h"
#include "handlers/form_values.h"
#include "handlers/page_messages.h"
#include "handlers/record_commands.h"
#include "handlers/text_limits.h"
#include "handlers/transaction_filter_query.h"
#include "handlers/transactions.h"
#include "http/urlencoded.h"
#include "models/amount.h"
#include "models/occurrences.h"
#include "session/guard.h"
#include "views/json_writer.h"
#include "views/transactions_page.h"

namespace talerwerk {
namespace {

constexpr int64_t kMaxRulesPerUser = 500;

// A reference field names a row only when it is usable and the row is the
// user's own; anything else is silently no reference, never an error.
template <class R>
std::optional<uint64_t> ownedReference(db::ReadTxn& tx, std::string_view field, uint64_t user_id) {
  const auto id = forms::ParseReferenceId(field);
  if (!id) return std::nullopt;
  auto row = db::FindOwned<R>(tx, user_id, *id);
  if (!row) return std::nullopt;
  return row->ID;
}

// A small whole number inside [low, high], else nothing.
std::optional<int64_t> smallIntWithin(std::string_view field, int64_t low, int64_t high) {
  const auto value = forms::ParseSmallInt(field);
  if (!value || *value < low || *value > high) return std::nullopt;
  return value;
}

template <class R>
std::vector<R> orEmpty(db::Result<std::vector<R>> rows) {
  return rows ? std::move(*rows) : std::vector<R>{};
}

// The transaction the form describes (without its times), or the code of the
// first failed check: required fields, lengths, amount, date.
std::expected<Transaction, std::string_view> transactionOfForm(db::ReadTxn& tx,
                                                               const http::Fields& form,
                                                               uint64_t user_id) {
  const std::string_view description = form.Get("description"), amount = form.Get("amount"),
                         type = form.Get("type"), date = form.Get("date");
  if (description.empty() || amount.empty() || type.empty() || date.empty()) {
    return std::unexpected("error=required_fields");
  }
  if (forms::AnyLongerThan(forms::kTextLimit, {description, type}))
    return std::unexpected("error=too_long");
  const auto value = ReadAmount(amount);
  if (!value) return std::unexpected("error=invalid_amount");
  const auto day = forms::ParseDay(date);
  if (!day) return std::unexpected("error=invalid_date");

  Transaction t;
  t.Description = description;
  t.Amount = std::fabs(*value);  // the type gives the direction
  t.Type = type;  // stored as sent: the page shows any type but "income" as money out
  t.Date = *day;
  t.CategoryID = ownedReference<Category>(tx, form.Get("category_id"), user_id);
  t.BankAccountID = ownedReference<BankAccount>(tx, form.Get("bank_account_id"), user_id);
  return t;
}

// The rule the form describes (without its times and state), or the code of
// the first failed check, in the order of transactionOfForm.
std::expected<RecurrenceRule, std::string_view> ruleOfForm(db::ReadTxn& tx,
                                                           const http::Fields& form,
                                                           uint64_t user_id) {
  const std::string_view description = form.Get("description"), amount = form.Get("amount"),
                         type = form.Get("type"), start_date = form.Get("start_date"),
                         interval = form.Get("interval");
  if (description.empty() || amount.empty() || type.empty() || start_date.empty() ||
      interval.empty()) {
    return std::unexpected("error=required_fields");
  }
  if (forms::AnyLongerThan(forms::kTextLimit, {description, type, interval})) {
    return std::unexpected("error=too_long");
  }
  const auto value = ReadAmount(amount);
  if (!value) return std::unexpected("error=invalid_amount");
  const auto start = forms::ParseDay(start_date);
  // A start centuries back would book hundreds of thousands of rows at once.
  if (!start || *start < *UtcDay(1900, 1, 1)) return std::unexpected("error=invalid_date");

  RecurrenceRule r;
  r.Description = description;
  r.Amount = std::fabs(*value);
  r.Type = type;
  r.StartDate = *start;
  r.Interval = interval;  // stored as sent; an unknown word shows as "Beendet"
  // The optional fields fall back silently: no end, every 1 interval, no day.
  r.EndDate = forms::ParseDay(form.Get("end_date"));
  r.IntervalCount =
      smallIntWithin(form.Get("interval_count"), 1, std::numeric_limits<int64_t>::max())
          .value_or(1);
  r.CategoryID = ownedReference<Category>(tx, form.Get("category_id"), user_id);
  r.BankAccountID = ownedReference<BankAccount>(tx, form.Get("bank_account_id"), user_id);
  r.DayOfMonth = smallIntWithin(form.Get("day_of_month"), 1, 31);
  r.DayOfWeek = smallIntWithin(form.Get("day_of_week"), 0, 6);
  r.IsActive = true;  // a new rule runs; an update keeps the stored state
  return r;
}

// A booked transaction stays the booking of its rule.
void keepBooking(const Transaction& stored, Transaction& updated) {
  updated.IsRecurring = stored.IsRecurring;
  updated.RecurrenceRuleID = stored.RecurrenceRuleID;
}

// A transaction typed without a category takes the one its rules choose.
db::Result<void> sortByRules(db::ReadTxn& tx, uint64_t user_id, Transaction& t) {
  if (t.CategoryID) return {};
  auto sorter = db::LoadCategorySorter(tx, user_id, /*learn=*/false);
  if (!sorter) return std::unexpected(sorter.error());
  t.CategoryID = sorter->CategoryFor(t.Description, t.BankAccountID);
  return {};
}

constexpr RecordFlow<Transaction> kTransactions{
    .page = "/transactions",
    .created = "transaction_created",
    .updated = "transaction_updated",
    .bad_id = "Ungültige Transaktions-ID",
    .missing = "Transaktion nicht gefunden",
    .of_form = transactionOfForm,
    // Another user's id deletes nothing and reads as not found.
    .remove = DeleteOwnedRow<Transaction>,
    .keep = keepBooking,
    .complete_new = sortByRules,
};

// An update keeps the rule's state as it stands in the writing transaction:
// a booking run or a toggle in between is never undone.
void keepState(const RecurrenceRule& stored, RecurrenceRule& updated) {
  updated.IsActive = stored.IsActive;
  updated.LastGenerated = stored.LastGenerated;
}

constexpr RecordFlow<RecurrenceRule> kRules{
    .page = "/transactions",
    .created = "recurring_created",
    .updated = "recurring_updated",
    .bad_id = "Ungültige Regel-ID",
    .missing = "Regel nicht gefunden",
    .of_form = ruleOfForm,
    // Its bookings stay, no longer marked as recurring.
    .remove = db::DeleteRecurrenceRuleClearingReferences,
    .keep = keepState,
};

// At most this many rows change in one bulk request.
constexpr size_t kBulkLimit = 1000;

}  // namespace

TransactionFilter OwnedTransactionFilter(db::ReadTxn& tx, uint64_t user_id,
                                         const http::Fields& query) {
  TransactionFilter filter = ReadTransactionFilter(query);
  // Another user's id, or a missing one, is no filter at all ("Alle").
  using K = ReferenceFilter::Kind;
  if (filter.category.kind == K::Id && !db::FindOwned<Category>(tx, user_id, filter.category.id)) {
    filter.category = {};
  }
  if (filter.account.kind == K::Id && !db::FindOwned<BankAccount>(tx, user_id, filter.account.id)) {
    filter.account = {};
  }
  return filter;
}

http::Response TransactionsHandler::ShowTransactions(const http::Request& req,
                                                     const session::SignedIn& user) {
  // A failing query leaves its list empty; the page is written all the same.
  TransactionFilter filter;
  db::FilterTotals totals;
  std::vector<views::ListItem> rows;
  std::vector<BankAccount> bank_accounts;
  std::vector<Category> categories;
  std::vector<RecurrenceRuleView> rules;
  // One snapshot: the page, its count and sums, and the selects agree.
  (void)db_.Read([&](db::ReadTxn& tx) -> db::Result<void> {
    filter = OwnedTransactionFilter(tx, user.UserID, req.Query());
    // The selects offer the user's rows by name.
    bank_accounts = orEmpty(db::ListOwned<BankAccount>(tx, user.UserID, "ORDER BY `name`, `id`"));
    db::FilteredListing listing =
        db::FilteredList(tx, user.UserID, filter).value_or(db::FilteredListing{});
    totals = listing.totals;
    for (db::ListedRow& row : listing.rows) {
      if (auto* t = std::get_if<TransactionView>(&row)) {
        rows.emplace_back(std::move(*t));
      } else {
        rows.emplace_back(
            views::NamedTransfers({std::move(std::get<Transfer>(row))}, bank_accounts).front());
      }
    }
    categories = orEmpty(db::ListOwned<Category>(tx, user.UserID, "ORDER BY `name`, `id`"));
    for (RecurrenceRule& rule : orEmpty(db::ListOwned<RecurrenceRule>(tx, user.UserID))) {
      rules.push_back({std::move(rule), {}, {}});
    }
    // The accounts too, for the edit dialog's values.
    if (!db::LoadCategories(tx, user.UserID, rules) ||
        !db::LoadBankAccounts(tx, user.UserID, rules)) {
      rules.clear();
    }
    return {};
  });

  // The dialogs' default day (today) is by the server's clock.
  return http::HtmlBody(views::TransactionsPage({
      .user_name = user.UserName,
      .rows = std::move(rows),
      .filter = filter,
      .summary = {totals.count, totals.income, totals.expenses},
      .rules = std::move(rules),
      .categories = std::move(categories),
      .bank_accounts = std::move(bank_accounts),
      .today = FormatIsoDate(Time::Now()),
      .booking = booking_,
      .messages = PageMessages(req),
  }));
}

http::Response TransactionsHandler::CreateTransaction(const http::Request& req,
                                                      const session::SignedIn& user) {
  return CreateRecord(db_, kTransactions, req, user);
}

http::Response TransactionsHandler::UpdateTransaction(const http::Request& req,
                                                      const session::SignedIn& user) {
  return UpdateRecord(db_, kTransactions, req, user);
}

http::Response TransactionsHandler::CreateRecurringTransaction(const http::Request& req,
                                                               const session::SignedIn& user) {
  // Each rule books on every page load: their number per user is bounded.
  auto rules =
      db_.Read([&](db::ReadTxn& tx) { return db::CountOwned<RecurrenceRule>(tx, user.UserID); });
  if (rules && *rules >= kMaxRulesPerUser)
    return http::SeeOther("/transactions?error=too_many_rules");
  return CreateRecord(db_, kRules, req, user);
}

http::Response TransactionsHandler::UpdateRecurrenceRule(const http::Request& req,
                                                         const session::SignedIn& user) {
  return UpdateRecord(db_, kRules, req, user);
}

http::Response TransactionsHandler::DeleteTransaction(const http::Request& req,
                                                      const session::SignedIn& user) {
  return DeleteRecord(db_, kTransactions, req, user);
}

http::Response TransactionsHandler::BulkTransactions(const http::Request& req,
                                                     const session::SignedIn& user) {
  const http::Fields& form = req.Form();
  // The way back: the filter and page the form was sent from, read and
  // written again, so only the list's own parameters return.
  const std::string back =
      FilterQuery(ReadTransactionFilter(http::ParseUrlEncoded(form.Get("back"))), true);
  const auto answer = [&](std::string_view message) {
    return record_commands::backTo("/transactions", JoinQuery(back, message));
  };
  std::vector<uint64_t> ids;
  size_t sent = 0;
  for (const auto& [name, value] : form.Entries()) {
    if (name != "ids" || value.empty()) continue;
    ++sent;
    // An id that does not parse names no row of the user's: left alone.
    if (const auto id = forms::ParsePathId(value)) ids.push_back(*id);
  }
  const std::string_view action = form.Get("action");
  if (sent == 0 || (action != "categorize" && action != "delete")) {
    return answer("error=required_fields");
  }
  if (sent > kBulkLimit) return answer("error=too_many");

  if (action == "delete") {
    auto deleted =
        db_.Write([&](db::WriteTxn& tx) { return db::DeleteOwnedMany(tx, user.UserID, ids); });
    if (!deleted) return answer("error=update_failed");
    return answer(fmt::format("success=bulk_deleted&count={}", *deleted));
  }
  std::optional<uint64_t> category;
  if (const std::string_view field = form.Get("category_id"); !field.empty()) {
    category = forms::ParseReferenceId(field);
    if (!category) return answer("error=not_found");
  }
  auto changed = db_.Write(
      [&](db::WriteTxn& tx) { return db::CategorizeOwned(tx, user.UserID, ids, category); });
  if (!changed) {
    return answer(changed.error().IsNotFound() ? "error=not_found" : "error=update_failed");
  }
  return answer(fmt::format("success=bulk_updated&count={}", *changed));
}

http::Response TransactionsHandler::ToggleRecurrenceRule(const http::Request& req,
                                                         const session::SignedIn& user) {
  const auto id = forms::ParsePathId(req.Param("id"));
  if (!id) return session::JsonError(400, "Ungültige Regel-ID");
  // The read and the write in one transaction: a booking run in between
  // would otherwise have its last_generated written back to the older value.
  bool found = false, active = false;
  auto toggled = db_.Write([&](db::WriteTxn& tx) -> db::Result<void> {
    // Any failed read, a missing row or another user's rule included, is 404.
    auto rule = db::FindOwned<RecurrenceRule>(tx, user.UserID, *id);
    if (!rule) return {};
    found = true;
    rule->IsActive = !rule->IsActive;
    active = rule->IsActive;
    // Resuming books nothing for the paused time: the dates up to now count
    // as passed.
    if (active && booking_) {
      if (auto passed = Occurrences(*rule).LastNotAfter(Time::Now())) rule->LastGenerated = passed;
    }
    if (auto updated = db::UpdateOwned(tx, user.UserID, *rule); !updated) {
      return std::unexpected(updated.error());
    }
    return {};
  });
  if (toggled && !found) return session::JsonError(404, "Regel nicht gefunden");
  if (!toggled) return session::JsonError(500, "Fehler beim Speichern");
  // Keys in alphabetical order.
  return http::JsonBody(200, views::JsonWriter()
                                 .BeginObject()
                                 .Key("is_active")
                                 .Bool(active)
                                 .Key("success")
                                 .Bool(true)
                                 .EndObject()
                                 .Take());
}

http::Response TransactionsHandler::DeleteRecurrenceRule(const http::Request& req,
                                                         const session::SignedIn& user) {
  return DeleteRecord(db_, kRules, req, user);
}

}  // namespace talerwerk
