// The transactions page and its commands (see transactions.h).
#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <vector>

#include "database/category_rules.h"
#include "database/clearing_deletes.h"
#include "database/records.h"
#include "handlers/form_values.h"
#include "handlers/page_messages.h"
#include "handlers/record_commands.h"
#include "handlers/text_limits.h"
#include "handlers/transactions.h"
#include "models/amount.h"
#include "models/occurrences.h"
#include "session/guard.h"
#include "views/json_writer.h"
#include "views/transactions_page.h"

namespace talerwerk {
namespace {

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
  if (!start) return std::unexpected("error=invalid_date");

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

}  // namespace

http::Response TransactionsHandler::ShowTransactions(const http::Request& req,
                                                     const session::SignedIn& user) {
  // A failing query leaves its list empty; the page is written all the same.
  // Sorted by the stored date text, as the system orders times everywhere;
  // a failed category or account load counts as a failure of this list.
  std::vector<Transaction> transactions;
  std::vector<BankAccount> bank_accounts;
  std::vector<views::TransferRow> transfers;
  std::vector<Category> categories;
  std::vector<RecurrenceRule> rules;
  (void)db_.Read([&](db::ReadTxn& tx) -> db::Result<void> {
    // Rows of the same date, newest written first, so a reload shows the same 50.
    transactions = orEmpty(
        db::ListOwned<Transaction>(tx, user.UserID, "ORDER BY date DESC, id DESC LIMIT 50"));
    if (!db::LoadCategories(tx, user.UserID, transactions) ||
        !db::LoadBankAccounts(tx, user.UserID, transactions)) {
      transactions.clear();
    }
    bank_accounts = orEmpty(db::ListOwned<BankAccount>(tx, user.UserID));
    transfers = views::NamedTransfers(
        orEmpty(db::ListOwned<Transfer>(tx, user.UserID, "ORDER BY date DESC, id DESC LIMIT 50")),
        bank_accounts);
    categories = orEmpty(db::ListOwned<Category>(tx, user.UserID));
    rules = orEmpty(db::ListOwned<RecurrenceRule>(tx, user.UserID));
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
      .transactions = std::move(transactions),
      .transfers = std::move(transfers),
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
