// Dates and times of events: parsing the date and time fields and the
// calendar arithmetic of an event's end.
#pragma once

#include <cstddef>
#include <ctime>
#include <string_view>

#include "calendar_output.h"

// Parse text the way strptime(3) does with "%d.%m.%Y" and with "%H:%M":
// white space before each number is skipped, a number takes at most as many
// digits as keep it in range, and whatever follows the last number is
// ignored. On success only the fields of the format are set, as strptime
// sets them; on failure *time is left as it was.
bool parse_date_field(std::string_view text, std::tm *time);
bool parse_time_field(std::string_view text, std::tm *time);

// True if the day exists in the Gregorian calendar and an event starting on
// it can end within the year 9999: from 1 January 0001 to 30 December 9999.
bool is_event_date(const std::tm &time);

// The end of an event that starts at start: EVENT_LENGTH_HOURS later, in
// plain calendar arithmetic on the floating time.
std::tm event_end(const std::tm &start);

// The DTSTART line's date half, "DTSTART:YYYYMMDD", and the rest of it with
// the DTEND line, "THHMM00\nDTEND:YYYYMMDDTHHMM00\n", written at to, which
// has room for them. They parse their field as write_start_date and
// write_start_time_and_end do, set *valid as those return, and return the
// end of what they wrote.
constexpr std::size_t START_DATE_SIZE = 16;
constexpr std::size_t START_TIME_AND_END_SIZE = 30;
char *put_start_date(calendar_output *out, std::string_view text, char *to, bool *valid);
char *put_start_time_and_end(calendar_output *out, std::string_view text, char *to, bool *valid);
