// Event times: the DTSTART and DTEND lines, written as DATE-TIME values in
// floating local time (no UTC designator, no time-zone parameter).

#include "calendar_output.h"
#include "event_times.h"

namespace {

bool is_space(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

bool is_digit(char c)
{
	return c >= '0' && c <= '9';
}

// One numeric conversion of strptime: skip white space, then read at least
// one digit and at most max_digits, stopping early once one more digit would
// pass high; the value must lie within [low, high].
bool parse_number(const char *&p, const char *end, int low, int high, int max_digits, int *value)
{
	while (p < end && is_space(*p))
		++p;
	if (p == end || !is_digit(*p))
		return false;
	int v = 0;
	int digits = max_digits;
	do {
		v = v * 10 + (*p++ - '0');
	} while (--digits > 0 && v * 10 <= high && p < end && is_digit(*p));
	if (v < low || v > high)
		return false;
	*value = v;
	return true;
}

bool parse_literal(const char *&p, const char *end, char c)
{
	if (p == end || *p != c)
		return false;
	++p;
	return true;
}

bool is_leap_year(int year)
{
	return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month)
{
	static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	return month == 1 && is_leap_year(year) ? 29 : days[month];
}

// Writes the digits of value, zero-filled to width, ending at *end.
void put_digits(char *end, int value, int width)
{
	for (int i = 0; i < width; ++i) {
		*--end = static_cast<char>('0' + value % 10);
		value /= 10;
	}
}

// "YYYYMMDD" of a valid event date; years are at most 9999.
void format_date(char *to, const std::tm &time)
{
	put_digits(to + 4, time.tm_year + 1900, 4);
	put_digits(to + 6, time.tm_mon + 1, 2);
	put_digits(to + 8, time.tm_mday, 2);
}

// "HHMM00".
void format_time(char *to, const std::tm &time)
{
	put_digits(to + 2, time.tm_hour, 2);
	put_digits(to + 4, time.tm_min, 2);
	to[4] = '0';
	to[5] = '0';
}

} // namespace

bool parse_date_field(std::string_view text, std::tm *time)
{
	const char *p = text.data();
	const char *end = p + text.size();
	int day = 0;
	int month = 0;
	int year = 0;
	if (!parse_number(p, end, 1, 31, 2, &day) || !parse_literal(p, end, '.') ||
	    !parse_number(p, end, 1, 12, 2, &month) || !parse_literal(p, end, '.') ||
	    !parse_number(p, end, 0, 9999, 4, &year))
		return false;
	time->tm_mday = day;
	time->tm_mon = month - 1;
	time->tm_year = year - 1900;
	return true;
}

bool parse_time_field(std::string_view text, std::tm *time)
{
	const char *p = text.data();
	const char *end = p + text.size();
	int hour = 0;
	int minute = 0;
	if (!parse_number(p, end, 0, 23, 2, &hour) || !parse_literal(p, end, ':') ||
	    !parse_number(p, end, 0, 59, 2, &minute))
		return false;
	time->tm_hour = hour;
	time->tm_min = minute;
	return true;
}

bool is_event_date(const std::tm &time)
{
	const int year = time.tm_year + 1900;
	if (year < 1 || year > 9999 || time.tm_mon < 0 || time.tm_mon > 11 || time.tm_mday < 1 ||
	    time.tm_mday > days_in_month(year, time.tm_mon))
		return false;
	// The end of an event late on the last day would fall in the year 10000,
	// which a DATE-TIME value cannot hold.
	return !(year == 9999 && time.tm_mon == 11 && time.tm_mday == 31);
}

std::tm event_end(const std::tm &start)
{
	std::tm end = start;
	end.tm_hour += EVENT_LENGTH_HOURS;
	if (end.tm_hour < 24)
		return end;
	end.tm_hour -= 24;
	const int year = end.tm_year + 1900;
	if (end.tm_mday < days_in_month(year, end.tm_mon)) {
		++end.tm_mday;
	} else if (end.tm_mon < 11) {
		end.tm_mday = 1;
		++end.tm_mon;
	} else {
		end.tm_mday = 1;
		end.tm_mon = 0;
		++end.tm_year;
	}
	return end;
}

bool write_start_date(calendar_output *out, std::string_view text)
{
	std::tm parsed = out->event_time;
	const bool valid = parse_date_field(text, &parsed) && is_event_date(parsed);
	if (valid)
		out->event_time = parsed;
	char line[] = "DTSTART:YYYYMMDD";
	format_date(line + 8, out->event_time);
	put_bytes(out, line, sizeof line - 1);
	return valid;
}

bool write_start_time_and_end(calendar_output *out, std::string_view text)
{
	const bool valid = parse_time_field(text, &out->event_time);
	const std::tm end = event_end(out->event_time);
	char lines[] = "THHMM00\nDTEND:YYYYMMDDTHHMM00\n";
	format_time(lines + 1, out->event_time);
	format_date(lines + 14, end);
	format_time(lines + 23, end);
	put_bytes(out, lines, sizeof lines - 1);
	return valid;
}
