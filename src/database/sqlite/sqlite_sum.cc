#include "database/sqlite/sqlite_sum.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <bit>
#include <charconv>
#include <cmath>

namespace talerwerk::db {
namespace {

constexpr int64_t kKbnSplit = 4'503'599'627'370'496;  // 2^52

}  // namespace

bool LinkedSumIsCompensated() {
  return sqlite3_libversion_number() >= 3'043'000;
}

void SqliteSum::AddInteger(int64_t value) {
  ++count_;
  if (!compensated_) {
    real_ += static_cast<double>(value);
    if (!approx_ && !overflow_ && __builtin_add_overflow(integer_, value, &integer_)) {
      approx_ = overflow_ = true;
    }
    return;
  }
  if (approx_) {
    kbnStepInteger(value);
    return;
  }
  if (int64_t sum; !__builtin_add_overflow(integer_, value, &sum)) {
    integer_ = sum;
    return;
  }
  overflow_ = true;
  kbnStart();
  kbnStepInteger(value);
}

void SqliteSum::AddReal(double value) {
  ++count_;
  if (!compensated_) {
    real_ += value;
    approx_ = true;
    return;
  }
  if (approx_) {
    overflow_ = false;  // a real value after an overflow makes the sum a real one
  } else {
    kbnStart();
  }
  kbnStep(value);
}

std::optional<double> SqliteSum::Coalesced() const {
  if (count_ == 0) return 0.0;
  if (!approx_) return static_cast<double>(integer_);
  if (overflow_) return std::nullopt;
  double result = real_;
  if (compensated_ && std::isfinite(error_)) result = real_ + error_;
  return std::isnan(result) ? 0.0 : result;
}

// "k" or "p" (compensated or plain), the approx and overflow flags, the two
// doubles' bits in hex, the integer sum and the count: "k10 <16 hex> <16 hex> 0 12".
std::string SqliteSum::StateText() const {
  return fmt::format("{}{:d}{:d} {:016x} {:016x} {} {}", compensated_ ? 'k' : 'p', approx_,
                     overflow_, std::bit_cast<uint64_t>(real_), std::bit_cast<uint64_t>(error_),
                     integer_, count_);
}

std::optional<SqliteSum> SqliteSum::FromStateText(std::string_view text, bool compensated) {
  if (text.size() < 4 || text[0] != (compensated ? 'k' : 'p') || text[3] != ' ')
    return std::nullopt;
  const auto flag = [&](char c) -> std::optional<bool> {
    if (c != '0' && c != '1') return std::nullopt;
    return c == '1';
  };
  const auto approx = flag(text[1]), overflow = flag(text[2]);
  if (!approx || !overflow) return std::nullopt;
  SqliteSum sum(compensated);
  sum.approx_ = *approx;
  sum.overflow_ = *overflow;
  uint64_t real_bits = 0, error_bits = 0;
  const char* at = text.data() + 4;
  const char* const end = text.data() + text.size();
  // Each field, then one space before the next; the last ends the text.
  const auto field = [&](auto& value, int base, bool last) {
    const auto [next, ec] = std::from_chars(at, end, value, base);
    if (ec != std::errc{} || next == at) return false;
    at = next;
    if (last) return at == end;
    if (at == end || *at != ' ') return false;
    ++at;
    return true;
  };
  if (!field(real_bits, 16, false) || !field(error_bits, 16, false) ||
      !field(sum.integer_, 10, false) || !field(sum.count_, 10, true)) {
    return std::nullopt;
  }
  sum.real_ = std::bit_cast<double>(real_bits);
  sum.error_ = std::bit_cast<double>(error_bits);
  return sum;
}

// The compensated steps as SQLite 3.43+ writes them (volatile there too, so
// no compiler may fold the error term away).
void SqliteSum::kbnStep(double value) {
  volatile double s = real_;
  volatile double t = s + value;
  if (std::fabs(s) > std::fabs(value)) {
    error_ += (s - t) + value;
  } else {
    error_ += (value - t) + s;
  }
  real_ = t;
}

// Integers from 2^52 on are split so that no bit is lost in the double steps.
void SqliteSum::kbnStepInteger(int64_t value) {
  if (value <= -kKbnSplit || value >= kKbnSplit) {
    const int64_t small = value % 16384;
    kbnStep(static_cast<double>(value - small));
    kbnStep(static_cast<double>(small));
  } else {
    kbnStep(static_cast<double>(value));
  }
}

void SqliteSum::kbnStart() {
  approx_ = true;
  if (integer_ <= -kKbnSplit || integer_ >= kKbnSplit) {
    const int64_t small = integer_ % 16384;
    real_ = static_cast<double>(integer_ - small);
    error_ = static_cast<double>(small);
  } else {
    real_ = static_cast<double>(integer_);
    error_ = 0;
  }
}

}  // namespace talerwerk::db
