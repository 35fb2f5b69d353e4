#pragma once
// Which bookings move a bank account's balance after it was typed in.
//
// The typed balance is the account's balance at the moment of that save (its
// anchor). A booking counts when it lies on a later day than the anchor, or
// on the anchor's day after it: a booking typed by hand by when it was
// written, one made by a rule run or an import by the instant of its date
// (the bank statement or the rule booked it as of that instant, and the
// typed balance already held what came before). Nothing dated after today
// counts. Days are those of the server's local zone; dates compare as instants.

#include "models/time.h"

namespace talerwerk {

enum class BookingOrigin {
  Typed,         // a form: the transaction or transfer dialogs
  RuleOrImport,  // a rule run or a bank statement import
};

struct Booking {
  Time Date;
  Time CreatedAt;
  BookingOrigin Origin = BookingOrigin::Typed;
};

bool CountsAfterAnchor(const Time& anchor, const Booking& booking, const Time& now);

}  // namespace talerwerk
