#include "views/dialog.h"

namespace talerwerk::views {

// The outer element is what the overlay click closes, so it keeps
// `bg-opacity-50`, the class the script looks for; Tailwind v4 no longer knows
// that class, so `bg-gray-600/50` does the dimming beside it. The container is
// only as wide as the box, so a click beside the box lands on the outer
// element. It keeps a margin to every edge of the window, and the box scrolls
// inside itself when the form is taller than the window (dvh: the height a
// phone shows between its bars). The outer element is the dialog for
// assistive technology, named by its heading `<id>-title`.
void DialogStart(Html& out, Markup id, Markup box_class, Markup title) {
  out << "<div id=\"" << id << "\" role=\"dialog\" aria-modal=\"true\" aria-labelledby=\"" << id
      << "-title\" class=\"fixed inset-0 z-50 hidden overflow-y-auto bg-gray-600/50 "
         "bg-opacity-50\">\n"
         "<div class=\"relative mx-auto my-4 w-[calc(100%-2rem)] max-w-md sm:my-8\">\n<div "
         "class=\"max-h-[calc(100dvh-2rem)] overflow-y-auto sm:max-h-[calc(100dvh-4rem)] "
      << box_class << "\">\n<h3 id=\"" << id
      << "-title\" class=\"text-lg font-medium text-gray-900 mb-4\">" << title << "</h3>\n";
}

void DialogEnd(Html& out, Markup id, Markup submit_text, Markup submit_colour) {
  out << "<div class=\"flex justify-end gap-3 pt-2\">\n"
         "<button type=\"button\" onclick=\"hideModal('"
      << id
      << "')\" class=\"rounded-md bg-gray-200 px-4 py-2 text-gray-800 "
         "hover:bg-gray-300\">Abbrechen</button>\n"
         "<button type=\"submit\" class=\"rounded-md px-4 py-2 text-white "
      << submit_colour << "\">" << submit_text
      << "</button>\n"
         "</div>\n</form>\n</div>\n</div>\n</div>\n";
}

void FieldLabel(Html& out, Markup id, Markup text) {
  out << "<label for=\"" << id << "\" class=\"" << kLabelClass << "\">" << text << "</label>\n";
}

void InputField(Html& out, Markup id, Markup label, Markup type, Markup name, Markup attributes) {
  out << "<div>\n";
  FieldLabel(out, id, label);
  out << "<input type=\"" << type << "\" id=\"" << id << "\" name=\"" << name << "\"";
  if (!attributes.text.empty()) out << " " << attributes;
  out << " class=\"" << kFieldClass << "\">\n</div>\n";
}

void AmountField(Html& out, Markup id, Markup label, Markup name, Required required) {
  InputField(
      out, id, label, "text", name,
      required == Required::Yes
          ? Markup("required inputmode=\"decimal\" autocomplete=\"off\" placeholder=\"0,00\"")
          : Markup("inputmode=\"decimal\" autocomplete=\"off\" placeholder=\"0,00\""));
}

}  // namespace talerwerk::views
