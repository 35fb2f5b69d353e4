// The transactions page and its commands: create or update a transaction or
// a recurrence rule from the dialog forms, delete a transaction or a rule and
// pause or resume a rule from the page script.
#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <string>
#include <vector>

#include "database/clearing_deletes.h"
#include "database/records.h"
#include "handlers/form_values.h"
#include "handlers/handler.h"
#include "handlers/page_messages.h"
#include "handlers/row_commands.h"
#include "handlers/text_limits.h"
#include "models/amount.h"
#include "models/occurrences.h"
#include "session/guard.h"
#include "views/json_writer.h"
#include "views/transactions_page.h"

namespace talerwerk {
namespace {

http::Response backToPage(std::string_view query) {
  return http::SeeOther("/transactions?" + std::string(query));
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

// The transaction the form describes (without its times), or the code of the
// first failed check: required fields, lengths, amount, date.
std::expected<Transaction, std::string_view> transactionOfForm(db::Database& db,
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
  t.CategoryID = ownedReference<Category>(db, form.Get("category_id"), user_id);
  t.BankAccountID = ownedReference<BankAccount>(db, form.Get("bank_account_id"), user_id);
  return t;
}

// The rule the form describes (without its times and state), or the code of
// the first failed check, in the order of transactionOfForm.
std::expected<RecurrenceRule, std::string_view> ruleOfForm(db::Database& db,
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
  r.CategoryID = ownedReference<Category>(db, form.Get("category_id"), user_id);
  r.BankAccountID = ownedReference<BankAccount>(db, form.Get("bank_account_id"), user_id);
  r.DayOfMonth = smallIntWithin(form.Get("day_of_month"), 1, 31);
  r.DayOfWeek = smallIntWithin(form.Get("day_of_week"), 0, 6);
  return r;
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
  // The accounts too, for the edit dialog's values.
  if (!db::LoadCategories(*DB, *user, rules) || !db::LoadBankAccounts(*DB, *user, rules)) {
    rules.clear();
  }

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

  auto t = transactionOfForm(*DB, req.Form(), *user);
  if (!t) return backToPage(t.error());
  t->CreatedAt = t->UpdatedAt = Time::Now();
  // NaN reaches this point on purpose: SQLite binds it as NULL and the NOT
  // NULL amount column refuses the row.
  if (!db::InsertOwned(*DB, *user, *t)) return backToPage("error=create_failed");
  return backToPage("success=transaction_created");
}

http::Response Handler::UpdateTransaction(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());

  auto stored = FindOwnedByPath<Transaction>(*DB, *user, req);
  if (!stored) return backToPage("error=not_found");
  auto t = transactionOfForm(*DB, req.Form(), *user);
  if (!t) return backToPage(t.error());
  KeepIdentity(*stored, *t);
  // A booked transaction stays the booking of its rule.
  t->IsRecurring = stored->IsRecurring;
  t->RecurrenceRuleID = stored->RecurrenceRuleID;
  if (!UpdatedOne(db::UpdateOwned(*DB, *user, *t))) return backToPage("error=update_failed");
  return backToPage("success=transaction_updated");
}

http::Response Handler::CreateRecurringTransaction(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());

  auto r = ruleOfForm(*DB, req.Form(), *user);
  if (!r) return backToPage(r.error());
  r->IsActive = true;
  r->CreatedAt = r->UpdatedAt = Time::Now();
  if (!db::InsertOwned(*DB, *user, *r)) return backToPage("error=create_failed");
  return backToPage("success=recurring_created");
}

http::Response Handler::UpdateRecurrenceRule(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());

  const auto id = forms::ParsePathId(req.Param("id"));
  if (!id || !db::FindOwned<RecurrenceRule>(*DB, *user, *id)) return backToPage("error=not_found");
  auto r = ruleOfForm(*DB, req.Form(), *user);
  if (!r) return backToPage(r.error());
  // The rule is read again and written in one transaction, so is_active and
  // last_generated are those of this moment: a booking run or a toggle in
  // between is never undone.
  bool found = true;
  auto written = DB->InTransaction([&](db::Connection& c) -> db::Result<void> {
    auto stored = db::FindOwned<RecurrenceRule>(c, *user, *id);
    if (!stored) {
      found = !stored.error().not_found;
      return std::unexpected(stored.error());
    }
    KeepIdentity(*stored, *r);
    r->IsActive = stored->IsActive;
    r->LastGenerated = stored->LastGenerated;
    auto changed = db::UpdateOwned(c, *user, *r);
    if (!changed) return std::unexpected(changed.error());
    if (*changed != 1) return std::unexpected(db::NotFound());
    return {};
  });
  if (!written) return backToPage(found ? "error=update_failed" : "error=not_found");
  return backToPage("success=recurring_updated");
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

http::Response Handler::DeleteRecurrenceRule(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Json);
  if (!user) return std::move(user.error());
  return DeleteAnswer(req, "Ungültige Regel-ID", "Regel nicht gefunden", [&](uint64_t id) {
    return db::DeleteRecurrenceRuleClearingReferences(*DB, *user, id);
  });
}

}  // namespace talerwerk
