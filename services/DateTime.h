// Calendar dates and times of day without a time zone, exact to the tick (100 ns), from the
// start of 1 January of the year 1 to the end of the year 9999 (proleptic Gregorian calendar).
//
// The backend's wire carries dates as tick counts since the start of the year 1. A DateTime
// keeps that count, so converting either way is exact; a default DateTime is tick 0 (a date
// that was never set). A count outside the range turns into the nearest end of the range, with
// a diagnostic line, and the client goes on.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <ratio>

namespace Model {

using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;

class DateTime {
 public:
  static constexpr int64_t kMinTicks = 0;
  static constexpr int64_t kMaxTicks = 3'155'378'975'999'999'999;  // 9999-12-31 23:59:59.9999999
  static constexpr int64_t kTicksPerSecond = 10'000'000;
  static constexpr int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
  // Ticks of 1970-01-01 00:00:00, the epoch of std::chrono's clocks.
  static constexpr int64_t kUnixEpochTicks = 621'355'968'000'000'000;

  constexpr DateTime() = default;

  static DateTime FromTicks(int64_t ticks);
  // Nothing when the date is not a real one or falls outside years 1 to 9999.
  static std::optional<DateTime> FromCivil(int year, unsigned month, unsigned day, int hour = 0,
                                           int minute = 0, int second = 0,
                                           int64_t subsecondTicks = 0);
  static DateTime FromLocalTime(std::chrono::local_time<Ticks> time);

  constexpr int64_t TicksValue() const { return ticks_; }
  std::chrono::local_time<Ticks> LocalTime() const;

  int Year() const;
  unsigned Month() const;
  unsigned Day() const;
  int Hour() const;
  int Minute() const;
  int Second() const;
  int64_t SubsecondTicks() const;

  DateTime operator+(Ticks duration) const;
  DateTime operator-(Ticks duration) const;
  Ticks operator-(const DateTime& other) const { return Ticks(ticks_ - other.ticks_); }

  friend constexpr auto operator<=>(const DateTime&, const DateTime&) = default;

 private:
  explicit constexpr DateTime(int64_t ticks) : ticks_(ticks) {}
  int64_t ticks_ = 0;
};

// Conversions of the transfer objects.
inline int64_t ToTicks(const DateTime& time) {
  return time.TicksValue();
}
inline DateTime FromTicks(int64_t ticks) {
  return DateTime::FromTicks(ticks);
}

}  // namespace Model
