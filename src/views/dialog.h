#pragma once
// The pieces every form dialog is built from: the hidden overlay with its
// box and heading, labelled fields, and the closing row with "Abbrechen"
// and the submit button. The script that opens and closes them is
// views/dialog_script.h.

#include <string_view>

#include "views/html.h"

namespace talerwerk::views {

// The look of a form control and of its label.
inline constexpr Markup kFieldClass =
    "mt-1 block w-full rounded-md border border-gray-300 px-3 py-2 shadow-sm "
    "focus:border-blue-500 focus:outline-none focus:ring-1 focus:ring-blue-500";
inline constexpr Markup kLabelClass = "block text-sm font-medium text-gray-700";

// The submit button's colours.
inline constexpr Markup kSubmitBlue = "bg-blue-600 hover:bg-blue-700";
inline constexpr Markup kSubmitGreen = "bg-green-700 hover:bg-green-800";

// The overlay `id` (hidden, role "dialog", named by its heading) with the box
// and its heading. `box_class` adds the box's look to the window-fitting
// height and scrolling every box has; the form follows.
void DialogStart(Html& out, Markup id, Markup box_class, Markup title);
// The button row, the end of the form and of the dialog.
void DialogEnd(Html& out, Markup id, Markup submit_text, Markup submit_colour = kSubmitBlue);

// A label joined to its control by `id`.
void FieldLabel(Html& out, Markup id, Markup text);
// A labelled <input> in its own block; `attributes` is the rest of the tag
// (required, placeholder, step, …), written before the class.
void InputField(Html& out, Markup id, Markup label, Markup type, Markup name, Markup attributes);

// A labelled amount field, the one form of every amount a dialog asks for: a
// text field (a number field would turn "12,50" into 1250) with the decimal
// keyboard on phones and placeholder "0,00". The server reads it with
// ReadAmount (models/amount.h); a filled-in dialog writes WriteAmountForEdit.
enum class Required { No, Yes };
void AmountField(Html& out, Markup id, Markup label, Markup name, Required required);

}  // namespace talerwerk::views
