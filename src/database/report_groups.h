#pragma once
// The reports' figures summed by SQLite over the (user_id, date) index,
// which carries type, amount and category: a report reads a few groups per
// day, never the user's rows.

#include <cstdint>
#include <functional>
#include <vector>

#include "database/database.h"
#include "models/year_report.h"

namespace talerwerk::db {

// The user's rows near `year` (a stored date text from 30 December before
// to 2 January after, so that every offset is covered, and every date stored
// as a number), summed per stored date, type and category. The instant of
// each date decides its month afterwards (YearReportBuilder). One group at
// a time: none is kept here.
Result<void> ReadReportGroups(ReadTxn& db, uint64_t user_id, int64_t year,
                              const std::function<void(const ReportGroup&)>& fn);

}  // namespace talerwerk::db
