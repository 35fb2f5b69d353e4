#include "handlers/handler.h"
#include "session/guard.h"

namespace talerwerk {

http::Response Handler::ShowTransactions(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());
  return http::PlainText(501, "");
}
http::Response Handler::CreateTransaction(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());
  return http::PlainText(501, "");
}
http::Response Handler::CreateRecurringTransaction(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());
  return http::PlainText(501, "");
}
http::Response Handler::DeleteTransaction(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Json);
  if (!user) return std::move(user.error());
  return http::PlainText(501, "");
}
http::Response Handler::ToggleRecurrenceRule(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Json);
  if (!user) return std::move(user.error());
  return http::PlainText(501, "");
}

}  // namespace talerwerk
