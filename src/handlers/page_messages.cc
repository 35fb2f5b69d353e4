/*
 * Turns five query parameters of a request into the codes a page's message box is given; nothing
 * is checked or translated here.
 */
#include "handlers/page_messages.h"

namespace talerwerk {

views::MessageQuery PageMessages(const http::Request& req) {
  const http::Fields& query = req.Query();
  return {
      .success = std::string(query.Get("success")),
      .error = std::string(query.Get("error")),
      .count = std::string(query.Get("count")),
      .skipped = std::string(query.Get("skipped")),
      .categorized = std::string(query.Get("categorized")),
  };
}

}  // namespace talerwerk
