#include "handlers/handler.h"
#include "session/guard.h"

namespace talerwerk {

http::Response Handler::ShowAccounts(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());
  return http::PlainText(501, "");
}
http::Response Handler::CreateBankAccount(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());
  return http::PlainText(501, "");
}
http::Response Handler::CreateDepot(const http::Request& req) {
  auto user = session::Guard(Store, req, session::GuardForm::Redirect);
  if (!user) return std::move(user.error());
  return http::PlainText(501, "");
}

}  // namespace talerwerk
