#pragma once
// The categories page and its commands: create, update and delete a
// category with its budget, and its categorisation rules.

#include "database/database.h"
#include "http/request.h"
#include "http/response.h"
#include "session/guard.h"

namespace talerwerk {

class CategoriesHandler {
 public:
  explicit CategoriesHandler(db::Database& db) : db_(db) {}

  http::Response ShowCategories(const http::Request& req, const session::SignedIn& user);
  http::Response CreateCategory(const http::Request& req, const session::SignedIn& user);
  http::Response UpdateCategory(const http::Request& req, const session::SignedIn& user);
  http::Response DeleteCategory(const http::Request& req, const session::SignedIn& user);
  http::Response CreateCategoryRule(const http::Request& req, const session::SignedIn& user);
  http::Response DeleteCategoryRule(const http::Request& req, const session::SignedIn& user);
  // Every uncategorised transaction of the user sorted by the rules, at once.
  http::Response ApplyCategoryRules(const http::Request& req, const session::SignedIn& user);

 private:
  db::Database& db_;
};

}  // namespace talerwerk
