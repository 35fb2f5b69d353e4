#pragma once
// SQLite's sum() aggregate mirrored step for step, so that a sum formed in
// C++ over rows read once is the very double the statement would give.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talerwerk::db {

// True when the linked SQLite (3.43 and later) sums with Kahan-Babuska-Neumaier
// compensation; before, SUM is plain double addition.
bool LinkedSumIsCompensated();

// An exact integer sum while every value is an INTEGER, else a double sum;
// "integer overflow" when the integer sum overflows while exact.
class SqliteSum {
 public:
  explicit SqliteSum(bool compensated = LinkedSumIsCompensated()) : compensated_(compensated) {}

  void AddInteger(int64_t value);
  void AddReal(double value);

  // COALESCE(SUM(x), 0) read as one double: 0 for no rows, and 0 for a NaN,
  // which SQLite stores as NULL. Nothing when SUM fails with "integer overflow".
  std::optional<double> Coalesced() const;

  // The whole state as a short text, and back, so that a kept sum goes on
  // bit for bit where it stopped. Nothing for a text of another form, or
  // one of the other way of summing.
  std::string StateText() const;
  static std::optional<SqliteSum> FromStateText(std::string_view text,
                                                bool compensated = LinkedSumIsCompensated());

 private:
  void kbnStep(double value);
  void kbnStepInteger(int64_t value);
  void kbnStart();

  bool compensated_;
  double real_ = 0;
  double error_ = 0;  // compensation term, compensated form only
  int64_t integer_ = 0;
  int64_t count_ = 0;
  bool approx_ = false;    // a non-INTEGER value (or an overflow) was added
  bool overflow_ = false;  // the exact integer sum overflowed
};

}  // namespace talerwerk::db
