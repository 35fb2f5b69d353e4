// The categories page and its commands: create, update and delete a
// category with its budget, and its categorisation rules.
#include <cctype>
#include <expected>
#include <string>
#include <unordered_map>

#include "database/budgets.h"
#include "database/category_figures.h"
#include "database/category_rules.h"
#include "database/clearing_deletes.h"
#include "database/records.h"
#include "handlers/categories.h"
#include "handlers/form_values.h"
#include "handlers/page_messages.h"
#include "handlers/record_commands.h"
#include "handlers/text_limits.h"
#include "models/amount.h"
#include "models/budget.h"
#include "models/text.h"
#include "views/categories_page.h"

namespace talerwerk {
namespace {

// Upper-case digits, the same form colorOf gives a colour that was sent, so stored colours are all
// written alike.
constexpr std::string_view kDefaultColor = "#6B7280";
constexpr std::string_view kDefaultIcon = "💰";

// "#" and six hexadecimal digits, in upper case; anything else is the grey.
std::string colorOf(std::string_view sent) {
  // The length is settled first, so the loop sees exactly six characters after the "#". "#a1b2c3"
  // becomes "#A1B2C3", while the short form "#abc" has 4 bytes and ends up grey.
  if (sent.size() != 7 || sent[0] != '#') return std::string(kDefaultColor);
  std::string color(sent);
  for (size_t i = 1; i < color.size(); ++i) {
    // The character functions take only values of an unsigned char (or EOF). A byte of a UTF-8
    // sequence may be negative as a plain char, which would be undefined behaviour.
    const auto c = static_cast<unsigned char>(color[i]);
    if (!std::isxdigit(c)) return std::string(kDefaultColor);
    color[i] = static_cast<char>(std::toupper(c));
  }
  return color;
}

// As sent when 1 to 16 bytes (an emoji may take several), else the coin.
std::string iconOf(std::string_view sent) {
  return std::string(sent.empty() || sent.size() > 16 ? kDefaultIcon : sent);
}

// Declared ahead because categoryOfForm needs it for its check; writeBudget later reads the same
// field through it again.
std::optional<std::optional<double>> monthlyBudgetOf(const http::Fields& form);

// The first check that fails decides the message, given back as the query string for the page.
// Colour and icon never refuse a form, they fall back to their defaults. The budget is only
// checked here and is not put into the Category; writeBudget stores it.
std::expected<Category, std::string_view> categoryOfForm(db::ReadTxn&, const http::Fields& form,
                                                         uint64_t) {
  Category category;
  category.Name = form.Get("name");
  category.Description = form.Get("description");
  if (category.Name.empty()) return std::unexpected("error=required_fields");
  if (forms::AnyLongerThan(forms::kTextLimit, {category.Name, category.Description})) {
    return std::unexpected("error=too_long");
  }
  // Tests the outer optional only. An empty field gives a filled outer with an empty inner one and
  // passes; an amount of -5 gives no outer value and is refused.
  if (!monthlyBudgetOf(form)) return std::unexpected("error=invalid_amount");
  category.Color = colorOf(form.Get("color"));
  category.Icon = iconOf(form.Get("icon"));
  return category;
}

// The budget field: empty is none (an empty inner optional), an amount of 0
// or more is the budget; anything else is no answer at all.
std::optional<std::optional<double>> monthlyBudgetOf(const http::Fields& form) {
  const std::string_view field = form.Get("monthly_budget");
  // The inner type is spelled out on purpose: a bare std::nullopt would make the outer optional
  // empty, and a form without a budget would be refused as an invalid amount.
  if (field.empty()) return std::optional<double>();
  const auto amount = ReadAmount(field);
  if (!amount || *amount < 0) return std::nullopt;
  return std::optional<double>(*amount);
}

// Reads the field a second time, since the Category does not carry the amount. value_or folds the
// two optionals into one, so SetBudget gets either an amount or none.
db::Result<void> writeBudget(db::WriteTxn& tx, const http::Fields& form, uint64_t user_id,
                             const Category& category) {
  // Checked by categoryOfForm in this same Write.
  return db::SetBudget(tx, user_id, category.ID, monthlyBudgetOf(form).value_or(std::nullopt));
}

// What sets categories apart from other records in the shared create, update and delete commands.
// The three handlers below pass this one table, so a check added to categoryOfForm holds for
// creating and updating alike.
constexpr RecordFlow<Category> kCategories{
    .page = "/categories",
    .created = "category_created",
    .updated = "category_updated",
    .bad_id = "Ungültige Kategorie-ID",
    .missing = "Kategorie nicht gefunden",
    .of_form = categoryOfForm,
    // Transactions and recurrence rules of the category stay, without it;
    // its categorisation rules and budget go.
    .remove = db::DeleteCategoryClearingReferences,
    .write_also = writeBudget,
};

// The query is appended as it stands, without escaping, so callers pass finished "key=value" pairs
// without the question mark.
http::Response backToPage(std::string_view query) {
  return http::SeeOther("/categories?" + std::string(query));
}

// What a card needs beyond its category: its rules with their accounts'
// names, its budget and this month's figures.
struct CategoriesPageRead {
  // Figures and budgets are keyed by category ID, and a category may be absent from either. The
  // struct owns its rows, so it can be used after the read transaction has ended.
  std::vector<Category> categories;
  std::unordered_map<uint64_t, db::CategoryFigures> figures;
  std::vector<CategoryRule> rules;
  std::unordered_map<uint64_t, double> budgets;
  std::vector<BankAccount> accounts;
};

// Only the category list is essential, and its failure is the only one passed on. All lists come
// from the same transaction.
db::Result<CategoriesPageRead> readCategoriesPage(db::ReadTxn& tx, uint64_t user_id) {
  // Both bounds come from one look at the clock, so they belong to the same month even when the
  // page loads at midnight on the first.
  const auto [month_start, next_month] = LocalMonthOf(Time::Now());
  CategoriesPageRead read;
  // The ID settles equal names, so their cards do not change places between two loads.
  auto categories = db::ListOwned<Category>(tx, user_id, "ORDER BY name, id");
  if (!categories) return std::unexpected(categories.error());
  read.categories = std::move(*categories);
  // Failing figures, rules or budgets show zeros and none.
  if (auto f = db::FiguresByCategory(tx, user_id, month_start, next_month))
    read.figures = std::move(*f);
  if (auto r = db::ListCategoryRules(tx, user_id)) read.rules = std::move(*r);
  if (auto b = db::BudgetsByCategory(tx, user_id)) read.budgets = std::move(*b);
  // Without the accounts the rules are still listed, but with no account name, and the page offers
  // no account to choose.
  if (auto a = db::ListOwned<BankAccount>(tx, user_id, "ORDER BY name, id"))
    read.accounts = std::move(*a);
  return read;
}

// Joins the lists by category ID through maps, so each list is walked once instead of once per
// card. Cards keep the order of the categories. The categories are moved out, so the caller must
// not use them afterwards.
std::vector<views::CategoryCard> cardsOf(CategoriesPageRead& read) {
  // The names are views into read.accounts, which therefore has to stay unchanged until the rules
  // have been built.
  std::unordered_map<uint64_t, std::string_view> account_names;
  for (const BankAccount& a : read.accounts) account_names[a.ID] = a.Name;
  std::unordered_map<uint64_t, std::vector<views::CategoryRuleItem>> rules;
  for (const CategoryRule& r : read.rules) {
    std::string account;
    // The name stays empty for a rule without an account, and also for one whose account is not in
    // the list.
    if (r.BankAccountID) {
      if (auto it = account_names.find(*r.BankAccountID); it != account_names.end())
        account = it->second;
    }
    rules[r.CategoryID].push_back({.id = r.ID, .pattern = r.Pattern, .account_name = account});
  }
  std::vector<views::CategoryCard> cards;
  cards.reserve(read.categories.size());
  for (Category& c : read.categories) {
    // The category is moved into the card first; from here on its ID and name have to be read from
    // the card, not from c.
    views::CategoryCard card{.category = std::move(c)};
    const uint64_t id = card.category.ID;
    if (auto it = read.figures.find(id); it != read.figures.end()) {
      card.transaction_count = it->second.TransactionCount;
      card.month_expenses = it->second.MonthExpenses;
    }
    if (auto it = rules.find(id); it != rules.end()) card.rules = std::move(it->second);
    if (auto it = read.budgets.find(id); it != read.budgets.end()) {
      // Spent is taken from the card, so the figures must have been filled in above. With a budget
      // of 200 and expenses of 50 this month, the status holds 200 and 50.
      card.budget = BudgetStatus{.CategoryID = id,
                                 .Name = card.category.Name,
                                 .Color = card.category.Color,
                                 .Budget = it->second,
                                 .Spent = card.month_expenses};
    }
    cards.push_back(std::move(card));
  }
  return cards;
}

// A rule's pattern: trimmed of blanks at both ends, 1 to 100 bytes.
constexpr size_t kPatternLimit = 100;

}  // namespace

// The page is built after the read has ended, so rendering does not hold the transaction open.
http::Response CategoriesHandler::ShowCategories(const http::Request& req,
                                                 const session::SignedIn& user) {
  // Bytewise by name; a failing read shows the empty state.
  auto read = db_.Read([&](db::ReadTxn& tx) { return readCategoriesPage(tx, user.UserID); });
  std::vector<views::CategoryCard> cards;
  std::vector<views::RuleAccountChoice> accounts;
  if (read) {
    for (const BankAccount& a : read->accounts) accounts.push_back({.id = a.ID, .name = a.Name});
    cards = cardsOf(*read);
  }
  return http::HtmlBody(views::CategoriesPage({
      .user_name = user.UserName,
      .categories = std::move(cards),
      .accounts = std::move(accounts),
      .messages = PageMessages(req),
  }));
}

http::Response CategoriesHandler::CreateCategory(const http::Request& req,
                                                 const session::SignedIn& user) {
  return CreateRecord(db_, kCategories, req, user);
}

http::Response CategoriesHandler::UpdateCategory(const http::Request& req,
                                                 const session::SignedIn& user) {
  return UpdateRecord(db_, kCategories, req, user);
}

http::Response CategoriesHandler::DeleteCategory(const http::Request& req,
                                                 const session::SignedIn& user) {
  return DeleteRecord(db_, kCategories, req, user);
}

// A refusal and a database failure take separate ways out. A refusal sets the code and ends the
// Write without an error, which is harmless because every check comes before the insert; a failed
// insert is returned as the error.
http::Response CategoriesHandler::CreateCategoryRule(const http::Request& req,
                                                     const session::SignedIn& user) {
  const auto category_id = forms::ParsePathId(req.Param("id"));
  if (!category_id) return backToPage("error=not_found");
  // May be a view because only string literals are assigned to it, and they outlive the lambda.
  std::string_view refused;
  auto made = db_.Write([&](db::WriteTxn& tx) -> db::Result<void> {
    auto refuse = [&](std::string_view code) -> db::Result<void> {
      refused = code;
      return {};
    };
    // Looked up under the user's ID, so a rule cannot be attached to another user's category.
    // Being in the same Write as the insert, the check and the new row belong to one transaction.
    if (!db::FindOwned<Category>(tx, user.UserID, *category_id)) return refuse("error=not_found");
    // Trimmed before the checks, so a pattern of blanks counts as missing and outer blanks do not
    // count towards the limit.
    const std::string_view pattern = TrimSpace(req.Form().Get("pattern"));
    if (pattern.empty()) return refuse("error=required_fields");
    // Counts bytes, not characters: "ü" takes two in UTF-8, so 50 of them fill the limit and 51
    // are refused.
    if (pattern.size() > kPatternLimit) return refuse("error=too_long");
    CategoryRule rule{.CategoryID = *category_id, .Pattern = std::string(pattern)};
    if (const std::string_view account = req.Form().Get("bank_account_id"); !account.empty()) {
      const auto account_id = forms::ParseReferenceId(account);
      // The order matters: the ID is dereferenced only once it has been parsed. An unreadable ID
      // and a foreign account get the same answer.
      if (!account_id || !db::FindOwned<BankAccount>(tx, user.UserID, *account_id)) {
        return refuse("error=not_found");
      }
      rule.BankAccountID = account_id;
    }
    rule.CreatedAt = rule.UpdatedAt = Time::Now();
    auto id = db::InsertCategoryRule(tx, user.UserID, rule);
    if (!id) return std::unexpected(id.error());
    return {};
  });
  // Asked before the result, because a refused Write ends without an error and would otherwise be
  // reported as a created rule.
  if (!refused.empty()) return backToPage(refused);
  if (!made) return backToPage("error=create_failed");
  return backToPage("success=rule_created");
}

// Answers in JSON with a status code, unlike the other commands for rules, which redirect to the
// page. The deletion is given the user's ID along with the rule's.
http::Response CategoriesHandler::DeleteCategoryRule(const http::Request& req,
                                                     const session::SignedIn& user) {
  const auto id = forms::ParsePathId(req.Param("id"));
  if (!id) return session::JsonError(400, "Ungültige Regel-ID");
  auto removed =
      db_.Write([&](db::WriteTxn& tx) { return db::DeleteCategoryRule(tx, user.UserID, *id); });
  if (!removed) {
    if (removed.error().IsNotFound()) return session::JsonError(404, "Regel nicht gefunden");
    return session::JsonError(500, "Fehler beim Löschen");
  }
  return http::JsonBody(
      200, views::JsonWriter().BeginObject().Key("success").Bool(true).EndObject().Take());
}

http::Response CategoriesHandler::ApplyCategoryRules(const http::Request&,
                                                     const session::SignedIn& user) {
  auto sorted =
      db_.Write([&](db::WriteTxn& tx) { return db::ApplyCategoryRules(tx, user.UserID); });
  if (!sorted) return backToPage("error=update_failed");
  // The number the Write answered travels in the query, since the redirect starts a new request
  // that knows nothing of this one.
  return backToPage("success=rules_applied&count=" + std::to_string(*sorted));
}

}  // namespace talerwerk
