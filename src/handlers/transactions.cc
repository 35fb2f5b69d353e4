// The transactions page and its commands: create a transaction or a
// recurrence rule from the dialog forms, delete a transaction and pause or
// resume a rule from the page script.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "database/records.h"
#include "handlers/form_values.h"
#include "handlers/handler.h"
#include "handlers/page_messages.h"
#include "handlers/text_limits.h"
#include "models/occurrences.h"
#include "session/guard.h"
#include "views/json_writer.h"
#include "views/transactions_page.h"

namespace talerwerk {
namespace {

http::Response backToPage(const char* query) {
  return http::SeeOther(std::string("/transactions?") + query);
}

// A reference field names a row only when it is usable and the row is the
// user's own; anything else is silently no reference, never an error.
template <class R>
std::optional<uint64_t> ownedReference(db::Database& db, std::string_view field, uint64_t user_id) {
  const auto id = forms::ParseReferenceId(field);
  if (!id) return std::nullopt;
  auto row = db::FindOwned<R>(db, user_id, *id);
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

}  // namespace

http::Response Handler::ShowTransactions(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());
  bookDueRules(*user);
  const std::string user_name = session::SessionUserName(Store, req);

  // A failing query leaves its list empty; the page is written all the same.
  // Sorted by the stored date text, as the system orders times everywhere;
  // a failed category or account load counts as a failure of this list.
  auto transactions =
      // Rows of the same date, newest written first, so a reload shows the same 50.
      orEmpty(db::ListOwned<Transaction>(*DB, *user, "ORDER BY date DESC, id DESC LIMIT 50"));
  if (!db::LoadCategories(*DB, *user, transactions) ||
      !db::LoadBankAccounts(*DB, *user, transactions)) {
    transactions.clear();
  }
  auto bank_accounts = orEmpty(db::ListOwned<BankAccount>(*DB, *user));
  auto categories = orEmpty(db::ListOwned<Category>(*DB, *user));
  auto rules = orEmpty(db::ListOwned<RecurrenceRule>(*DB, *user));
  if (!db::LoadCategories(*DB, *user, rules)) rules.clear();

  // The dialogs' default day (today) is by the server's clock.
  return http::HtmlBody(views::TransactionsPage({
      .user_name = user_name,
      .transactions = std::move(transactions),
      .rules = std::move(rules),
      .categories = std::move(categories),
      .bank_accounts = std::move(bank_accounts),
      .today = FormatIsoDate(Time::Now()),
      .booking = RecurrenceBooking,
      .messages = PageMessages(req),
  }));
}

http::Response Handler::CreateTransaction(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());

  const http::Fields& form = req.Form();
  const std::string_view description = form.Get("description"), amount = form.Get("amount"),
                         type = form.Get("type"), date = form.Get("date");
  if (description.empty() || amount.empty() || type.empty() || date.empty()) {
    return backToPage("error=required_fields");
  }
  if (forms::AnyLongerThan(forms::kTextLimit, {description, type})) {
    return backToPage("error=too_long");
  }
  const auto value = forms::ParseAmount(amount);
  if (!value) return backToPage("error=invalid_amount");
  const auto day = forms::ParseDay(date);
  if (!day) return backToPage("error=invalid_date");

  Transaction t;
  t.Description = description;
  t.Amount = *value;
  t.Type = type;  // stored as sent: the page shows any type but "income" as money out
  t.Date = *day;
  t.CategoryID = ownedReference<Category>(*DB, form.Get("category_id"), *user);
  t.BankAccountID = ownedReference<BankAccount>(*DB, form.Get("bank_account_id"), *user);
  t.CreatedAt = t.UpdatedAt = Time::Now();
  // NaN reaches this point on purpose: SQLite binds it as NULL and the NOT
  // NULL amount column refuses the row.
  if (!db::InsertOwned(*DB, *user, t)) return backToPage("error=create_failed");
  return backToPage("success=transaction_created");
}

http::Response Handler::CreateRecurringTransaction(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());

  const http::Fields& form = req.Form();
  const std::string_view description = form.Get("description"), amount = form.Get("amount"),
                         type = form.Get("type"), start_date = form.Get("start_date"),
                         interval = form.Get("interval");
  if (description.empty() || amount.empty() || type.empty() || start_date.empty() ||
      interval.empty()) {
    return backToPage("error=required_fields");
  }
  if (forms::AnyLongerThan(forms::kTextLimit, {description, type, interval})) {
    return backToPage("error=too_long");
  }
  const auto value = forms::ParseAmount(amount);
  if (!value) return backToPage("error=invalid_amount");
  const auto start = forms::ParseDay(start_date);
  if (!start) return backToPage("error=invalid_date");

  RecurrenceRule r;
  r.Description = description;
  r.Amount = *value;
  r.Type = type;
  r.StartDate = *start;
  r.Interval = interval;  // stored as sent; an unknown word shows as "Beendet"
  // The optional fields fall back silently: no end, every 1 interval, no day.
  r.EndDate = forms::ParseDay(form.Get("end_date"));
  r.IntervalCount =
      smallIntWithin(form.Get("interval_count"), 1, std::numeric_limits<int64_t>::max())
          .value_or(1);
  r.CategoryID = ownedReference<Category>(*DB, form.Get("category_id"), *user);
  r.BankAccountID = ownedReference<BankAccount>(*DB, form.Get("bank_account_id"), *user);
  r.DayOfMonth = smallIntWithin(form.Get("day_of_month"), 1, 31);
  r.DayOfWeek = smallIntWithin(form.Get("day_of_week"), 0, 6);
  r.IsActive = true;
  r.CreatedAt = r.UpdatedAt = Time::Now();
  if (!db::InsertOwned(*DB, *user, r)) return backToPage("error=create_failed");
  return backToPage("success=recurring_created");
}

http::Response Handler::DeleteTransaction(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Json);
  if (!user) return std::move(user.error());

  const auto id = forms::ParsePathId(req.Param("id"));
  if (!id) return session::JsonError(400, "Ungültige Transaktions-ID");
  // Another user's id deletes nothing and reads as not found.
  auto deleted = db::DeleteOwned<Transaction>(*DB, *user, *id);
  if (!deleted) return session::JsonError(500, "Fehler beim Löschen");
  if (*deleted == 0) return session::JsonError(404, "Transaktion nicht gefunden");
  return http::JsonBody(
      200, views::JsonWriter().BeginObject().Key("success").Bool(true).EndObject().Take());
}

http::Response Handler::ToggleRecurrenceRule(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Json);
  if (!user) return std::move(user.error());

  const auto id = forms::ParsePathId(req.Param("id"));
  if (!id) return session::JsonError(400, "Ungültige Regel-ID");
  // The read and the write in one transaction: a booking run in between
  // would otherwise have its last_generated written back to the older value.
  bool found = false, active = false;
  auto toggled = DB->InTransaction([&](db::Connection& c) -> db::Result<void> {
    // Any failed read, a missing row or another user's rule included, is 404.
    auto rule = db::FindOwned<RecurrenceRule>(c, *user, *id);
    if (!rule) return {};
    found = true;
    rule->IsActive = !rule->IsActive;
    active = rule->IsActive;
    // Resuming books nothing for the paused time: the dates up to now count
    // as passed.
    if (active && RecurrenceBooking) {
      if (auto passed = Occurrences(*rule).LastNotAfter(Time::Now())) rule->LastGenerated = passed;
    }
    if (auto updated = db::UpdateOwned(c, *user, *rule); !updated) {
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

}  // namespace talerwerk
