#pragma once
// The white cards with a heading that the profile and settings pages stack,
// and their text fields.

#include <string_view>

#include "views/html.h"

namespace talerwerk::views {

// "<section …><h2>heading</h2>"; the caller writes the body and kCardEnd.
void CardStart(Html& out, Markup id, Markup heading);
inline constexpr Markup kCardEnd = "</section>\n";

// A labelled input filled in with `value` (escaped).
void ValueField(Html& out, Markup id, Markup label, Markup type, Markup name,
                std::string_view value, Markup attributes);

// The page's h1 and its line of text.
void PageHeader(Html& out, Markup heading, Markup text);

}  // namespace talerwerk::views
