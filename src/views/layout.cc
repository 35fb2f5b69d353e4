#include "views/layout.h"

#include "views/asset_paths.h"

namespace talerwerk::views {

void Layout(Html& out, std::string_view title, const Component& body) {
  out << "<!doctype html>\n<html lang=\"de\">\n<head>\n<meta charset=\"UTF-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
         "<title>";
  out.Text(title);
  // The stylesheet built from the pages' classes, served by us (no other host).
  out << "</title>\n<link rel=\"stylesheet\" href=\"";
  out.Attr(kStylesheetPath);
  out << "\">\n</head>\n<body class=\"bg-gray-50\">\n";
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
