#pragma once
// The classes of a table that becomes a stack of cards on a phone: below the
// sm breakpoint the head is hidden and every row is a block of its own, so
// the amount and the actions stay on screen instead of behind a sideways
// scroll; from sm on it is the ordinary table.

#include "views/html.h"

namespace talerwerk::views {

inline constexpr Markup kCardTable =
    "block w-full sm:table sm:min-w-full sm:divide-y sm:divide-gray-200";
inline constexpr Markup kCardHead = "hidden bg-gray-50 sm:table-header-group";
inline constexpr Markup kCardBody = "block divide-y divide-gray-200 bg-white sm:table-row-group";
// A row whose cells flow side by side and wrap (a line of a list).
inline constexpr Markup kCardRowFlow =
    "flex flex-wrap items-center gap-x-3 gap-y-1 py-3 sm:table-row sm:py-0";
// A row whose cells stand one below the other, each with its column name in
// front (kLabelledCell): figures that only read with their heading.
inline constexpr Markup kCardRowStack = "block px-4 py-3 sm:table-row sm:p-0";
// The padding and display every cell shares; the page adds colour and alignment.
inline constexpr Markup kCardCell = "block sm:table-cell sm:px-6 sm:py-4";
// A cell that shows its `data-label` before its value on a phone.
inline constexpr Markup kLabelledCell =
    "flex justify-between gap-4 py-0.5 before:text-gray-600 before:content-[attr(data-label)] "
    "sm:table-cell sm:px-6 sm:py-4 sm:before:content-none";

// The opening tag of a figure's cell, named `label` on a phone, in the
// colour `look` (and `more`, such as the weight of a total row).
inline void LabelledCellStart(Html& out, Markup label, Markup look, Markup more = "") {
  out << "<td data-label=\"" << label << "\" class=\"" << kLabelledCell
      << " whitespace-nowrap text-sm " << look;
  if (!more.text.empty()) out << " " << more;
  out << "\">";
}

}  // namespace talerwerk::views
