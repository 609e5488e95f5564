// Dates and durations as the Spanish (es-ES) menus show them, formatted with ICU.
//
//   FormatDayMonth(date)     "dd-MMM"        5 March      -> "05-mar"
//   FormatHourMinute(date)   "HH:mm"         21:07        -> "21:07"
//   FormatElapsed(duration)  "hh\:mm\:ss"    65 min 9 s   -> "01:05:09"
//
// Dates have no time zone: they are formatted as they are, in the proleptic Gregorian calendar.
#pragma once

#include <string>
#include <string_view>

#include "services/DateTime.h"

namespace Model {

// Any ICU date pattern in the es-ES culture; empty when the pattern cannot be used.
std::string FormatSpanishDate(const DateTime& date, std::string_view icuPattern);

std::string FormatDayMonth(const DateTime& date);
std::string FormatHourMinute(const DateTime& date);

// A duration's hours of the day (0 to 23; whole days are left out), minutes and seconds, two
// digits each, with no sign (a negative duration shows its size).
std::string FormatElapsed(Ticks duration);

}  // namespace Model
