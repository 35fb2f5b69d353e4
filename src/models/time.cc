// Written by hand: std::chrono in g++ 12 has no time-zone database, and the
// stored text forms and the offset each time carries are this system's own.
#include "models/time.h"

#include <charconv>
#include <chrono>
#include <ctime>
#include <mutex>

namespace talerwerk {
namespace {

constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kNanosPerSecond = 1'000'000'000;

// Calendar sums run in 128 bits and the instant is then held within +-2^62
// seconds (about 146 billion years), so no count a rule can store (7 x 2^63
// days) overflows, and every later step (offsets, splitting into days) has room.
__extension__ using Wide = __int128;
constexpr int64_t kSecondsLimit = int64_t{1} << 62;

int64_t clampSeconds(Wide s) {
  if (s > kSecondsLimit) return kSecondsLimit;
  if (s < -kSecondsLimit) return -kSecondsLimit;
  return static_cast<int64_t>(s);
}

template <class I>
I floorDiv(I a, I b) {
  I q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

template <class I>
I floorMod(I a, I b) {
  return a - floorDiv(a, b) * b;
}

int64_t floorDiv(int64_t a, int64_t b) {
  return floorDiv<int64_t>(a, b);
}

int64_t floorMod(int64_t a, int64_t b) {
  return floorMod<int64_t>(a, b);
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12); in
// 64 bits for the years a text can hold, in 128 for a rule's sums.
template <class I>
I daysFromCivil(I y, int m, I d) {
  y -= m <= 2 ? 1 : 0;
  const I era = floorDiv<I>(y, 400);
  const I yoe = y - era * 400;                          // [0, 399]
  const I mp = (m + 9) % 12;                            // March = 0
  const I doy = (153 * mp + 2) / 5 + d - 1;             // day of the era's year
  const I doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;  // day of the era
  return era * 146'097 + doe - 719'468;
}

struct Date {
  int64_t year;
  int month;
  int day;
};

Date civilFromDays(int64_t z) {
  z += 719'468;
  const int64_t era = floorDiv<int64_t>(z, 146'097);
  const int64_t doe = z - era * 146'097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

int64_t daysOfDate(const CivilTime& c) {
  return static_cast<int64_t>(daysFromCivil<Wide>(c.year, c.month, c.day));
}

// Unix seconds of a wall-clock reading taken as if it were UTC; every field may
// be out of range and is carried over (month 13, day 0, hour 25 ...).
int64_t naiveSeconds(Wide year, Wide month, Wide day, Wide hour, Wide minute, Wide second) {
  const Wide m0 = month - 1;
  year += floorDiv<Wide>(m0, 12);
  const int m = static_cast<int>(floorMod<Wide>(m0, 12)) + 1;
  const Wide days = daysFromCivil<Wide>(year, m, 1) + (day - 1);
  return clampSeconds(days * kSecondsPerDay + hour * 3600 + minute * 60 + second);
}

// The server's local offset (seconds east of UTC) at an instant; TZ is read
// once, and an instant the C library cannot place counts as UTC.
int32_t localOffsetAt(int64_t unix_seconds) {
  static std::once_flag once;
  std::call_once(once, [] { tzset(); });
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<int32_t>(tm.tm_gmtoff);
}

// The instant of a local wall-clock reading: guess the offset at the reading
// taken as UTC, then correct it once with the offset at the guessed instant.
// A reading in the spring gap moves forward by the gap; an ambiguous one in
// the autumn takes the later (standard-time) instant.
int64_t localWallToUnix(int64_t naive) {
  const int32_t guess = localOffsetAt(naive);
  const int32_t corrected = localOffsetAt(naive - guess);
  return naive - (corrected != guess ? corrected : guess);
}

// A formatted time gathered on the stack and appended at once, written by
// hand: the exports format millions of times, and fmt's general path and
// single-character appends were most of their cost. 64 bytes hold the
// longest (a clamped year of 12 digits, nine fraction digits, an offset).
class TimeText {
 public:
  void Put(char c) { buf_[size_++] = c; }
  // Two digits of a value from 0 to 99.
  void Two(int64_t v) {
    Put(static_cast<char>('0' + v / 10));
    Put(static_cast<char>('0' + v % 10));
  }
  void Year(int64_t year) {
    if (year < 0) {
      Put('-');
      year = -year;
    }
    if (year < 10000) {
      Two(year / 100);
      Two(year % 100);
      return;
    }
    size_ = static_cast<size_t>(std::to_chars(buf_ + size_, buf_ + sizeof buf_, year).ptr - buf_);
  }
  void Date(const CivilTime& c) {
    Year(c.year);
    Put('-');
    Two(c.month);
    Put('-');
    Two(c.day);
  }
  // The fraction only when there is one, its trailing zeros dropped.
  void Clock(const CivilTime& c) {
    Two(c.hour);
    Put(':');
    Two(c.minute);
    Put(':');
    Two(c.second);
    if (c.nanosecond == 0) return;
    Put('.');
    int32_t digits = c.nanosecond;
    int width = 9;
    while (digits % 10 == 0) {
      digits /= 10;
      --width;
    }
    for (int i = width - 1; i >= 0; --i, digits /= 10)
      buf_[size_ + i] = static_cast<char>('0' + digits % 10);
    size_ += static_cast<size_t>(width);
  }
  void Offset(int32_t offset_seconds) {
    int32_t minutes = offset_seconds / 60;
    Put(minutes < 0 ? '-' : '+');
    if (minutes < 0) minutes = -minutes;
    Two(minutes / 60);
    Put(':');
    Two(minutes % 60);
  }
  std::string_view View() const { return {buf_, size_}; }

 private:
  char buf_[64];
  size_t size_ = 0;
};

// A strict reader over the stored text: fixed-width digit fields only.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ == text_.size(); }
  bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool Eat(char c) {
    if (!Peek(c)) return false;
    ++pos_;
    return true;
  }
  bool Digits(size_t width, int& value) {
    if (text_.size() - pos_ < width) return false;
    int v = 0;
    for (size_t i = 0; i < width; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    pos_ += width;
    value = v;
    return true;
  }
  // One or more digits; the first nine are the nanoseconds, further ones are cut.
  bool Fraction(int32_t& nanos) {
    int32_t v = 0;
    size_t n = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      if (n < 9) v = v * 10 + (text_[pos_] - '0');
      ++n;
      ++pos_;
    }
    if (n == 0) return false;
    for (size_t i = n; i < 9; ++i) v *= 10;
    nanos = v;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

Time Time::Now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  Time t =
      FromUnix(floorDiv(ns, kNanosPerSecond), static_cast<int32_t>(floorMod(ns, kNanosPerSecond)));
  return t.InLocal();
}

Time Time::FromUnix(int64_t seconds, int32_t nanos, int32_t offset_seconds) {
  Time t;
  t.seconds_ = clampSeconds(Wide{seconds} + floorDiv<int64_t>(nanos, kNanosPerSecond));
  t.nanos_ = static_cast<int32_t>(floorMod<int64_t>(nanos, kNanosPerSecond));
  t.offset_ = offset_seconds;
  t.local_ = false;
  return t;
}

Time Time::FromCivil(const CivilTime& c, int32_t offset_seconds) {
  const int64_t naive = naiveSeconds(c.year, c.month, c.day, c.hour, c.minute, c.second);
  return FromUnix(naive - offset_seconds, c.nanosecond, offset_seconds);
}

Time Time::FromLocalCivil(const CivilTime& c) {
  const int64_t naive = naiveSeconds(c.year, c.month, c.day, c.hour, c.minute, c.second) +
                        floorDiv(c.nanosecond, kNanosPerSecond);
  const int32_t nanos = static_cast<int32_t>(floorMod(c.nanosecond, kNanosPerSecond));
  return FromUnix(localWallToUnix(naive), nanos).InLocal();
}

bool Time::IsZero() const {
  return seconds_ == kZeroUnixSeconds && nanos_ == 0;
}

CivilTime Time::Civil() const {
  // Split before adding the offset, so no sum of the two can overflow.
  int64_t days = floorDiv(seconds_, kSecondsPerDay);
  int64_t secs = floorMod(seconds_, kSecondsPerDay) + offset_;
  days += floorDiv(secs, kSecondsPerDay);
  secs = floorMod(secs, kSecondsPerDay);
  const Date d = civilFromDays(days);
  CivilTime c;
  c.year = d.year;
  c.month = d.month;
  c.day = d.day;
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  c.nanosecond = nanos_;
  return c;
}

int Time::Weekday() const {
  const CivilTime c = Civil();
  // 1970-01-01 was a Thursday (4).
  return static_cast<int>(floorMod<int64_t>(daysOfDate(c) + 4, 7));
}

int Time::IsoWeek() const {
  const CivilTime c = Civil();
  const int64_t days = daysOfDate(c);
  const int64_t iso_weekday = floorMod(days + 3, 7) + 1;  // Monday = 1 ... Sunday = 7
  // The week belongs to the year of its Thursday.
  const int64_t thursday = days - (iso_weekday - 1) + 3;
  const Date th = civilFromDays(thursday);
  const int64_t day_of_year = thursday - daysOfDate(CivilTime{.year = th.year});
  return static_cast<int>(day_of_year / 7 + 1);
}

Time Time::AddDate(int64_t years, int64_t months, int64_t days) const {
  const CivilTime c = Civil();
  const int64_t naive = naiveSeconds(Wide{c.year} + years, Wide{c.month} + months,
                                     Wide{c.day} + days, c.hour, c.minute, c.second);
  if (local_) return FromUnix(localWallToUnix(naive), nanos_).InLocal();
  return FromUnix(naive - offset_, nanos_, offset_);
}

Time Time::AddSeconds(int64_t seconds) const {
  Time t = FromUnix(clampSeconds(Wide{seconds_} + seconds), nanos_, offset_);
  return local_ ? t.InLocal() : t;
}

Time Time::AddNanoseconds(int64_t nanos) const {
  const Wide total = Wide{seconds_} * kNanosPerSecond + nanos_ + nanos;
  Time t = FromUnix(clampSeconds(floorDiv<Wide>(total, kNanosPerSecond)),
                    static_cast<int32_t>(floorMod<Wide>(total, kNanosPerSecond)), offset_);
  return local_ ? t.InLocal() : t;
}

Time Time::InLocal() const {
  Time t = *this;
  t.offset_ = localOffsetAt(seconds_);
  t.local_ = true;
  return t;
}

Time Time::InUtc() const {
  Time t = *this;
  t.offset_ = 0;
  t.local_ = false;
  return t;
}

std::string FormatStored(const Time& t) {
  const CivilTime c = t.Civil();
  TimeText out;
  out.Date(c);
  out.Put(' ');
  out.Clock(c);
  out.Offset(t.OffsetSeconds());
  return std::string(out.View());
}

void AppendRfc3339(std::string& out, const Time& t) {
  const CivilTime c = t.Civil();
  TimeText text;
  text.Date(c);
  text.Put('T');
  text.Clock(c);
  if (t.OffsetSeconds() == 0) {
    text.Put('Z');
  } else {
    text.Offset(t.OffsetSeconds());
  }
  out.append(text.View());
}

std::string FormatRfc3339(const Time& t) {
  std::string out;
  AppendRfc3339(out, t);
  return out;
}

std::string FormatDayMonthYear(const Time& t) {
  const CivilTime c = t.Civil();
  TimeText out;
  out.Two(c.day);
  out.Put('.');
  out.Two(c.month);
  out.Put('.');
  out.Year(c.year);
  return std::string(out.View());
}

std::string FormatIsoDate(const Time& t) {
  TimeText out;
  out.Date(t.Civil());
  return std::string(out.View());
}

std::optional<Time> UtcDay(int64_t year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  return Time::FromCivil(CivilTime{.year = year, .month = month, .day = day}, 0);
}

// The nine accepted forms share one shape, so one strict pass reads them all:
//   date [ (" " | "T") hh:mm [ :ss [ .fraction ] [ ±hh:mm ] ] ]
// where an offset needs the seconds, and hh:mm alone takes neither fraction
// nor offset. A form without offset is UTC.
std::optional<Time> ParseStoredTime(std::string_view text) {
  if (text.ends_with('Z')) text.remove_suffix(1);
  Cursor in(text);
  int year = 0, month = 0, day = 0;
  if (!in.Digits(4, year) || !in.Eat('-') || !in.Digits(2, month) || !in.Eat('-') ||
      !in.Digits(2, day)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  CivilTime c{.year = year, .month = month, .day = day};
  int32_t offset = 0;
  if (!in.AtEnd()) {
    if (!in.Eat(' ') && !in.Eat('T')) return std::nullopt;
    if (!in.Digits(2, c.hour) || !in.Eat(':') || !in.Digits(2, c.minute)) return std::nullopt;
    if (c.hour > 23 || c.minute > 59) return std::nullopt;
    if (in.Eat(':')) {
      if (!in.Digits(2, c.second) || c.second > 59) return std::nullopt;
      if (in.Eat('.') && !in.Fraction(c.nanosecond)) return std::nullopt;
      const bool plus = in.Peek('+');
      if (plus || in.Peek('-')) {
        in.Eat(plus ? '+' : '-');
        int oh = 0, om = 0;
        if (!in.Digits(2, oh) || !in.Eat(':') || !in.Digits(2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        offset = (oh * 3600 + om * 60) * (plus ? 1 : -1);
      }
    }
    if (!in.AtEnd()) return std::nullopt;
  }
  // Every field is in range, so 64 bits hold the sum (Time::FromCivil's
  // 128-bit carrying is for a rule's far dates).
  const int64_t days = daysFromCivil<int64_t>(year, month, day);
  return Time::FromUnix(days * kSecondsPerDay + c.hour * 3600 + c.minute * 60 + c.second - offset,
                        c.nanosecond, offset);
}

Time TimeFromStoredInteger(int64_t value) {
  constexpr int64_t kMillisAbove = 1'000'000'000'000;
  if (value > kMillisAbove || value < -kMillisAbove) {
    return Time::FromUnix(floorDiv(value, 1000),
                          static_cast<int32_t>(floorMod(value, 1000) * 1'000'000));
  }
  return Time::FromUnix(value);
}

}  // namespace talerwerk
