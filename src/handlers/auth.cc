#include "handlers/handler.h"

namespace talerwerk {

http::Response Handler::ShowLogin(const http::Request&) { return http::PlainText(501, ""); }
http::Response Handler::Login(const http::Request&) { return http::PlainText(501, ""); }
http::Response Handler::ShowRegister(const http::Request&) { return http::PlainText(501, ""); }
http::Response Handler::Register(const http::Request&) { return http::PlainText(501, ""); }
http::Response Handler::Logout(const http::Request&) { return http::PlainText(501, ""); }

}  // namespace talerwerk
