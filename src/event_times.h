// Event times: reading the date and time fields, and the DTSTART and DTEND
// lines they give, as DATE-TIME values in floating local time (no UTC
// designator, no time-zone parameter).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "line_templates.h"
#include "time_zone.h"

// Marks a function defined in one file that must be inlined into a hot loop
// in another. Only the link-time optimiser can do that, so the mark is made
// only in the builds it runs in: without it GCC could not keep the promise
// and would stop. GCC also warns, when it compiles each file alone, that it
// cannot promise it; the link-time optimiser does, so the warning is turned
// off where the mark is used.
#if defined(QUINTARO_LINK_TIME_INLINING)
#define QUINTARO_INLINE_ACROSS_FILES __attribute__((always_inline))
#else
#define QUINTARO_INLINE_ACROSS_FILES
#endif

constexpr int EVENT_LENGTH_HOURS = 3;

// What reading a date or time found, for the warnings: a bit set of these.
// Not a date or time, or one that does not exist: not used.
constexpr unsigned READ_INVALID = 1;
// A year of one or three digits, taken as written (245 is the year 0245);
// one of two digits is 1969 to 2068, with no remark.
constexpr unsigned READ_SHORT_YEAR = 2;
// Text after the last number that is not white space, ignored.
constexpr unsigned READ_TEXT_LEFT = 4;
constexpr unsigned READ_FINDINGS = READ_INVALID | READ_SHORT_YEAR | READ_TEXT_LEFT;
// No time, the event lasts all day: no finding, but which lines were
// written (all_day_lines).
constexpr unsigned READ_ALL_DAY = 8;
// An end (a list's end date and time) that is no date or time, or that
// comes before the start: the event ends as it would without one. Bits
// above those the line reader uses for its own findings.
constexpr unsigned READ_END_INVALID = 1024;
constexpr unsigned READ_END_BEFORE_START = 2048;
// A start or an end that the clocks of the time zone skip: read with the
// offset before the change.
constexpr unsigned READ_START_SKIPPED = 4096;
constexpr unsigned READ_END_SKIPPED = 8192;

// Parse text the way glibc's strptime(3) does with "%d.%m.%Y" and with
// "%H:%M": white space before each number is skipped, a number takes at
// most as many digits as keep it in range, and whatever follows the last
// number is ignored. On success only the fields of the format are set, as
// strptime sets them; on failure *time is left as it was. remarks, if
// given, gets READ_SHORT_YEAR (a year of one or two digits, here taken as
// written) and READ_TEXT_LEFT for what strptime passes over without a word.
bool parse_date_field(std::string_view text, std::tm *time, unsigned *remarks = nullptr);
bool parse_time_field(std::string_view text, std::tm *time, unsigned *remarks = nullptr);

// The order of day and month in a list's dates written with slashes, as
// the scanner knows it: not yet, day first (15/01/2024) or month first
// (01/15/2024).
enum class slash_order : unsigned char { unknown, day_first, month_first };

// What a date field is as a date written with slashes: none; YYYY/MM/DD;
// a day first or a month first, the only reading its numbers allow (the
// first number above 12, or the second); or either (both at most 12).
enum class slash_date : unsigned char { none, year_first, day_first_only, month_first_only, ambiguous };
// Leading white space skipped, then YYYY/M/D, or D/M/Y or M/D/Y with a
// year of two or four digits, days and months of one or two, each number a
// day or a month its place allows (1 to 31, 1 to 12); whatever follows the
// year is not looked at.
slash_date slash_date_order(std::string_view date);

// The order of dates written with slashes in a locale, by its name (as
// LC_ALL, LC_TIME or LANG hold it, say en_US.UTF-8): month first for en_US
// and the other locales whose dates are written so, day first otherwise.
slash_order locale_slash_order(std::string_view name);

// The date and time fields as the program reads them. The date as
// parse_date_field reads it; or else an ISO 8601 date YYYY-MM-DD; or else a
// date written with slashes (slash_date_order): YYYY/MM/DD as it is, the
// others in the order given, or with none known in the only order they
// allow, day first if they allow both. White space before it is skipped,
// and a year of two digits is 1969 to 2068 in every form. The time as
// parse_time_field reads it, then seconds, a colon and two digits 00 to 59,
// if they follow the minute; then, for a 12-hour time, AM or PM in either
// case, or a.m. or p.m., with no space before it or with spaces (U+0020 or
// any other of Unicode's, Zs, in UTF-8); its hour must be 1 to 12: 12 AM is
// midnight, 12 PM noon.
bool read_date_field(std::string_view text, std::tm *time, unsigned *remarks = nullptr,
		     slash_order order = slash_order::unknown);
bool read_time_field(std::string_view text, std::tm *time, unsigned *remarks = nullptr);
// True if a time field is empty or only white space: the event lasts all
// day.
bool is_blank_field(std::string_view text);

// True if the day exists in the Gregorian calendar, from 1 January 0001 to
// 31 December 9999.
bool is_event_date(const std::tm &time);

// The start of the current event, as the digits it is written with: the
// usual event is read and written without a number being formatted.
struct event_times {
	// The last valid start: a field that does not parse leaves it as it
	// was, so the last valid date and time stand in for it. Its digits
	// YYYYMMDD and HHMMSS, the time's with two bytes of room after them,
	// so that it is stored as one word.
	char start_date[8];
	char start_time[8];
	// How dates written with slashes are read.
	slash_order slashes;
	// The start as a broken-down time, made by event_start_time.
	std::tm event_time;
};

// 1 January 1970 at 00:00:00 until a valid date and time are read; the
// order of dates written with slashes not known.
void event_times_init(event_times *times);
// The order in which the dates written with slashes are read from now on.
void event_times_set_slash_order(event_times *times, slash_order order);

// The lines of an event's start and end, with the places of their digits;
// the seconds stay 00 but for a time that has its own.
constexpr auto start_clock = literal("hhmm");
constexpr auto end_clock = literal("HHMM");
constexpr auto no_seconds = literal("00");
constexpr auto start_and_end_lines = literal("DTSTART:") + "YYYYMMDD" + "T" + start_clock + no_seconds + line_end +
				     "DTEND:" + "yyyymmdd" + "T" + end_clock + no_seconds + line_end;
constexpr std::size_t START_DATE_AT = start_and_end_lines.find("YYYYMMDD");
constexpr std::size_t START_TIME_AT = start_and_end_lines.find(start_clock.view());
constexpr std::size_t START_SECOND_AT = START_TIME_AT + start_clock.size;
constexpr std::size_t END_DATE_AT = start_and_end_lines.find("yyyymmdd");
constexpr std::size_t END_TIME_AT = start_and_end_lines.find(end_clock.view());
constexpr std::size_t END_SECOND_AT = END_TIME_AT + end_clock.size;
// The DTSTART value, "YYYYMMDDTHHMMSS".
constexpr std::size_t START_VALUE_AT = START_DATE_AT;
constexpr std::size_t START_VALUE_SIZE = start_and_end_lines.find(line_end.view()) - START_VALUE_AT;
// The lines of an event that lasts all day (RFC 5545 section 3.6.1: its end
// is the next day, which it does not include).
constexpr auto all_day_lines =
	literal("DTSTART;VALUE=DATE:") + "YYYYMMDD" + line_end + "DTEND;VALUE=DATE:" + "yyyymmdd" + line_end;
constexpr std::size_t ALL_DAY_START_AT = all_day_lines.find("YYYYMMDD");
constexpr std::size_t ALL_DAY_END_AT = all_day_lines.find("yyyymmdd");
// The START_VALUE_SIZE bytes of the DTSTART line that end with the day: the
// start as an event's UID is derived from it, never the same as a timed
// one's DTSTART value, which holds a T after the day.
constexpr std::size_t ALL_DAY_VALUE_AT = ALL_DAY_START_AT + 8 - START_VALUE_SIZE;
static_assert(ALL_DAY_START_AT + 8 >= START_VALUE_SIZE);
// The rfc5545 profile's lines of a timed event's start and end in a time
// zone: the UTC instants they name (put_zoned_times).
constexpr auto utc_clock = literal("hhmmss");
constexpr auto zoned_lines = literal("DTSTART:") + "YYYYMMDD" + "T" + utc_clock + "Z" + line_end +
			     "DTEND:" + "yyyymmdd" + "T" + utc_clock + "Z" + line_end;
constexpr std::size_t ZONED_START_AT = zoned_lines.find("YYYYMMDD");
constexpr std::size_t ZONED_END_AT = zoned_lines.find("yyyymmdd");
// The most bytes that put_start_and_end and put_zoned_times write.
constexpr std::size_t START_LINES_LIMIT = [] {
	std::size_t limit =
		start_and_end_lines.size > all_day_lines.size ? start_and_end_lines.size : all_day_lines.size;
	return zoned_lines.size > limit ? zoned_lines.size : limit;
}();

// What the date and time of a line read.
struct start_readings {
	unsigned date;
	unsigned time;
};

// How many bytes from the date's start put_start_and_end reads, however
// short the fields are.
constexpr std::size_t LINE_TIMES_READ = 16;
// Reads a line's date and time fields and writes start_and_end_lines with
// the event's start and end at to, or all_day_lines (READ_ALL_DAY in the
// time's reading) for a blank time field. fields holds the date's date_size bytes,
// the tab after them and the time, as they stand in the line; the first
// LINE_TIMES_READ bytes from its start are read even where fields is
// shorter. The usual shapes of date and time are read at once, and so are
// ISO 8601 dates, 12-hour times and blank times, laid out in the usual
// shapes, and, tried after them, the other forms of read_date_field and
// read_time_field as spreadsheets write them (with no white space or text
// around them); any other goes to a reader that does what strptime does,
// and reads the other forms. A date
// or time that cannot be used is replaced by the last valid one; the
// readings say which (READ_ bits).
// It runs once an event in the scanner's loop, where the link-time
// optimiser must inline it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
QUINTARO_INLINE_ACROSS_FILES start_readings put_start_and_end(event_times *times, std::string_view fields,
							      std::size_t date_size, char *to);
#pragma GCC diagnostic pop
// The two ways of put_start_and_end, for the tests that hold them together:
// the shapes it reads at once, false with nothing written or changed for
// any other line; and the general reader, which reads every line.
bool put_start_and_end_at_once(event_times *times, std::string_view fields, std::size_t date_size, char *to,
			       start_readings *readings);
start_readings put_start_and_end_generally(event_times *times, std::string_view fields, std::size_t date_size,
					   char *to);
// The end of the event whose lines put_start_and_end wrote at to, all day
// or not (all_day), from a list's end date and end time, either of which
// may be empty: DTEND is written over with it. An end time without an end
// date is on the start's day, or the next day where it is earlier than the
// start; an all-day event's last day is the end date, but where the end
// time is midnight, the day after the last (as Outlook writes it). Returns
// READ_END_ bits where the end cannot be used; an empty end changes
// nothing.
// same_date says that the end date is the start's, as written, and valid.
unsigned put_list_end(event_times *times, std::string_view end_date, std::string_view end_time, bool all_day,
		      bool same_date, char *to);
// Writes over start_and_end_lines at to, whose start and end are local
// times of the zone, zoned_lines with the UTC instants they name: the end
// is the one the lines hold where list_end (a list's end), else 3 hours of
// elapsed time after the start. Returns READ_START_SKIPPED and
// READ_END_SKIPPED for a time the zone's clocks skip.
unsigned put_zoned_times(time_zone *zone, char *to, bool list_end);
// The minutes between a reminder's date and time (Outlook's) and an
// event's start date and time, read as the list's dates and times are;
// 15 where either cannot be read or the reminder is not before the start.
std::int64_t reminder_minutes(const event_times *times, std::string_view start_date, std::string_view start_time,
			      std::string_view reminder_date, std::string_view reminder_time);
// The current event's start (for the warnings' words).
const std::tm &event_start_time(event_times *times);
