/*
 * Turns tick-based dates into Spanish text by way of ICU, and durations into clock-like text
 * without it. A date is moved from ticks to milliseconds since the Unix epoch, then formatted in
 * GMT by a formatter kept per thread and pattern. The day-month and hour-minute functions only
 * choose a pattern.
 */
#include "services/SpanishDates.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <limits>
#include <map>
#include <memory>

namespace Model {

namespace {
constexpr int64_t kTicksPerMillisecond = 10'000;

// ICU counts in milliseconds from 1970. Integer division rounds toward zero, so dates before 1970
// are stepped down to keep rounding toward the past: one tick before the epoch gives quotient 0
// and remainder -1, hence -1 ms, not 0.
double MillisecondsSinceUnixEpoch(const DateTime& date) {
  const int64_t sinceEpoch = date.TicksValue() - DateTime::kUnixEpochTicks;
  int64_t milliseconds = sinceEpoch / kTicksPerMillisecond;
  if (sinceEpoch % kTicksPerMillisecond < 0) --milliseconds;
  return static_cast<double>(milliseconds);
}

// One formatter per pattern and thread: making one costs far more than formatting with it.
icu::SimpleDateFormat* FormatterFor(std::string_view pattern) {
  // Formatters hold working state, so each thread keeps its own and no lock is needed. std::less<>
  // allows a lookup by string_view without building a string.
  thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>, std::less<>> cache;
  if (auto it = cache.find(pattern); it != cache.end()) return it->second.get();

  UErrorCode status = U_ZERO_ERROR;
  auto formatter = std::make_unique<icu::SimpleDateFormat>(
      icu::UnicodeString::fromUTF8(
          icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
      icu::Locale("es", "ES"), status);
  // A failure is not cached: a bad pattern is tried again on each call, and FormatSpanishDate then
  // returns an empty string.
  if (U_FAILURE(status)) return nullptr;
  // GMT keeps the date's own hours, with no zone or daylight shift.
  auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(),
                                                           icu::Locale("es", "ES"), status);
  if (U_FAILURE(status)) return nullptr;
  // Proleptic Gregorian: no switch to the Julian calendar before 1582.
  calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);
  if (U_FAILURE(status)) return nullptr;
  // The formatter takes ownership of the calendar, hence release().
  formatter->adoptCalendar(calendar.release());
  return cache.emplace(std::string(pattern), std::move(formatter)).first->second.get();
}
}  // namespace

std::string FormatSpanishDate(const DateTime& date, std::string_view icuPattern) {
  icu::SimpleDateFormat* formatter = FormatterFor(icuPattern);
  if (!formatter) return {};
  icu::UnicodeString text;
  formatter->format(MillisecondsSinceUnixEpoch(date), text);
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

std::string FormatDayMonth(const DateTime& date) {
  return FormatSpanishDate(date, "dd-MMM");
}

std::string FormatHourMinute(const DateTime& date) {
  return FormatSpanishDate(date, "HH:mm");
}

std::string FormatElapsed(Ticks duration) {
  int64_t ticks = duration.count();
  // The size of the most negative count does not fit; one tick less changes no field shown.
  if (ticks == std::numeric_limits<int64_t>::min()) ++ticks;
  if (ticks < 0) ticks = -ticks;
  const int64_t totalSeconds = ticks / DateTime::kTicksPerSecond;
  // 3909 seconds gives 1, 5 and 9, shown as "01:05:09"; 90000 seconds is 25 hours and shows
  // "01:00:00".
  const int hours = static_cast<int>(totalSeconds / 3600 % 24);
  const int minutes = static_cast<int>(totalSeconds / 60 % 60);
  const int seconds = static_cast<int>(totalSeconds % 60);
  char text[16];
  std::snprintf(text, sizeof(text), "%02d:%02d:%02d", hours, minutes, seconds);
  return text;
}

}  // namespace Model
