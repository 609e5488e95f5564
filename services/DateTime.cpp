/*
 * Builds DateTime values from tick counts, civil dates and std::chrono local times, and reads the
 * calendar parts back from the one stored count. Values outside the range are clamped by
 * FromTicks, which the arithmetic also goes through, while FromCivil returns nothing instead. The
 * private constructor does no check, so it is called just where the range is already proven; the
 * getters rely on a count that is never negative.
 */
#include "services/DateTime.h"

#include <limits>

#include "engine/Log.h"

namespace Model {

namespace {
using std::chrono::days;
using std::chrono::local_days;
using std::chrono::year_month_day;

// The ticks of local_days{} (1970-01-01) plus a day count.
int64_t TicksOfDays(local_days date) {
  // Days before 1970 are negative: 0001-01-01 is day -719162, which brings the sum to exactly 0.
  return DateTime::kUnixEpochTicks +
         static_cast<int64_t>(date.time_since_epoch().count()) * DateTime::kTicksPerDay;
}

// Division that rounds down, where C++ rounds toward zero. Noon on 1969-12-31 is half a day before
// the epoch: plain division gives day 0, the wrong date, and this gives -1.
int64_t FloorDiv(int64_t value, int64_t divisor) {
  int64_t quotient = value / divisor;
  if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
  return quotient;
}
}  // namespace

DateTime DateTime::FromTicks(int64_t ticks) {
  if (ticks < kMinTicks) {
    truco::log::Line("Model: fecha fuera de rango (", ticks, " ticks); se usa el 1/1/0001");
    return DateTime(kMinTicks);
  }
  if (ticks > kMaxTicks) {
    truco::log::Line("Model: fecha fuera de rango (", ticks, " ticks); se usa el 31/12/9999");
    return DateTime(kMaxTicks);
  }
  return DateTime(ticks);
}

std::optional<DateTime> DateTime::FromCivil(int year, unsigned month, unsigned day, int hour,
                                            int minute, int second, int64_t subsecondTicks) {
  // Checked first because std::chrono::year also accepts year 0 and negative years.
  if (year < 1 || year > 9999) return std::nullopt;
  const year_month_day date{std::chrono::year(year), std::chrono::month(month),
                            std::chrono::day(day)};
  // Refuses days the month does not have: 29 February passes for 2024 but not for 2023.
  if (!date.ok()) return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      subsecondTicks < 0 || subsecondTicks >= kTicksPerSecond) {
    return std::nullopt;
  }
  const int64_t ticks =
      TicksOfDays(local_days(date)) +
      (static_cast<int64_t>(hour) * 3600 + minute * 60 + second) * kTicksPerSecond + subsecondTicks;
  return DateTime(ticks);
}

DateTime DateTime::FromLocalTime(std::chrono::local_time<Ticks> time) {
  const int64_t sinceEpoch = time.time_since_epoch().count();
  // Beyond the range on either side; also keeps the sum below from overflowing.
  if (sinceEpoch < -kUnixEpochTicks) return FromTicks(-1);
  // One past the maximum still fits in int64_t and makes FromTicks clamp and log; the logged count
  // is this marker, not the real one.
  if (sinceEpoch > kMaxTicks - kUnixEpochTicks) return FromTicks(kMaxTicks + 1);
  return DateTime(sinceEpoch + kUnixEpochTicks);
}

std::chrono::local_time<Ticks> DateTime::LocalTime() const {
  return std::chrono::local_time<Ticks>(Ticks(ticks_ - kUnixEpochTicks));
}

namespace {
year_month_day DateOf(int64_t ticks) {
  const int64_t dayNumber = FloorDiv(ticks - DateTime::kUnixEpochTicks, DateTime::kTicksPerDay);
  return year_month_day(local_days(days(dayNumber)));
}
int64_t TimeOfDayTicks(int64_t ticks) {
  // No epoch shift is needed, since tick 0 and the 1970 epoch both fall on midnight.
  return ticks % DateTime::kTicksPerDay;  // ticks are never negative
}
}  // namespace

int DateTime::Year() const {
  return static_cast<int>(DateOf(ticks_).year());
}
unsigned DateTime::Month() const {
  return static_cast<unsigned>(DateOf(ticks_).month());
}
unsigned DateTime::Day() const {
  return static_cast<unsigned>(DateOf(ticks_).day());
}
int DateTime::Hour() const {
  return static_cast<int>(TimeOfDayTicks(ticks_) / (3600 * kTicksPerSecond));
}
int DateTime::Minute() const {
  // For 13:45:30 the division gives 825 whole minutes since midnight, and 825 % 60 is 45.
  return static_cast<int>(TimeOfDayTicks(ticks_) / (60 * kTicksPerSecond) % 60);
}
int DateTime::Second() const {
  return static_cast<int>(TimeOfDayTicks(ticks_) / kTicksPerSecond % 60);
}
int64_t DateTime::SubsecondTicks() const {
  return ticks_ % kTicksPerSecond;
}

DateTime DateTime::operator+(Ticks duration) const {
  const int64_t delta = duration.count();
  // Tested before adding, because signed overflow is undefined behaviour.
  if (delta > 0 && ticks_ > std::numeric_limits<int64_t>::max() - delta) {
    return FromTicks(kMaxTicks + 1);
  }
  if (delta < 0 && ticks_ < std::numeric_limits<int64_t>::min() - delta) return FromTicks(-1);
  return FromTicks(ticks_ + delta);
}

DateTime DateTime::operator-(Ticks duration) const {
  // The smallest int64_t has no positive counterpart, so it cannot be negated below; subtracting
  // it would pass the maximum anyway.
  if (duration.count() == std::numeric_limits<int64_t>::min()) return FromTicks(kMaxTicks + 1);
  return *this + Ticks(-duration.count());
}

}  // namespace Model
