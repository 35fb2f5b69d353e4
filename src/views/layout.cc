#include "views/layout.h"

namespace talerwerk::views {
namespace {

// Tailwind's official in-browser build, pinned to one version with its
// sha384 (openssl dgst -sha384 -binary | openssl base64 -A over the npm
// package's dist/index.global.js). tests/browser/package.json pins the same
// version and answers this address from that file, so a changed pin without a
// new hash fails the browser tests.
constexpr Markup kTailwindScript =
    "<script src=\"https://cdn.jsdelivr.net/npm/@tailwindcss/browser@4.3.5/dist/index.global.js\""
    " integrity=\"sha384-t+qLIxS5zM/KF99/doWY+dxTsavdvgayaZt8A9ntLsUjEkiXzYl5M3Ij8zVFPL9j\""
    " crossorigin=\"anonymous\"></script>\n";

}  // namespace

void Layout(Html& out, std::string_view title, const Component& body) {
  out << "<!doctype html>\n<html lang=\"de\">\n<head>\n<meta charset=\"UTF-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
         "<title>";
  out.Text(title);
  out << "</title>\n" << kTailwindScript << "</head>\n<body class=\"bg-gray-50\">\n";
  if (body) body(out);
  out << "\n</body>\n</html>\n";
}

std::string RenderPage(std::string_view title, const Component& body) {
  std::string page;
  page.reserve(16 * 1024);  // a typical page, so the appends rarely reallocate
  StringSink sink(page);
  Html out(sink);
  Layout(out, title, body);
  return page;
}

}  // namespace talerwerk::views
