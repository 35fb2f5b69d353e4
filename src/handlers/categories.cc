// The categories page and its commands: create, update and delete a category.
#include <cctype>
#include <expected>
#include <string>
#include <unordered_map>

#include "database/category_figures.h"
#include "database/clearing_deletes.h"
#include "database/records.h"
#include "handlers/categories.h"
#include "handlers/form_values.h"
#include "handlers/page_messages.h"
#include "handlers/record_commands.h"
#include "handlers/text_limits.h"
#include "views/categories_page.h"

namespace talerwerk {
namespace {

constexpr std::string_view kDefaultColor = "#6B7280";
constexpr std::string_view kDefaultIcon = "💰";

// "#" and six hexadecimal digits, in upper case; anything else is the grey.
std::string colorOf(std::string_view sent) {
  if (sent.size() != 7 || sent[0] != '#') return std::string(kDefaultColor);
  std::string color(sent);
  for (size_t i = 1; i < color.size(); ++i) {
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

std::expected<Category, std::string_view> categoryOfForm(db::ReadTxn&, const http::Fields& form,
                                                         uint64_t) {
  Category category;
  category.Name = form.Get("name");
  category.Description = form.Get("description");
  if (category.Name.empty()) return std::unexpected("error=required_fields");
  if (forms::AnyLongerThan(forms::kTextLimit, {category.Name, category.Description})) {
    return std::unexpected("error=too_long");
  }
  category.Color = colorOf(form.Get("color"));
  category.Icon = iconOf(form.Get("icon"));
  return category;
}

// The first instant of this month and of the next, in the server's zone.
std::pair<Time, Time> thisMonth() {
  const CivilTime now = Time::Now().Civil();
  const CivilTime first{.year = now.year, .month = now.month, .day = 1};
  CivilTime next = first;
  next.month += 1;  // normalised: month 13 is January of the next year
  return {Time::FromLocalCivil(first), Time::FromLocalCivil(next)};
}

constexpr RecordFlow<Category> kCategories{
    .page = "/categories",
    .created = "category_created",
    .updated = "category_updated",
    .bad_id = "Ungültige Kategorie-ID",
    .missing = "Kategorie nicht gefunden",
    .of_form = categoryOfForm,
    // Transactions and rules of the category stay, without their category.
    .remove = db::DeleteCategoryClearingReferences,
};

}  // namespace

http::Response CategoriesHandler::ShowCategories(const http::Request& req,
                                                 const session::SignedIn& user) {
  // Bytewise by name; a failing query shows the empty state, failing figures
  // show zeros.
  const auto [month_start, next_month] = thisMonth();
  std::optional<db::Result<std::unordered_map<uint64_t, db::CategoryFigures>>> figures;
  auto categories = db_.Read([&](db::ReadTxn& tx) {
    figures = db::FiguresByCategory(tx, user.UserID, month_start, next_month);
    return db::ListOwned<Category>(tx, user.UserID, "ORDER BY name, id");
  });
  std::vector<views::CategoryCard> cards;
  if (categories) {
    for (Category& c : *categories) {
      views::CategoryCard card{.category = std::move(c)};
      if (figures && *figures) {
        if (auto it = (*figures)->find(card.category.ID); it != (*figures)->end()) {
          card.transaction_count = it->second.TransactionCount;
          card.month_expenses = it->second.MonthExpenses;
        }
      }
      cards.push_back(std::move(card));
    }
  }
  return http::HtmlBody(views::CategoriesPage({
      .user_name = user.UserName,
      .categories = std::move(cards),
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

}  // namespace talerwerk
