#pragma once
// The edit and delete buttons of a row and the script behind them, shared by
// every page that lists rows. An edit button carries everything its dialog
// needs (the update address, the heading and the row's values by form field
// name, as a JSON object), so the dialog is filled in from the page itself.
// A delete button carries its address and question; the script asks, calls
// the address with DELETE and reloads.

#include <string_view>

#include "views/html.h"

namespace talerwerk::views {

struct EditButtonData {
  Markup dialog;            // the dialog's id
  std::string_view action;  // the update route
  Markup title;             // the dialog's heading while editing
  std::string_view values;  // JSON object: form field name → value
};

// One attribute naming the row for the page's own script ("data-rule-id").
struct RowAttribute {
  Markup name = "";
  std::string_view value = {};
};

// A button of type "button" with the look `classes` and the text `label`;
// `attributes` (aria-label, …) and `row` come before the data attributes.
void EditButton(Html& out, Markup classes, Markup label, const EditButtonData& edit,
                Markup attributes = "", RowAttribute row = {});

// `reload_to`, when not empty, is the address the page is reloaded at after
// the delete (the rules tab of the transactions page); else the page reloads
// where it is.
void DeleteButton(Html& out, Markup classes, Markup label, std::string_view url, Markup question,
                  Markup attributes = "", Markup reload_to = "", RowAttribute row = {});

// openCreateDialog(id) for the page's "add" buttons (it undoes an earlier
// edit's filling), and the click handling of both kinds of button. Needs
// views/dialog_script.h before it.
extern const Markup kRowActionsScript;

}  // namespace talerwerk::views
