// A line-by-line check that a document is a calendar as the program must
// write it, whatever the input was: the fixed header first; then events, each
// BEGIN:VEVENT, SUMMARY, DTSTART, DTEND, at most one DESCRIPTION, END:VEVENT
// and an empty line; and END:VCALENDAR as the last line. Every DTSTART and
// DTEND is a real DATE-TIME in floating time, and DTEND is three hours after
// DTSTART. Used by the tests and by the fuzzer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "build_settings.h"

struct calendar_check {
	int state = 0;
	std::uint64_t line = 0;
	std::uint64_t events = 0;
	long long start_minutes = 0;
	std::string error; // the first fault found, or empty
};

namespace calendar_check_detail {

inline bool digits(std::string_view text, std::size_t from, std::size_t count, int *value)
{
	*value = 0;
	for (std::size_t i = from; i < from + count; ++i) {
		if (text[i] < '0' || text[i] > '9')
			return false;
		*value = *value * 10 + (text[i] - '0');
	}
	return true;
}

// Days since 1 January 1970 of a proleptic Gregorian date (H. Hinnant).
inline long long days_from_civil(long long y, unsigned m, unsigned d)
{
	y -= m <= 2;
	const long long era = (y >= 0 ? y : y - 399) / 400;
	const unsigned yoe = static_cast<unsigned>(y - era * 400);
	const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
	const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
	return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Minutes since 1970 of a DATE-TIME "YYYYMMDDTHHMMSS" with seconds 00, or -1
// if it is not one.
inline long long date_time_minutes(std::string_view text)
{
	int year, month, day, hour, minute, second;
	if (text.size() != 15 || text[8] != 'T' || !digits(text, 0, 4, &year) || !digits(text, 4, 2, &month) ||
	    !digits(text, 6, 2, &day) || !digits(text, 9, 2, &hour) || !digits(text, 11, 2, &minute) ||
	    !digits(text, 13, 2, &second))
		return -1;
	if (year < 1 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second != 0)
		return -1;
	const long long days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
	// The day must exist: it must not have rolled into the next month.
	const long long next_month = month < 12 ? days_from_civil(year, static_cast<unsigned>(month) + 1, 1)
						: days_from_civil(year + 1, 1, 1);
	if (days >= next_month)
		return -1;
	return (days + 719468) * 1440 + hour * 60 + minute;
}

inline bool starts_with(std::string_view line, std::string_view prefix)
{
	return line.substr(0, prefix.size()) == prefix;
}

} // namespace calendar_check_detail

// Feeds one line, without its line feed.
inline void check_line(calendar_check *c, std::string_view line)
{
	using namespace calendar_check_detail;
	++c->line;
	if (!c->error.empty())
		return;
	static const std::string header[] = {"BEGIN:VCALENDAR",
					     "VERSION:2.0",
					     "PRODID:-//" + std::string(publisher_domain) + "//Quintaro 1.0//EN",
					     "CALSCALE:GREGORIAN",
					     "METHOD:PUBLISH",
					     "ORGANIZER:Vellamor",
					     ""};
	auto fail = [&](const char *what) {
		c->error = "line " + std::to_string(c->line) + ": " + what + ": \"" + std::string(line.substr(0, 80)) +
			   "\"";
	};
	switch (c->state) {
	case 0:
	case 1:
	case 2:
	case 3:
	case 4:
	case 5:
	case 6:
		if (line != header[c->state])
			return fail("not the header line expected");
		++c->state;
		return;
	case 7:
		if (line == "END:VCALENDAR")
			c->state = 14;
		else if (line == "BEGIN:VEVENT")
			c->state = 8;
		else
			fail("neither BEGIN:VEVENT nor END:VCALENDAR");
		return;
	case 8:
		if (!starts_with(line, "SUMMARY:"))
			return fail("no SUMMARY after BEGIN:VEVENT");
		c->state = 9;
		return;
	case 9:
		if (!starts_with(line, "DTSTART:") || (c->start_minutes = date_time_minutes(line.substr(8))) < 0)
			return fail("no valid DTSTART after SUMMARY");
		c->state = 10;
		return;
	case 10:
		if (!starts_with(line, "DTEND:") || date_time_minutes(line.substr(6)) < 0)
			return fail("no valid DTEND after DTSTART");
		if (date_time_minutes(line.substr(6)) - c->start_minutes != 180)
			return fail("DTEND is not three hours after DTSTART");
		c->state = 11;
		return;
	case 11:
		if (starts_with(line, "DESCRIPTION:")) {
			c->state = 12;
			return;
		}
		[[fallthrough]];
	case 12:
		if (line != "END:VEVENT")
			return fail("no END:VEVENT where the event must end");
		c->state = 13;
		return;
	case 13:
		if (!line.empty())
			return fail("no empty line after END:VEVENT");
		++c->events;
		c->state = 7;
		return;
	default:
		return fail("a line after END:VCALENDAR");
	}
}

// Feeds a whole document; returns the first fault, or an empty string.
inline std::string check_calendar(std::string_view document)
{
	calendar_check c;
	if (document.empty() || document.back() != '\n')
		return "the document does not end in a line feed";
	for (std::size_t from = 0; from < document.size();) {
		const std::size_t end = document.find('\n', from);
		check_line(&c, document.substr(from, end - from));
		from = end + 1;
	}
	if (c.error.empty() && c.state != 14)
		return "the document does not end with END:VCALENDAR";
	return c.error;
}
