#include "event_times.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "civil_days.h"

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
// pass high; the value must lie within [low, high]. The limits are template
// arguments so that each conversion compiles to a few straight-line tests.
template <int low, int high, int max_digits>
inline __attribute__((always_inline)) bool parse_number(const char *&p, const char *end, int *value,
							int *digits = nullptr)
{
	while (p < end && is_space(*p))
		++p;
	if (p == end || !is_digit(*p))
		return false;
	const char *first = p;
	int v = *p++ - '0';
	for (int n = 1; n < max_digits && v * 10 <= high && p < end && is_digit(*p); ++n)
		v = v * 10 + (*p++ - '0');
	if (v < low || v > high)
		return false;
	*value = v;
	if (digits != nullptr)
		*digits = static_cast<int>(p - first);
	return true;
}

// READ_TEXT_LEFT if anything but white space follows p.
unsigned text_left(const char *p, const char *end)
{
	while (p < end && is_space(*p))
		++p;
	return p == end ? 0 : READ_TEXT_LEFT;
}

bool parse_literal(const char *&p, const char *end, char c)
{
	if (p == end || *p != c)
		return false;
	++p;
	return true;
}

// strptime's "%H:%M": the hour and the minute, p moved past them.
bool parse_hour_and_minute(const char *&p, const char *end, int *hour, int *minute)
{
	return parse_number<0, 23, 2>(p, end, hour) && parse_literal(p, end, ':') &&
	       parse_number<0, 59, 2>(p, end, minute);
}

// Exactly n digits, p moved past them.
bool exact_digits(const char *&p, const char *end, int n, int *value)
{
	if (end - p < n)
		return false;
	int v = 0;
	for (int i = 0; i < n; ++i) {
		if (!is_digit(p[i]))
			return false;
		v = v * 10 + (p[i] - '0');
	}
	p += n;
	*value = v;
	return true;
}

bool is_letter(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The bytes of the space at p: U+0020, or another of Unicode's spaces (its
// category Zs) in UTF-8; 0 if there is none.
std::size_t space_size(const char *p, const char *end)
{
	const auto left = static_cast<std::size_t>(end - p);
	const auto byte = [p](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])); };
	if (left == 0)
		return 0;
	if (byte(0) == ' ')
		return 1;
	// U+00A0 NO-BREAK SPACE.
	if (left >= 2 && byte(0) == 0xC2 && byte(1) == 0xA0)
		return 2;
	if (left < 3)
		return 0;
	// U+1680, U+2000 to U+200A, U+202F NARROW NO-BREAK SPACE, U+205F and
	// U+3000.
	const std::uint32_t c = byte(0) << 16 | byte(1) << 8 | byte(2);
	const bool space =
		c == 0xE19A80 || (c >= 0xE28080 && c <= 0xE2808A) || c == 0xE280AF || c == 0xE2819F || c == 0xE38080;
	return space ? 3 : 0;
}

// The half of the day a 12-hour time names after its minute or second: AM
// or PM in either case, with no space before it or spaces (space_size),
// with full stops in it or none (a.m., p.m.), and no letter after it.
// Returns the hours it adds, 0 or 12, with p moved past it; NOT_HALF, and p
// where it was, if there is none.
constexpr int NOT_HALF = -1;

int half_of_day(const char *&p, const char *end)
{
	const char *q = p;
	for (std::size_t space = space_size(q, end); space != 0; space = space_size(q, end))
		q += space;
	if (q == end)
		return NOT_HALF;
	const char first = static_cast<char>(*q | 0x20);
	if (first != 'a' && first != 'p')
		return NOT_HALF;
	++q;
	const bool stops = q < end && *q == '.';
	if (stops)
		++q;
	if (q == end || (*q | 0x20) != 'm')
		return NOT_HALF;
	++q;
	if (stops) {
		if (q == end || *q != '.')
			return NOT_HALF;
		++q;
	}
	if (q < end && is_letter(*q))
		return NOT_HALF;
	p = q;
	return first == 'p' ? 12 : 0;
}

// The hour of a 12-hour time on the 24-hour clock, half being what
// half_of_day gives: 12 AM is midnight, 12 PM noon. False for an hour 0 or
// past 12, which has no half.
bool to_24_hours(int *hour, int half)
{
	if (*hour < 1 || *hour > 12)
		return false;
	// 12 is the half's first hour: 12 AM is 0:00, 12 PM 12:00.
	*hour = (*hour == 12 ? 0 : *hour) + half;
	return true;
}

// The seconds after a minute, a colon and two digits 00 to 59, with p
// moved past them; 0, and p where it was, if there are none.
int parse_seconds(const char *&p, const char *end)
{
	if (end - p < 3 || p[0] != ':' || !is_digit(p[1]) || p[1] > '5' || !is_digit(p[2]))
		return 0;
	const int second = (p[1] - '0') * 10 + (p[2] - '0');
	p += 3;
	return second;
}

// strptime's "%H:%M", and with all_forms seconds and a half of the day
// after it: the time as parse_time_field and read_time_field read it.
bool read_time(std::string_view text, std::tm *time, unsigned *remarks, bool all_forms)
{
	const char *p = text.data();
	const char *end = p + text.size();
	int hour = 0;
	int minute = 0;
	if (!parse_hour_and_minute(p, end, &hour, &minute))
		return false;
	const int second = all_forms ? parse_seconds(p, end) : 0;
	const int half = all_forms ? half_of_day(p, end) : NOT_HALF;
	if (half != NOT_HALF && !to_24_hours(&hour, half))
		return false;
	time->tm_hour = hour;
	time->tm_min = minute;
	if (all_forms)
		time->tm_sec = second;
	if (remarks != nullptr)
		*remarks = text_left(p, end);
	return true;
}

bool is_leap_year(int year)
{
	return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The days of each month, February's in a common year.
constexpr std::array<int, 12> MONTH_DAYS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int days_in_month(int year, int month)
{
	return month == 1 && is_leap_year(year) ? 29 : MONTH_DAYS[static_cast<std::size_t>(month)];
}

// The two digits of every number from 0 to 99.
constexpr auto two_digit_table = [] {
	std::array<char, 200> table{};
	for (std::size_t i = 0; i < 100; ++i) {
		table[2 * i] = static_cast<char>('0' + i / 10);
		table[2 * i + 1] = static_cast<char>('0' + i % 10);
	}
	return table;
}();

void put_two_digits(char *to, int value)
{
	std::memcpy(to, &two_digit_table[2 * static_cast<std::size_t>(value)], 2);
}

// "YYYYMMDD" of a valid event date; years are at most 9999.
void format_date(char *to, const std::tm &time)
{
	const int year = time.tm_year + 1900;
	put_two_digits(to, year / 100);
	put_two_digits(to + 2, year % 100);
	put_two_digits(to + 4, time.tm_mon + 1);
	put_two_digits(to + 6, time.tm_mday);
}

// "HHMMSS".
void format_time(char *to, const std::tm &time)
{
	put_two_digits(to, time.tm_hour);
	put_two_digits(to + 2, time.tm_min);
	put_two_digits(to + 4, time.tm_sec);
}

// The two digits of a value below 100, as the bytes of a word.
std::uint64_t two_digits(int value)
{
	std::uint16_t digits = 0;
	std::memcpy(&digits, &two_digit_table[2 * static_cast<std::size_t>(value)], 2);
	return digits;
}

// format_date's and format_time's digits, as the bytes of a word.
std::uint64_t date_digits(const std::tm &time)
{
	const int year = time.tm_year + 1900;
	return two_digits(year / 100) | two_digits(year % 100) << 16 | two_digits(time.tm_mon + 1) << 32 |
	       two_digits(time.tm_mday) << 48;
}

std::uint64_t clock_digits(const std::tm &time)
{
	return two_digits(time.tm_hour) | two_digits(time.tm_min) << 16 | two_digits(time.tm_sec) << 32;
}

// The line's date and time are read straight into the digits they are
// written with, as words.
constexpr bool LITTLE_ENDIAN_WORDS = std::endian::native == std::endian::little;

std::uint32_t load_word(const char *p)
{
	std::uint32_t word = 0;
	std::memcpy(&word, p, sizeof word);
	return word;
}

std::uint32_t load_pair(const char *p)
{
	std::uint16_t pair = 0;
	std::memcpy(&pair, p, sizeof pair);
	return pair;
}

template <typename Word> constexpr Word every_byte(unsigned char value)
{
	return static_cast<Word>(0x0101010101010101U * value);
}

// Digits as a word, in the order they are written: YYYYMMDD, HHMM.
template <std::size_t N> constexpr std::uint64_t date_word(const char (&digits)[N])
{
	std::uint64_t word = 0;
	for (std::size_t i = N - 1; i-- > 0;)
		word = word << 8 | static_cast<unsigned char>(digits[i]);
	return word;
}

constexpr std::uint32_t time_word(const char (&digits)[5])
{
	return static_cast<std::uint32_t>(date_word(digits));
}

// Bit d of the entry for month m is set if day d of month m exists in
// every year; months 13 to 19 have none. 29 February is left to the
// general conversion, which knows the leap years.
constexpr auto days_of_month = [] {
	std::array<std::uint64_t, 20> days{};
	for (std::size_t month = 1; month <= 12; ++month)
		days[month] = ((std::uint64_t{1} << (MONTH_DAYS[month - 1] + 1)) - 1) & ~std::uint64_t{1};
	return days;
}();
// A date's numbers as a form of it reads them, the year as written, and
// where the text after them starts.
struct date_numbers {
	int day;
	int month;
	int year;
	int year_digits;
	const char *rest;
};

// strptime's "%d.%m.%Y".
bool read_dotted_date(std::string_view text, date_numbers *date)
{
	const char *p = text.data();
	const char *end = p + text.size();
	if (!parse_number<1, 31, 2>(p, end, &date->day) || !parse_literal(p, end, '.') ||
	    !parse_number<1, 12, 2>(p, end, &date->month) || !parse_literal(p, end, '.') ||
	    !parse_number<0, 9999, 4>(p, end, &date->year, &date->year_digits))
		return false;
	date->rest = p;
	return true;
}

// YYYY-MM-DD, after white space.
bool read_iso_date(std::string_view text, date_numbers *date)
{
	const char *p = text.data();
	const char *end = p + text.size();
	while (p < end && is_space(*p))
		++p;
	if (!exact_digits(p, end, 4, &date->year) || !parse_literal(p, end, '-') ||
	    !exact_digits(p, end, 2, &date->month) || !parse_literal(p, end, '-') ||
	    !exact_digits(p, end, 2, &date->day) || date->month < 1 || date->month > 12 || date->day < 1 ||
	    date->day > 31)
		return false;
	date->year_digits = 4;
	date->rest = p;
	return true;
}

// The digits at p, p moved past them: their number, and their value if
// there are at most four (five are not read on).
int digit_run(const char *&p, const char *end, int *value)
{
	int digits = 0;
	int v = 0;
	while (digits < 5 && p < end && is_digit(*p)) {
		v = v * 10 + (*p++ - '0');
		++digits;
	}
	*value = v;
	return digits;
}

bool within(int value, int low, int high)
{
	return value >= low && value <= high;
}

// What the first two numbers of D/M/Y or M/D/Y allow.
slash_date day_and_month_order(int first, int second)
{
	const bool day_first = within(first, 1, 31) && within(second, 1, 12);
	const bool month_first = within(first, 1, 12) && within(second, 1, 31);
	if (day_first && month_first)
		return slash_date::ambiguous;
	if (day_first)
		return slash_date::day_first_only;
	return month_first ? slash_date::month_first_only : slash_date::none;
}

// Whether a D/M/Y or M/D/Y date of the kind day_and_month_order gives is
// read month first in the list's order: in that order if it is known, else
// in the only one the date allows, day first if it allows both. False in
// *readable if the date cannot be read in the list's order.
bool is_month_first(slash_date kind, slash_order order, bool *readable)
{
	switch (kind) {
	case slash_date::day_first_only:
		*readable = order != slash_order::month_first;
		return false;
	case slash_date::month_first_only:
		*readable = order != slash_order::day_first;
		return true;
	case slash_date::ambiguous:
		*readable = true;
		return order == slash_order::month_first;
	case slash_date::none:
	case slash_date::year_first:
		break;
	}
	*readable = false;
	return false;
}

// A date written with slashes (slash_date_order), and its numbers: those
// of YYYY/MM/DD as its day, month and year, those of the others in the
// order they stand, as if the day were first.
slash_date read_slash_numbers(std::string_view text, date_numbers *date)
{
	const char *p = text.data();
	const char *end = p + text.size();
	while (p < end && is_space(*p))
		++p;
	int first = 0;
	int second = 0;
	int third = 0;
	const int first_digits = digit_run(p, end, &first);
	if (first_digits == 0 || !parse_literal(p, end, '/'))
		return slash_date::none;
	const int second_digits = digit_run(p, end, &second);
	if (second_digits == 0 || second_digits > 2 || !parse_literal(p, end, '/'))
		return slash_date::none;
	const int third_digits = digit_run(p, end, &third);
	if (first_digits == 4) {
		*date = {third, second, first, first_digits, p};
		return third_digits >= 1 && third_digits <= 2 && within(second, 1, 12) && within(third, 1, 31)
			       ? slash_date::year_first
			       : slash_date::none;
	}
	if (first_digits > 2 || (third_digits != 2 && third_digits != 4))
		return slash_date::none;
	*date = {first, second, third, third_digits, p};
	return day_and_month_order(first, second);
}

// A date written with slashes, read as is_month_first says.
bool read_slash_date(std::string_view text, slash_order order, date_numbers *date)
{
	const slash_date kind = read_slash_numbers(text, date);
	if (kind == slash_date::year_first)
		return true;
	bool readable = false;
	if (is_month_first(kind, order, &readable))
		std::swap(date->day, date->month);
	return readable;
}

// The first year that a year of two digits names: 69 is 1969, 68 is 2068,
// as POSIX's %y has it.
constexpr int SHORT_YEARS_FROM = 69;

// The year of a date as read.
int year_of(const date_numbers &date)
{
	if (date.year_digits != 2)
		return date.year;
	return date.year + (date.year < SHORT_YEARS_FROM ? 2000 : 1900);
}

void set_date(std::tm *time, int day, int month, int year)
{
	time->tm_mday = day;
	time->tm_mon = month - 1;
	time->tm_year = year - 1900;
}

} // namespace

bool parse_date_field(std::string_view text, std::tm *time, unsigned *remarks)
{
	date_numbers date{};
	if (!read_dotted_date(text, &date))
		return false;
	set_date(time, date.day, date.month, date.year);
	if (remarks != nullptr)
		*remarks =
			text_left(date.rest, text.data() + text.size()) | (date.year_digits <= 2 ? READ_SHORT_YEAR : 0);
	return true;
}

bool parse_time_field(std::string_view text, std::tm *time, unsigned *remarks)
{
	return read_time(text, time, remarks, false);
}

slash_date slash_date_order(std::string_view date)
{
	date_numbers numbers{};
	return read_slash_numbers(date, &numbers);
}

bool read_date_field(std::string_view text, std::tm *time, unsigned *remarks, slash_order order)
{
	date_numbers date{};
	if (!read_dotted_date(text, &date) && !read_iso_date(text, &date) && !read_slash_date(text, order, &date))
		return false;
	set_date(time, date.day, date.month, year_of(date));
	if (remarks != nullptr)
		*remarks = text_left(date.rest, text.data() + text.size()) |
			   (date.year_digits == 1 || date.year_digits == 3 ? READ_SHORT_YEAR : 0);
	return true;
}

bool read_time_field(std::string_view text, std::tm *time, unsigned *remarks)
{
	return read_time(text, time, remarks, true);
}

bool is_blank_field(std::string_view text)
{
	for (const char c : text) {
		if (!is_space(c))
			return false;
	}
	return true;
}

bool is_event_date(const std::tm &time)
{
	const int year = time.tm_year + 1900;
	if (year < 1 || year > 9999 || time.tm_mon < 0 || time.tm_mon > 11 || time.tm_mday < 1)
		return false;
	return time.tm_mday <= 28 || time.tm_mday <= days_in_month(year, time.tm_mon);
}

namespace {

// The value of n digits.
int digits_value(const char *digits, int n)
{
	int value = 0;
	for (int i = 0; i < n; ++i)
		value = value * 10 + (digits[i] - '0');
	return value;
}

// The date of YYYYMMDD digits.
void date_of_digits(const char *digits, std::tm *time)
{
	time->tm_year = digits_value(digits, 4) - 1900;
	time->tm_mon = digits_value(digits + 4, 2) - 1;
	time->tm_mday = digits_value(digits + 6, 2);
}

// The digits YYYYMMDD of the last day of 9999, on which an event may start
// before 21:00 only: a later start would end in the year 10000.
constexpr std::uint64_t LAST_DAY = date_word("99991231");

// The two digits of a number from 0 to 99 as the word they make, the first
// in the low byte.
constexpr std::uint32_t pair_word(std::size_t value)
{
	return static_cast<std::uint32_t>('0' + value / 10) | static_cast<std::uint32_t>('0' + value % 10) << 8;
}

// What each hour of the day adds to the digits HHMMSS of a start at that
// hour to give those of the end EVENT_LENGTH_HOURS later: the hour's pair
// is replaced as a whole, so the sum carries nothing into the minute.
constexpr auto end_hour_steps = [] {
	std::array<std::uint32_t, 24> steps{};
	for (std::size_t hour = 0; hour < 24; ++hour)
		steps[hour] = pair_word((hour + EVENT_LENGTH_HOURS) % 24) - pair_word(hour);
	return steps;
}();

// What each day of a month up to the 27th adds to date digits YYYYMMDD to
// give those of the next day, in the same way.
constexpr std::size_t NEXT_DAY_STEPS = 28;
constexpr auto next_day_steps = [] {
	std::array<std::uint64_t, NEXT_DAY_STEPS> steps{};
	for (std::size_t day = 1; day < NEXT_DAY_STEPS; ++day)
		steps[day] = static_cast<std::uint64_t>(pair_word(day + 1) - pair_word(day)) << 48;
	return steps;
}();

// The digits YYYYMMDD of the day after a valid date other than the last day
// of 9999.
__attribute__((noinline)) std::uint64_t next_day_of_month_end(std::uint64_t date)
{
	char digits[8];
	std::memcpy(digits, &date, 8);
	const int day = digits_value(digits + 6, 2);
	const int month = digits_value(digits + 4, 2);
	if (day < 28 || day < days_in_month(digits_value(digits, 4), month - 1)) {
		put_two_digits(digits + 6, day + 1);
	} else {
		std::memcpy(digits + 6, "01", 2);
		if (month < 12) {
			put_two_digits(digits + 4, month + 1);
		} else {
			std::memcpy(digits + 4, "01", 2);
			const int year = digits_value(digits, 4) + 1;
			put_two_digits(digits, year / 100);
			put_two_digits(digits + 2, year % 100);
		}
	}
	std::memcpy(&date, digits, 8);
	return date;
}

// The digits YYYYMMDD of the day after a valid date other than the last day
// of 9999, whose day of the month is day.
inline std::uint64_t next_day(std::uint64_t date, std::size_t day)
{
	return day < NEXT_DAY_STEPS ? date + next_day_steps[day] : next_day_of_month_end(date);
}

// start_and_end_lines at to, from the bytes of the digits YYYYMMDD and
// HHMMSS of the start and of the end; their seconds as the lines have them,
// 00.
inline __attribute__((always_inline)) void put_lines(char *to, std::uint64_t date, std::uint64_t time,
						     std::uint64_t end_date, std::uint64_t end_time)
{
	std::memcpy(to, start_and_end_lines.bytes, start_and_end_lines.size);
	std::memcpy(to + START_DATE_AT, &date, 8);
	std::memcpy(to + START_TIME_AT, &time, start_clock.size);
	std::memcpy(to + END_DATE_AT, &end_date, 8);
	std::memcpy(to + END_TIME_AT, &end_time, end_clock.size);
}

// The seconds of the digits HHMMSS of a start, at their places in the
// start_and_end_lines at to.
void put_seconds(char *to, std::uint64_t time)
{
	const char *seconds = reinterpret_cast<const char *>(&time) + start_clock.size;
	std::memcpy(to + START_SECOND_AT, seconds, no_seconds.size);
	std::memcpy(to + END_SECOND_AT, seconds, no_seconds.size);
}

// all_day_lines at to, from the digits YYYYMMDD of the day and of the next.
void put_all_day_lines(char *to, std::uint64_t date, std::uint64_t end_date)
{
	std::memcpy(to, all_day_lines.bytes, all_day_lines.size);
	std::memcpy(to + ALL_DAY_START_AT, &date, 8);
	std::memcpy(to + ALL_DAY_END_AT, &end_date, 8);
}

// The hour of the last valid start.
std::uint32_t start_hour(const event_times *times)
{
	return static_cast<std::uint32_t>(digits_value(times->start_time, 2));
}

// The date and time of a line of another shape than the usual ones, read
// by the general conversion. A date or time that does not parse, or does
// not exist, is replaced by the last valid one; on the last day of 9999 only
// a start before 21:00 is valid, since a later one would end in the year
// 10000, which a DATE-TIME cannot hold, and no event lasts all day. A blank
// time field makes an event that lasts all day, which leaves the last valid
// time as it was.
__attribute__((noinline)) start_readings put_other_start_and_end(event_times *times, std::string_view date_text,
								 std::string_view time_text, char *to)
{
	start_readings readings{0, 0};
	std::tm date{};
	std::uint64_t date_digits = 0;
	if (read_date_field(date_text, &date, &readings.date, times->slashes) && is_event_date(date)) {
		char digits[8];
		format_date(digits, date);
		std::memcpy(&date_digits, digits, 8);
	} else {
		readings.date = READ_INVALID;
	}
	std::uint64_t start_date = 0;
	std::memcpy(&start_date, times->start_date, 8);
	std::uint64_t start_time = 0;
	std::memcpy(&start_time, times->start_time, 8);
	const auto day_of = [](std::uint64_t digits) {
		return static_cast<std::size_t>(((digits >> 48) & 0x0F) * 10 + ((digits >> 56) & 0x0F));
	};
	if (time_text.empty() || (is_space(time_text[0]) && is_blank_field(time_text))) {
		if ((readings.date & READ_INVALID) == 0 && date_digits == LAST_DAY)
			readings.date = READ_INVALID;
		if ((readings.date & READ_INVALID) == 0)
			start_date = date_digits;
		if (start_date != LAST_DAY) [[likely]] {
			std::memcpy(times->start_date, &start_date, 8);
			put_all_day_lines(to, start_date, next_day(start_date, day_of(start_date)));
			readings.time = READ_ALL_DAY;
			return readings;
		}
		// The last valid date is the last day of 9999: the event starts at
		// the last valid time, as for a time that cannot be used.
	}
	std::tm time{};
	std::uint64_t time_digits = 0;
	if (read_time_field(time_text, &time, &readings.time)) {
		char digits[8] = {};
		format_time(digits, time);
		std::memcpy(&time_digits, digits, 8);
	} else {
		readings.time = READ_INVALID;
	}
	const bool time_valid = (readings.time & READ_INVALID) == 0;
	const auto hour_of = [](std::uint64_t digits) {
		return static_cast<std::size_t>((digits & 0x0F) * 10 + (digits >> 8 & 0x0F));
	};
	const auto late = [&](std::uint64_t digits) { return hour_of(digits) + EVENT_LENGTH_HOURS >= 24; };
	if ((readings.date & READ_INVALID) == 0) {
		if (late(time_valid ? time_digits : start_time) && date_digits == LAST_DAY)
			readings.date = READ_INVALID;
		else
			start_date = date_digits;
	}
	if (time_valid) {
		// The last valid date may be the last day of 9999, valid with an
		// earlier time only.
		if ((readings.date & READ_INVALID) != 0 && late(time_digits) && start_date == LAST_DAY)
			readings.time = READ_INVALID;
		else
			start_time = time_digits;
	}
	std::memcpy(times->start_date, &start_date, 8);
	std::memcpy(times->start_time, &start_time, 8);
	const std::size_t hour = hour_of(start_time);
	put_lines(to, start_date, start_time,
		  hour + EVENT_LENGTH_HOURS < 24 ? start_date : next_day(start_date, day_of(start_date)),
		  start_time + end_hour_steps[hour]);
	put_seconds(to, start_time);
	return readings;
}

// put_other_start_and_end on the date and time as they stand in the line:
// fields holds the date's date_size bytes, the tab after them and the time.
inline start_readings put_other_line(event_times *times, std::string_view fields, std::size_t date_size, char *to)
{
	return put_other_start_and_end(times, {fields.data(), date_size},
				       {fields.data() + date_size + 1, fields.size() - date_size - 1}, to);
}

// The usual shapes of a line's date and time, read by put_start_and_end
// straight from the line: a date D.M.YYYY to DD.MM.YYYY, the tab after it
// and a time H:MM or HH:MM, all within the LINE_TIMES_READ bytes from the
// date's start. Each has the bounds of every one of those bytes, checked
// all at once: its dots, tab and colon, and digits where it has digits,
// with a first digit of a day of at most 3, of a month of at most 1, of an
// hour of at most 2 and of a minute of at most 5 (a larger one is the
// whole minute for strptime, which the general conversion says). The
// bytes after its fields may be anything. The values left to check are
// those of the month and day, the hour and the year.
struct line_shape {
	// The lowest value of each byte, and how far above it the byte may be.
	alignas(16) unsigned char low[LINE_TIMES_READ];
	alignas(16) unsigned char range[LINE_TIMES_READ];
	// What turns the words loaded for the digits YYYYMMDD and HHMM into
	// them: a number of one digit is loaded with the byte before it, or with
	// nothing, where its 0 goes.
	std::uint64_t date_fix;
	// What the day's two bytes are multiplied by to take their place in the
	// date's word: the day of one digit is loaded with the dot after it,
	// which falls off the word's end.
	std::uint64_t day_factor;
	// The size of the date, the tab and the time; 0 in a slot of no shape.
	std::size_t fields_size;
	// The same for the digits HHMMSS, whose seconds are 00.
	std::uint64_t time_fix;
};

// The slot of a shape in line_shapes, from the sizes of its date and of its
// fields and its date's third byte, whose bit 4 tells a dot from a digit and
// so the two shapes of a date of 9 bytes apart. The sizes are those of the
// shape when its bounds hold: those put the tab after the date where the
// shape has it, so a slot's other sizes differ in that or in fields_size.
constexpr std::size_t line_shape_slot(std::size_t date_size, std::size_t fields_size, unsigned char third)
{
	return (date_size + 4 * fields_size + (third & 16U)) & 31;
}

constexpr std::size_t LINE_SHAPE_SLOTS = 32;

// The bounds of the bytes of a shape, its number of digits for the day,
// month and hour given.
constexpr line_shape make_line_shape(std::size_t day_digits, std::size_t month_digits, std::size_t hour_digits)
{
	line_shape shape{};
	std::size_t at = 0;
	const auto bytes = [&](char low, char high) {
		shape.low[at] = static_cast<unsigned char>(low);
		shape.range[at] = static_cast<unsigned char>(high - low);
		++at;
	};
	const auto number = [&](std::size_t digits, char first_high) {
		if (digits == 2)
			bytes('0', first_high);
		bytes('0', '9');
	};
	number(day_digits, '3');
	bytes('.', '.');
	number(month_digits, '1');
	bytes('.', '.');
	for (int i = 0; i < 4; ++i)
		bytes('0', '9');
	bytes('\t', '\t');
	number(hour_digits, '2');
	bytes(':', ':');
	number(2, '5');
	shape.fields_size = at;
	while (at < LINE_TIMES_READ)
		bytes('\0', '\xFF');
	// The byte before a month of one digit is its dot, and that before an
	// hour of one digit the tab; the day of one digit leaves a zero byte.
	if (day_digits == 1)
		shape.date_fix |= std::uint64_t{'0'} << 48;
	if (month_digits == 1)
		shape.date_fix |= std::uint64_t{'.' ^ '0'} << 32;
	if (hour_digits == 1)
		shape.time_fix = '\t' ^ '0';
	for (std::size_t i = 0; i < no_seconds.size; ++i)
		shape.time_fix |= std::uint64_t{static_cast<unsigned char>(no_seconds.bytes[i])}
				  << (8 * (start_clock.size + i));
	shape.day_factor = std::uint64_t{1} << (day_digits == 2 ? 48 : 56);
	return shape;
}

struct line_shape_table {
	std::array<line_shape, LINE_SHAPE_SLOTS> slots;
	// False if two shapes would take the same slot.
	bool distinct;
};

constexpr auto line_shapes = [] {
	line_shape_table table{{}, true};
	for (std::size_t day_digits = 1; day_digits <= 2; ++day_digits)
		for (std::size_t month_digits = 1; month_digits <= 2; ++month_digits)
			for (std::size_t hour_digits = 1; hour_digits <= 2; ++hour_digits) {
				const line_shape shape = make_line_shape(day_digits, month_digits, hour_digits);
				const std::size_t date_size = day_digits + month_digits + 6;
				line_shape &slot =
					table.slots[line_shape_slot(date_size, shape.fields_size, shape.low[2])];
				table.distinct = table.distinct && slot.fields_size == 0;
				slot = shape;
			}
	return table;
}();
static_assert(line_shapes.distinct);

// True if the LINE_TIMES_READ bytes at c lie within the bounds of shape.
inline __attribute__((always_inline)) bool within_shape(const char *c, const line_shape &shape)
{
#if defined(__SSE2__)
	// A byte lies within its bounds if, less its low bound (wrapping
	// around), it is at most its range.
	const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c));
	const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i *>(shape.low));
	const __m128i range = _mm_load_si128(reinterpret_cast<const __m128i *>(shape.range));
	return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(_mm_sub_epi8(v, low), range), range)) == 0xFFFF;
#else
	for (std::size_t i = 0; i < LINE_TIMES_READ; ++i) {
		if (static_cast<unsigned char>(static_cast<unsigned char>(c[i]) - shape.low[i]) > shape.range[i])
			return false;
	}
	return true;
#endif
}

// The usual shapes read at once from the bytes at c: the date's date_size
// bytes, the tab after them and the time, size bytes in all, of which
// LINE_TIMES_READ are read. Writes the event's lines at to and makes its
// start the last valid one; false, with nothing written or changed, for a
// line the general conversion must read. With all_day the time field is
// blank, handed in as 00:00, and all_day_lines are written.
template <bool all_day>
inline __attribute__((always_inline)) bool put_usual_line(event_times *times, const char *c, std::size_t size,
							  std::size_t date_size, char *to)
{
	const line_shape &shape = line_shapes.slots[line_shape_slot(date_size, size, static_cast<unsigned char>(c[2]))];
	if (!LITTLE_ENDIAN_WORDS || size != shape.fields_size || !within_shape(c, shape)) [[unlikely]]
		return false;
	// The year ends the date, the month's last digit is three bytes before
	// the year, and the day starts the date; the minute ends the time and
	// the hour's last digit is two bytes before it.
	const std::uint64_t date =
		(load_word(c + date_size - 4) | static_cast<std::uint64_t>(load_pair(c + date_size - 7)) << 32 |
		 load_pair(c) * shape.day_factor) ^
		shape.date_fix;
	const std::uint64_t time = (load_pair(c + size - 5) | load_pair(c + size - 2) << 16) ^ shape.time_fix;
	// The digits MMDD and HH in bytes 0 to 3, 6 and 7 of a word, and their
	// numbers' values in bytes 1, 3 and 7 after one multiplication: each
	// byte of the product is its own digit and ten times the one before,
	// none more than 99.
	const std::uint64_t digits = ((date >> 32) | time << 48) & every_byte<std::uint64_t>(0x0F);
	const std::uint64_t values = digits * 0x0A01;
	const auto hour = static_cast<std::uint32_t>(values >> 56);
	if (static_cast<std::uint32_t>(date) == time_word("0000") ||
	    ((days_of_month[(values >> 8) & 0xFF] >> ((values >> 24) & 63)) & 1) == 0) [[unlikely]]
		return false;
	const auto day = static_cast<std::size_t>(values >> 24) & 0xFF;
	if constexpr (all_day) {
		if (date == LAST_DAY)
			return false;
		std::memcpy(times->start_date, &date, 8);
		put_all_day_lines(to, date, next_day(date, day));
		return true;
	}
	std::uint64_t end_date = date;
	if (hour >= 24 - EVENT_LENGTH_HOURS) [[unlikely]] {
		if (hour > 23 || (day >= NEXT_DAY_STEPS && date == LAST_DAY)) [[unlikely]]
			return false;
		end_date = next_day(date, day);
	}
	std::memcpy(times->start_date, &date, 8);
	std::memcpy(times->start_time, &time, 8);
	put_lines(to, date, time, end_date, time + end_hour_steps[hour]);
	return true;
}

// A 12-hour time H:MM or HH:MM, one space or none, then AM or PM in either
// case and nothing more (the forms half_of_day reads most often), laid out
// at to as the HH:MM of the 24-hour clock, its minute's digits as they
// stand; false if it is none. The minute's digits are checked by
// put_usual_line, which leaves any that are not a minute to the general
// conversion.
bool lay_out_twelve_hours(std::string_view text, char *to)
{
	const std::size_t size = text.size();
	if (size < 6 || size > 8)
		return false;
	const char *t = text.data();
	// "H:MM" or "HH:MM", before the space if there is one.
	const std::size_t clock = size - 2 - static_cast<std::size_t>(t[size - 3] == ' ');
	if (clock < 4 || clock > 5)
		return false;
	// The hour's first digit, or 0 for an hour of one digit, chosen by a
	// mask: a branch would guess wrong on a list that has both.
	const auto two_digits = static_cast<unsigned char>(-static_cast<int>(clock == 5));
	const auto high = static_cast<char>((static_cast<unsigned char>(t[0]) & two_digits) | ('0' & ~two_digits));
	const char low = t[clock - 4];
	const char half = static_cast<char>(t[size - 2] | 0x20);
	int hour = (high - '0') * 10 + (low - '0');
	const bool shaped = is_digit(high) && is_digit(low) && t[clock - 3] == ':' && (half == 'a' || half == 'p') &&
			    (t[size - 1] | 0x20) == 'm';
	if (!shaped || !to_24_hours(&hour, half == 'p' ? 12 : 0))
		return false;
	put_two_digits(to, hour);
	to[2] = ':';
	std::memcpy(to + 3, t + clock - 2, 2);
	return true;
}

// A time H:MM or HH:MM, then seconds or none (parse_seconds), then a half
// of the day or none (half_of_day), and nothing more, laid out at to as the
// HH:MM of the 24-hour clock and its seconds' digits at seconds; false if
// it is none. The digits of the hour on the 24-hour clock and those of the
// minute are checked by put_usual_line, as for lay_out_twelve_hours.
bool lay_out_clock(std::string_view text, char *to, char *seconds)
{
	const char *t = text.data();
	const char *end = t + text.size();
	if (text.size() < 4)
		return false;
	const std::size_t colon = t[1] == ':' ? 1 : 2;
	if (t[colon] != ':' || text.size() < colon + 3)
		return false;
	const char *p = t + colon + 3;
	const char *clock_end = p;
	parse_seconds(p, end);
	std::memcpy(seconds, p == clock_end ? no_seconds.bytes : clock_end + 1, no_seconds.size);
	const int half = half_of_day(p, end);
	if (p != end)
		return false;
	const char high = colon == 2 ? t[0] : '0';
	const char low = t[colon - 1];
	if (half == NOT_HALF) {
		to[0] = high;
		to[1] = low;
	} else {
		int hour = (high - '0') * 10 + (low - '0');
		if (!is_digit(high) || !is_digit(low) || !to_24_hours(&hour, half))
			return false;
		put_two_digits(to, hour);
	}
	to[2] = ':';
	std::memcpy(to + 3, t + colon + 1, 2);
	return true;
}

// The size of DD.MM.YYYY, as the dates laid out in it are.
constexpr std::size_t USUAL_DATE_SIZE = 10;

// The two digits of a number of one or two at p, a number of one with a 0
// before it.
void put_number_digits(char *to, const char *p, std::size_t digits)
{
	to[0] = digits == 2 ? p[0] : '0';
	to[1] = p[digits - 1];
}

// A date of three numbers of the forms the general reader reads that
// differ from the usual ones: D/M/Y or M/D/Y with a year of two or four
// digits, in the order is_month_first gives, YYYY/M/D, and D.M.YY; laid out
// at to as DD.MM.YYYY, a year of two digits as year_of has it. The numbers
// are taken from their places between the separators; their digits are
// checked by put_usual_line, and with them what the order was chosen from.
// False if it is none of them.
bool lay_out_date(std::string_view text, slash_order order, char *to)
{
	const std::size_t size = text.size();
	const char *t = text.data();
	// D.M.YYYY, which is usual, is not looked at further.
	if (size < 6 || size > USUAL_DATE_SIZE || (t[size - 5] == '.' && t[size - 3] != '.'))
		return false;
	std::size_t first = 1;
	while (first < 4 && t[first] != '/' && t[first] != '.')
		++first;
	const char separator = t[first];
	if (separator != '/' && separator != '.')
		return false;
	std::size_t second = first + 2;
	if (second < size && t[second] != separator)
		++second;
	if (second + 1 >= size || t[second] != separator)
		return false;
	const std::size_t digits[3] = {first, second - first - 1, size - second - 1};
	const char *numbers[3] = {t, t + first + 1, t + second + 1};
	const auto value = [&](std::size_t n) {
		const char *p = numbers[n];
		return digits[n] == 2 ? (p[0] - '0') * 10 + (p[1] - '0') : p[0] - '0';
	};
	// The places of the day, the month and the year among the numbers.
	std::size_t day = 0;
	std::size_t month = 1;
	std::size_t year = 2;
	if (separator == '.') {
		if (digits[0] > 2 || digits[2] != 2)
			return false;
	} else if (digits[0] == 4) {
		if (digits[2] > 2)
			return false;
		day = 2;
		year = 0;
	} else {
		if (digits[0] > 2 || (digits[2] != 2 && digits[2] != 4))
			return false;
		bool readable = false;
		if (is_month_first(day_and_month_order(value(0), value(1)), order, &readable))
			std::swap(day, month);
		if (!readable)
			return false;
	}
	put_number_digits(to, numbers[day], digits[day]);
	to[2] = '.';
	put_number_digits(to + 3, numbers[month], digits[month]);
	to[5] = '.';
	if (digits[year] == 4)
		std::memcpy(to + 6, numbers[year], 4);
	else
		put_two_digits(to + 6, value(year) < SHORT_YEARS_FROM ? 20 : 19);
	if (digits[year] == 2)
		std::memcpy(to + 8, numbers[year], 2);
	return true;
}

// The other shapes read at once, laid out in the usual ones and read by
// put_usual_line: an ISO 8601 date YYYY-MM-DD as DD.MM.YYYY; a 12-hour
// time as HH:MM (lay_out_twelve_hours); a blank time as a line that lasts
// all day. With all_forms, which is tried after them, also the other dates
// of lay_out_date, and any time of lay_out_clock, whose seconds are then
// written in. The general conversion reads each of them as the date and
// time they are laid out as, so this gives what it gives. False, with
// nothing written or changed, for a line left to it.
template <bool all_forms>
bool put_laid_out_line(event_times *times, std::string_view fields, std::size_t date_size, char *to,
		       start_readings *readings)
{
	constexpr std::size_t ISO_DATE_SIZE = 10;
	constexpr std::size_t TIME_SIZE = 5;
	if (date_size + 1 + TIME_SIZE > LINE_TIMES_READ)
		return false;
	const char *c = fields.data();
	char usual[LINE_TIMES_READ];
	std::memcpy(usual, c, LINE_TIMES_READ);
	bool laid_out = false;
	std::size_t usual_date_size = date_size;
	if (date_size == ISO_DATE_SIZE && c[4] == '-' && c[7] == '-') {
		std::memcpy(usual, c + 8, 2);
		usual[2] = '.';
		std::memcpy(usual + 3, c + 5, 2);
		usual[5] = '.';
		std::memcpy(usual + 6, c, 4);
		laid_out = true;
	} else if (all_forms && lay_out_date({c, date_size}, times->slashes, usual)) {
		// The time after the date's new end, as it stands.
		usual_date_size = USUAL_DATE_SIZE;
		usual[usual_date_size] = '\t';
		std::memcpy(usual + usual_date_size + 1, c + date_size + 1, TIME_SIZE);
		laid_out = true;
	}
	const std::string_view time_text(c + date_size + 1, fields.size() - date_size - 1);
	char *usual_time = usual + usual_date_size + 1;
	const std::size_t usual_size = usual_date_size + 1 + TIME_SIZE;
	if (time_text.empty() || (is_space(time_text[0]) && is_blank_field(time_text))) {
		std::memcpy(usual_time, "00:00", TIME_SIZE);
		if (!put_usual_line<true>(times, usual, usual_size, usual_date_size, to))
			return false;
		*readings = {0, READ_ALL_DAY};
		return true;
	}
	std::size_t size = usual_date_size + 1 + time_text.size();
	char seconds[no_seconds.size];
	// A time of the usual sizes is read by put_usual_line as it stands.
	if (time_text.size() > TIME_SIZE) {
		if (all_forms ? !lay_out_clock(time_text, usual_time, seconds)
			      : !lay_out_twelve_hours(time_text, usual_time))
			return false;
		size = usual_size;
		laid_out = true;
	} else if (all_forms) {
		std::memcpy(seconds, no_seconds.bytes, no_seconds.size);
	}
	if (!laid_out || !put_usual_line<false>(times, usual, size, usual_date_size, to))
		return false;
	if (all_forms) {
		std::memcpy(times->start_time + start_clock.size, seconds, no_seconds.size);
		std::uint64_t time = 0;
		std::memcpy(&time, times->start_time, sizeof time);
		put_seconds(to, time);
	}
	*readings = {0, 0};
	return true;
}

// A line of the shapes of put_laid_out_line, those most often met first.
bool put_any_laid_out_line(event_times *times, std::string_view fields, std::size_t date_size, char *to,
			   start_readings *readings)
{
	return put_laid_out_line<false>(times, fields, date_size, to, readings) ||
	       put_laid_out_line<true>(times, fields, date_size, to, readings);
}

// A line of none of the shapes most often met: laid out in the usual ones
// if it can be, else read by the general conversion.
__attribute__((noinline)) start_readings put_rare_shape(event_times *times, std::string_view fields,
							std::size_t date_size, char *to)
{
	start_readings readings{0, 0};
	if (put_laid_out_line<true>(times, fields, date_size, to, &readings))
		return readings;
	return put_other_line(times, fields, date_size, to);
}

// A line of another shape than the usual ones: laid out in them if it can
// be, else read by the general conversion.
__attribute__((noinline)) start_readings put_other_shape(event_times *times, std::string_view fields,
							 std::size_t date_size, char *to)
{
	start_readings readings{0, 0};
	if (put_laid_out_line<false>(times, fields, date_size, to, &readings))
		return readings;
	return put_rare_shape(times, fields, date_size, to);
}

} // namespace

void event_times_init(event_times *times)
{
	std::memcpy(times->start_date, "19700101", 8);
	std::memcpy(times->start_time, "000000\0", 8);
	times->slashes = slash_order::unknown;
	times->event_time = std::tm{};
}

void event_times_set_slash_order(event_times *times, slash_order order)
{
	times->slashes = order;
}

const std::tm &event_start_time(event_times *times)
{
	std::tm &start = times->event_time;
	date_of_digits(times->start_date, &start);
	start.tm_hour = static_cast<int>(start_hour(times));
	start.tm_min = digits_value(times->start_time + 2, 2);
	start.tm_sec = digits_value(times->start_time + 4, 2);
	return start;
}

bool put_start_and_end_at_once(event_times *times, std::string_view fields, std::size_t date_size, char *to,
			       start_readings *readings)
{
	if (put_usual_line<false>(times, fields.data(), fields.size(), date_size, to)) {
		*readings = {0, 0};
		return true;
	}
	return put_any_laid_out_line(times, fields, date_size, to, readings);
}

start_readings put_start_and_end_generally(event_times *times, std::string_view fields, std::size_t date_size, char *to)
{
	return put_other_line(times, fields, date_size, to);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
QUINTARO_INLINE_ACROSS_FILES start_readings put_start_and_end(event_times *times, std::string_view fields,
							      std::size_t date_size, char *to)
{
	if (put_usual_line<false>(times, fields.data(), fields.size(), date_size, to)) [[likely]]
		return {0, 0};
	return put_other_shape(times, fields, date_size, to);
}
#pragma GCC diagnostic pop

slash_order locale_slash_order(std::string_view name)
{
	// Language and territory, as far as the codeset or modifier.
	const std::size_t end = name.find_first_of(".@");
	const std::string_view locale = name.substr(0, end);
	constexpr std::string_view month_first[] = {"en_US", "es_US", "en_PH", "fil_PH", "en_AS", "en_GU", "en_MP",
						    "en_PR", "es_PR", "en_UM", "en_VI",  "en_MH", "en_FM", "en_PW"};
	for (const std::string_view l : month_first) {
		if (locale == l)
			return slash_order::month_first;
	}
	return slash_order::day_first;
}

unsigned put_list_end(event_times *times, std::string_view end_date, std::string_view end_time, bool all_day,
		      bool same_date, char *to)
{
	const bool has_date = !is_blank_field(end_date);
	const bool has_time = !is_blank_field(end_time);
	if (!has_date && !has_time)
		return 0;
	// The digits of the start and of the end, each date and time a word
	// written whole, so that no read of one waits for the writes of its
	// parts. They compare as their texts do.
	std::uint64_t start_day = 0;
	std::memcpy(&start_day, times->start_date, 8);
	std::uint64_t start_hms = 0;
	static_assert(sizeof times->start_time == 8);
	std::memcpy(&start_hms, times->start_time, 8);
	start_hms &= (std::uint64_t{1} << 48) - 1;
	std::uint64_t end_day = start_day;
	std::uint64_t end_hms = start_hms;
	if (has_date && !same_date) {
		std::tm date{};
		if (!read_date_field(end_date, &date, nullptr, times->slashes) || !is_event_date(date))
			return READ_END_INVALID;
		end_day = date_digits(date);
	}
	bool midnight = false;
	if (has_time) {
		std::tm time{};
		if (!read_time_field(end_time, &time))
			return READ_END_INVALID;
		end_hms = clock_digits(time);
		midnight = time.tm_hour == 0 && time.tm_min == 0 && time.tm_sec == 0;
	}
	// Words of digits in the order of their texts: their first bytes the
	// highest.
	const auto in_order = [](std::uint64_t digits) {
		if constexpr (LITTLE_ENDIAN_WORDS)
			return __builtin_bswap64(digits);
		else
			return digits;
	};
	const auto day_of = [](std::uint64_t digits) {
		return static_cast<std::size_t>(((digits >> 48) & 0x0F) * 10 + ((digits >> 56) & 0x0F));
	};
	if (all_day) {
		// DTEND is the day after the last day, which the event does not
		// include.
		if (in_order(end_day) < in_order(start_day))
			return READ_END_BEFORE_START;
		if (!(has_time && midnight)) {
			if (end_day == LAST_DAY)
				return READ_END_INVALID;
			end_day = next_day(end_day, day_of(end_day));
		}
		if (in_order(end_day) <= in_order(start_day))
			end_day = next_day(end_day, day_of(end_day));
		std::memcpy(to + ALL_DAY_END_AT, &end_day, 8);
		return 0;
	}
	if (!has_time)
		return 0;
	if (!has_date && in_order(end_hms) < in_order(start_hms)) {
		if (end_day == LAST_DAY)
			return READ_END_INVALID;
		end_day = next_day(end_day, day_of(end_day));
	}
	if (in_order(end_day) < in_order(start_day) ||
	    (end_day == start_day && in_order(end_hms) < in_order(start_hms)))
		return READ_END_BEFORE_START;
	std::memcpy(to + END_DATE_AT, &end_day, 8);
	std::memcpy(to + END_TIME_AT, &end_hms, 4);
	const auto second = static_cast<std::uint16_t>(end_hms >> 32);
	std::memcpy(to + END_SECOND_AT, &second, 2);
	return 0;
}

namespace {

// Days from 1 January 1970 to a valid date.
std::int64_t days_of(const std::tm &date)
{
	return days_from_civil(std::int64_t{date.tm_year} + 1900, std::int64_t{date.tm_mon} + 1, date.tm_mday);
}

// The minutes from 1970 of a date and a time, or -1.
std::int64_t minutes_of(const event_times *times, std::string_view date_text, std::string_view time_text)
{
	std::tm date{};
	std::tm time{};
	if (!read_date_field(date_text, &date, nullptr, times->slashes) || !is_event_date(date) ||
	    !read_time_field(time_text, &time))
		return -1;
	return days_of(date) * 24 * 60 + std::int64_t{time.tm_hour} * 60 + time.tm_min;
}

// The numbers of the pairs of ASCII digits in a word, the first pair's in
// the low byte of each 16 bits.
std::uint64_t digit_pairs(std::uint64_t digits)
{
	const std::uint64_t values = digits - every_byte<std::uint64_t>('0');
	return (values * 10 + (values >> 8)) & every_byte<std::uint64_t>(0xFF) & 0x00FF00FF00FF00FF;
}

std::int64_t pair_of(std::uint64_t pairs, unsigned k)
{
	return static_cast<std::int64_t>((pairs >> (16 * k)) & 0xFF);
}

constexpr std::int64_t MINUTES_OF_A_DAY = std::int64_t{24} * 60;

// A local time of the lines: its seconds since 1970 as if it were UTC, its
// date's digits and day of the month, its minute of the day, its seconds'
// digits and its year's changes in the zone.
struct local_time {
	std::int64_t seconds;
	std::uint64_t date;
	std::size_t day;
	std::int64_t minute_of_day;
	std::uint16_t second_digits;
	const zone_year *year;
};

// The local time whose digits YYYYMMDD stand at date and HHMMSS at clock,
// with two more bytes after them.
inline __attribute__((always_inline)) local_time local_time_at(time_zone *zone, const char *date, const char *clock)
{
	std::uint64_t date_digits = 0;
	std::memcpy(&date_digits, date, 8);
	// Read whole, and the two bytes after the seconds left out: a read of
	// six bytes would wait for the writes that make them.
	std::uint64_t clock_digits = 0;
	std::memcpy(&clock_digits, clock, 8);
	clock_digits &= (std::uint64_t{1} << 48) - 1;
	const std::uint64_t day_pairs = digit_pairs(date_digits);
	const std::uint64_t clock_pairs = digit_pairs(clock_digits);
	const zone_year *y = zone_year_of(zone, pair_of(day_pairs, 0) * 100 + pair_of(day_pairs, 1));
	const std::int64_t day = y->month_days[pair_of(day_pairs, 2)] + pair_of(day_pairs, 3) - 1;
	const std::int64_t minute = pair_of(clock_pairs, 0) * 60 + pair_of(clock_pairs, 1);
	return {(day * MINUTES_OF_A_DAY + minute) * 60 + pair_of(clock_pairs, 2),
		date_digits,
		static_cast<std::size_t>(pair_of(day_pairs, 3)),
		minute,
		static_cast<std::uint16_t>(clock_digits >> 32),
		y};
}

// The minute put_instant_digits takes for an instant it is to write the
// general way: further from the day than any offset takes a time.
constexpr std::int64_t NOT_A_MINUTE = -3 * MINUTES_OF_A_DAY;

// The digits HHMM of each minute of a day.
constexpr auto clock_words = [] {
	std::array<std::uint32_t, MINUTES_OF_A_DAY> words{};
	for (std::size_t minute = 0; minute < words.size(); ++minute)
		words[minute] = pair_word(minute / 60) | pair_word(minute % 60) << 16;
	return words;
}();

// The first and the last instant DTSTART and DTEND can write.
constexpr std::int64_t FIRST_INSTANT = -62135596800; // 0001-01-01T00:00:00Z
constexpr std::int64_t LAST_INSTANT = 253402300799;  // 9999-12-31T23:59:59Z

// An instant as "YYYYMMDDTHHMMSS" (H. Hinnant's civil_from_days), within
// the years DTSTART and DTEND can write.
void put_utc_digits(char *to, std::int64_t instant)
{
	instant = instant < FIRST_INSTANT ? FIRST_INSTANT : instant > LAST_INSTANT ? LAST_INSTANT : instant;
	const std::int64_t days = (instant >= 0 ? instant : instant - 86399) / 86400;
	const std::int64_t second_of_day = instant - days * 86400;
	const std::int64_t z = days + 719468;
	const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
	const std::int64_t day_of_era = z - era * 146097;
	const std::int64_t year_of_era =
		(day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
	const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
	const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
	const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
	const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
	const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
	put_two_digits(to, static_cast<int>(year / 100));
	put_two_digits(to + 2, static_cast<int>(year % 100));
	put_two_digits(to + 4, static_cast<int>(month));
	put_two_digits(to + 6, static_cast<int>(day));
	to[8] = 'T';
	put_two_digits(to + 9, static_cast<int>(second_of_day / 3600));
	put_two_digits(to + 11, static_cast<int>(second_of_day / 60 % 60));
	put_two_digits(to + 13, static_cast<int>(second_of_day % 60));
}

// The digits YYYYMMDD of the day before a date whose day of the month is
// day, after the first of its month: the day's two digits one less.
std::uint64_t day_before(std::uint64_t date, std::size_t day)
{
	return date - (static_cast<std::uint64_t>(pair_word(day) - pair_word(day - 1)) << 48);
}

// "YYYYMMDDTHHMMSS" of an instant that lies minute minutes after the start
// of the day whose digits are date (day its day of the month), in the second whose digits are
// second: that day's digits, or the next day's or the day before's (but
// the first of a month's), the minute's and the second's; any other as
// put_utc_digits makes it.
inline __attribute__((always_inline)) void put_instant_digits(char *to, std::uint64_t date, std::size_t day,
							      std::int64_t instant, std::int64_t minute,
							      std::uint16_t second)
{
	if (minute >= MINUTES_OF_A_DAY && minute < 2 * MINUTES_OF_A_DAY && date != LAST_DAY) {
		date = next_day(date, day);
		minute -= MINUTES_OF_A_DAY;
	} else if (minute < 0 && minute >= -MINUTES_OF_A_DAY && day > 1) {
		date = day_before(date, day);
		minute += MINUTES_OF_A_DAY;
	} else if (minute < 0 || minute >= MINUTES_OF_A_DAY) {
		put_utc_digits(to, instant);
		return;
	}
	std::memcpy(to, &date, 8);
	std::memcpy(to + 9, &clock_words[static_cast<std::size_t>(minute)], 4);
	std::memcpy(to + 13, &second, 2);
}

} // namespace

unsigned put_zoned_times(time_zone *zone, char *to, bool list_end)
{
	static_assert(START_SECOND_AT == START_TIME_AT + 4 && END_SECOND_AT == END_TIME_AT + 4);
	char start_date[8];
	std::memcpy(start_date, to + START_DATE_AT, 8);
	const local_time start = local_time_at(zone, start_date, to + START_TIME_AT);
	const zone_reading start_reading = zone_offset_in_year(start.year, start.seconds);
	unsigned found = start_reading.skipped ? READ_START_SKIPPED : 0;
	const std::int64_t utc_start = start.seconds - start_reading.offset;
	// An offset of whole minutes leaves the seconds as they are; another
	// (a local mean time's) takes the general way.
	const bool whole_minutes = start_reading.offset % 60 == 0;
	const std::int64_t start_minute =
		whole_minutes ? start.minute_of_day - start_reading.offset / 60 : NOT_A_MINUTE;
	// The end 3 hours of elapsed time after the start, on the start's
	// local day or after it; or the list's end, read as the start is.
	std::uint64_t end_date = start.date;
	std::size_t end_day = start.day;
	std::int64_t end = utc_start + std::int64_t{EVENT_LENGTH_HOURS} * 3600;
	std::int64_t end_minute = whole_minutes ? start_minute + std::int64_t{EVENT_LENGTH_HOURS} * 60 : NOT_A_MINUTE;
	std::uint16_t end_second = start.second_digits;
	if (list_end) {
		const local_time list = local_time_at(zone, to + END_DATE_AT, to + END_TIME_AT);
		end_date = list.date;
		end_day = list.day;
		const zone_reading end_reading = zone_offset_in_year(list.year, list.seconds);
		end = list.seconds - end_reading.offset;
		end_minute = end_reading.offset % 60 == 0 ? list.minute_of_day - end_reading.offset / 60 : NOT_A_MINUTE;
		end_second = list.second_digits;
		found |= end_reading.skipped ? READ_END_SKIPPED : 0;
	}
	std::memcpy(to, zoned_lines.bytes, zoned_lines.size);
	put_instant_digits(to + ZONED_START_AT, start.date, start.day, utc_start, start_minute, start.second_digits);
	put_instant_digits(to + ZONED_END_AT, end_date, end_day, end, end_minute, end_second);
	return found;
}

std::int64_t reminder_minutes(const event_times *times, std::string_view start_date, std::string_view start_time,
			      std::string_view reminder_date, std::string_view reminder_time)
{
	constexpr std::int64_t usual = 15;
	const std::int64_t start = minutes_of(times, start_date, start_time);
	const std::int64_t reminder = minutes_of(times, reminder_date, reminder_time);
	if (start < 0 || reminder < 0 || reminder > start)
		return usual;
	return start - reminder;
}
