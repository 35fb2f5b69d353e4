/*
 * Writes the repeated markup of form pages straight to the writer: a card's opening, a labelled
 * input and a page heading. Only the input's value is dynamic; everything else must be a literal.
 */
#include "views/form_card.h"

#include "views/dialog.h"

namespace talerwerk::views {

void CardStart(Html& out, Markup id, Markup heading) {
  out << "<section id=\"" << id
      << "\" class=\"bg-white shadow rounded-lg p-6 mb-8\">\n"
         "<h2 class=\"text-lg font-medium text-gray-900 mb-4\">"
      << heading << "</h2>\n";
}

void ValueField(Html& out, Markup id, Markup label, Markup type, Markup name,
                std::string_view value, Markup attributes) {
  out << "<div>\n";
  FieldLabel(out, id, label);
  out << "<input id=\"" << id << "\" type=\"" << type << "\" name=\"" << name << "\" value=\"";
  // A value of a"b goes out as a&#34;b, so it cannot close the quoted attribute early.
  out.Attr(value);
  out << "\" " << attributes << " class=\"" << kFieldClass << "\">\n</div>\n";
}

void PageHeader(Html& out, Markup heading, Markup text) {
  out << "<div class=\"mb-8\">\n<h1 class=\"text-3xl font-bold text-gray-900\">" << heading
      << "</h1>\n<p class=\"mt-2 text-gray-600\">" << text << "</p>\n</div>\n";
}

}  // namespace talerwerk::views
