#include "event_times.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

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

bool is_leap_year(int year)
{
	return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month)
{
	static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	return month == 1 && is_leap_year(year) ? 29 : days[month];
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

// "HHMM".
void format_time(char *to, const std::tm &time)
{
	put_two_digits(to, time.tm_hour);
	put_two_digits(to + 2, time.tm_min);
}

// The value of a decimal digit, or a value of 10 or more for any other byte.
unsigned digit_value(char c)
{
	return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
}

// The usual forms of the fields, with digits where the format wants them
// and no white space, are read directly; anything else goes to the general
// conversion. A number of two digits is range-checked as a whole: where
// strptime would stop after its first digit (one that makes the number too
// large), the second digit then fails to match the separator after it, and
// the two-digit value is out of range too. Returns false if text is not of
// such a form; *valid then says whether its numbers are in range.
bool fast_date(std::string_view text, std::tm *time, bool *valid)
{
	// D.M.YYYY to DD.MM.YYYY, and nothing after.
	if (text.size() < 8)
		return false;
	const char *c = text.data();
	std::size_t i = 0;
	const unsigned d0 = digit_value(c[0]);
	const unsigned d1 = digit_value(c[1]);
	if (d0 > 9)
		return false;
	const unsigned day = d1 <= 9 ? d0 * 10 + d1 : d0;
	i = d1 <= 9 ? 2 : 1;
	if (c[i] != '.')
		return false;
	const unsigned m0 = digit_value(c[i + 1]);
	const unsigned m1 = digit_value(c[i + 2]);
	if (m0 > 9)
		return false;
	const unsigned month = m1 <= 9 ? m0 * 10 + m1 : m0;
	i += m1 <= 9 ? 3 : 2;
	if (c[i] != '.' || i + 5 != text.size())
		return false;
	const unsigned y0 = digit_value(c[i + 1]);
	const unsigned y1 = digit_value(c[i + 2]);
	const unsigned y2 = digit_value(c[i + 3]);
	const unsigned y3 = digit_value(c[i + 4]);
	if (y0 > 9 || y1 > 9 || y2 > 9 || y3 > 9)
		return false;
	*valid = day >= 1 && day <= 31 && month >= 1 && month <= 12;
	if (*valid) {
		time->tm_mday = static_cast<int>(day);
		time->tm_mon = static_cast<int>(month) - 1;
		time->tm_year = static_cast<int>(y0 * 1000 + y1 * 100 + y2 * 10 + y3) - 1900;
	}
	return true;
}

bool fast_time(std::string_view text, std::tm *time, bool *valid)
{
	// H:MM and HH:MM.
	if (text.size() < 4)
		return false;
	const char *c = text.data();
	const unsigned h0 = digit_value(c[0]);
	const unsigned h1 = digit_value(c[1]);
	if (h0 > 9)
		return false;
	const unsigned hour = h1 <= 9 ? h0 * 10 + h1 : h0;
	const std::size_t i = h1 <= 9 ? 2 : 1;
	// Nothing after the minute but the carriage return of a CR LF line end.
	if (c[i] != ':' || (i + 3 != text.size() && (i + 4 != text.size() || c[i + 3] != '\r')))
		return false;
	const unsigned m0 = digit_value(c[i + 1]);
	const unsigned m1 = digit_value(c[i + 2]);
	// A first digit of 6 or more is the whole minute for strptime, and the
	// second is text left over: the general conversion says so.
	if (m0 > 5 || m1 > 9)
		return false;
	*valid = hour <= 23;
	if (*valid) {
		time->tm_hour = static_cast<int>(hour);
		time->tm_min = static_cast<int>(m0 * 10 + m1);
	}
	return true;
}

// The usual forms once more, for the event's lines, read straight into the
// digits they are written with: a date D.M.YYYY to DD.MM.YYYY and a time
// H:MM or HH:MM, each with digits where the form wants them. They give the
// same answers as the forms of fast_date and fast_time, which the general
// parsers' tests hold to strptime; the digits are the text's own, with a
// 0 before a number of one digit.
constexpr bool LITTLE_ENDIAN_WORDS = std::endian::native == std::endian::little;

std::uint32_t load_word(const char *p)
{
	std::uint32_t word = 0;
	std::memcpy(&word, p, sizeof word);
	return word;
}

// True if each of the word's four bytes is an ASCII digit: its high half
// is 3, and adding 6 to its low half does not carry into the high half.
bool are_four_digits(std::uint32_t word)
{
	return (word & 0xF0F0F0F0U) == 0x30303030U && ((word + 0x06060606U) & 0xF0F0F0F0U) == 0x30303030U;
}

bool are_eight_digits(std::uint64_t word)
{
	return (word & 0xF0F0F0F0F0F0F0F0U) == 0x3030303030303030U &&
	       ((word + 0x0606060606060606U) & 0xF0F0F0F0F0F0F0F0U) == 0x3030303030303030U;
}

// The values of a word of digits a b c d as the numbers ab and cd, in its
// low and third byte.
std::uint32_t digit_pairs(std::uint32_t word)
{
	const std::uint32_t values = word & 0x0F0F0F0FU;
	return values * 10 + (values >> 8);
}

enum class quick_reading { none, valid, invalid };

std::uint32_t load_pair(const char *p)
{
	std::uint16_t pair = 0;
	std::memcpy(&pair, p, sizeof pair);
	return pair;
}

// The date, and its digits YYYYMMDD in the order they are written. The
// day's two characters are the text's first two, or 0 and its first; the
// month's the two before the year's dot, or 0 and the last of them.
quick_reading quick_date(std::string_view text, char *digits)
{
	const std::size_t size = text.size();
	if (!LITTLE_ENDIAN_WORDS || size - 8 > 2)
		return quick_reading::none;
	const char *c = text.data();
	const std::uint32_t year_digits = load_word(c + size - 4);
	const bool short_day = c[1] == '.';
	const std::size_t day_size = short_day ? 1 : 2;
	const std::size_t month_size = size - 6 - day_size;
	const std::uint32_t day_pair = load_pair(c);
	const std::uint32_t month_pair = load_pair(c + size - 7);
	const std::uint32_t day_chars = short_day ? ((day_pair << 8) & 0xFF00U) | 0x30U : day_pair;
	const std::uint32_t month_chars = month_size == 1 ? (month_pair & 0xFF00U) | 0x30U : month_pair;
	const std::uint32_t month_day = month_chars | day_chars << 16;
	const std::uint64_t date_digits = year_digits | static_cast<std::uint64_t>(month_day) << 32;
	if (c[size - 5] != '.' || c[day_size] != '.' || month_size - 1 > 1 || !are_eight_digits(date_digits))
		return quick_reading::none;
	const std::uint32_t month_day_values = digit_pairs(month_day);
	const std::uint32_t month = month_day_values & 0xFF;
	const std::uint32_t day = (month_day_values >> 16) & 0xFF;
	// The year 0000 does not exist; the year's value counts only for 29
	// February.
	if (day - 1 > 30 || month - 1 > 11 || year_digits == 0x30303030U)
		return quick_reading::invalid;
	if (day > 28) {
		const std::uint32_t year_values = digit_pairs(year_digits);
		const int year = static_cast<int>((year_values & 0xFF) * 100 + ((year_values >> 16) & 0xFF));
		if (static_cast<int>(day) > days_in_month(year, static_cast<int>(month) - 1))
			return quick_reading::invalid;
	}
	std::memcpy(digits, &date_digits, 8);
	return quick_reading::valid;
}

// The time, and its digits HHMM. Only the carriage return of a CR LF line
// end may follow the minute.
quick_reading quick_time(std::string_view text, int *hour, char *digits)
{
	const std::size_t size = text.size();
	if (!LITTLE_ENDIAN_WORDS || size - 4 > 2)
		return quick_reading::none;
	const char *c = text.data();
	const bool short_hour = c[1] == ':';
	const std::size_t hour_size = short_hour ? 1 : 2;
	const std::size_t left = size - hour_size - 3;
	// The minute's digits are read only once the text is known to hold
	// them.
	if (c[hour_size] != ':' || left > 1 || (left == 1 && c[size - 1] != '\r'))
		return quick_reading::none;
	const std::uint32_t hour_pair = load_pair(c);
	const std::uint32_t hour_chars = short_hour ? ((hour_pair << 8) & 0xFF00U) | 0x30U : hour_pair;
	const std::uint32_t word = hour_chars | load_pair(c + hour_size + 1) << 16;
	// A first minute digit of 6 or more is the whole minute for strptime,
	// and the second is text left over: the general conversion says so.
	if (!are_four_digits(word) || c[hour_size + 1] > '5')
		return quick_reading::none;
	const std::uint32_t values = digit_pairs(word);
	if ((values & 0xFF) > 23)
		return quick_reading::invalid;
	*hour = static_cast<int>(values & 0xFF);
	std::memcpy(digits, &word, 4);
	return quick_reading::valid;
}

} // namespace

bool parse_date_field(std::string_view text, std::tm *time, unsigned *remarks)
{
	bool valid = false;
	if (fast_date(text, time, &valid))
		return valid;
	const char *p = text.data();
	const char *end = p + text.size();
	int day = 0;
	int month = 0;
	int year = 0;
	int year_digits = 0;
	if (!parse_number<1, 31, 2>(p, end, &day) || !parse_literal(p, end, '.') ||
	    !parse_number<1, 12, 2>(p, end, &month) || !parse_literal(p, end, '.') ||
	    !parse_number<0, 9999, 4>(p, end, &year, &year_digits))
		return false;
	time->tm_mday = day;
	time->tm_mon = month - 1;
	time->tm_year = year - 1900;
	if (remarks != nullptr)
		*remarks = text_left(p, end) | (year_digits <= 2 ? READ_SHORT_YEAR : 0);
	return true;
}

bool parse_time_field(std::string_view text, std::tm *time, unsigned *remarks)
{
	bool valid = false;
	if (fast_time(text, time, &valid))
		return valid;
	const char *p = text.data();
	const char *end = p + text.size();
	int hour = 0;
	int minute = 0;
	if (!parse_number<0, 23, 2>(p, end, &hour) || !parse_literal(p, end, ':') ||
	    !parse_number<0, 59, 2>(p, end, &minute))
		return false;
	time->tm_hour = hour;
	time->tm_min = minute;
	if (remarks != nullptr)
		*remarks = text_left(p, end);
	return true;
}

bool is_event_date(const std::tm &time)
{
	const int year = time.tm_year + 1900;
	if (year < 1 || year > 9999 || time.tm_mon < 0 || time.tm_mon > 11 || time.tm_mday < 1)
		return false;
	return time.tm_mday <= 28 || time.tm_mday <= days_in_month(year, time.tm_mon);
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
bool is_last_day(const char *digits)
{
	return std::memcmp(digits, "99991231", 8) == 0;
}

// The end's date and time at to, for an event starting late enough to end
// on the next day.
__attribute__((noinline)) void put_next_day_end(const event_times *times, char *to)
{
	std::tm start{};
	date_of_digits(times->start_date, &start);
	start.tm_hour = times->start_hour;
	start.tm_min = digits_value(times->start_time + 2, 2);
	const std::tm end = event_end(start);
	format_date(to + END_DATE_AT, end);
	format_time(to + END_TIME_AT, end);
}

// A date of another form, read by the general conversion.
__attribute__((noinline)) void read_other_date(event_times *times, std::string_view text)
{
	std::tm date{};
	unsigned remarks = 0;
	if (parse_date_field(text, &date, &remarks) && is_event_date(date)) {
		times->date_remarks = remarks;
		format_date(times->date_digits, date);
	} else {
		times->date_remarks = READ_INVALID;
	}
}

// A time of another form, read by the general conversion: its hour and its
// digits HHMM, and what it found.
__attribute__((noinline)) bool read_other_time(std::string_view text, int *hour, char *digits, unsigned *remarks)
{
	std::tm time{};
	if (!parse_time_field(text, &time, remarks))
		return false;
	*hour = time.tm_hour;
	format_time(digits, time);
	return true;
}

} // namespace

void event_times_init(event_times *times)
{
	std::memcpy(times->start_date, "19700101", 8);
	std::memcpy(times->start_time, "0000", 4);
	times->start_hour = 0;
	std::memcpy(times->date_digits, times->start_date, 8);
	times->date_remarks = READ_INVALID;
	times->event_time = std::tm{};
}

const std::tm &event_start_time(event_times *times)
{
	std::tm &start = times->event_time;
	date_of_digits(times->start_date, &start);
	start.tm_hour = times->start_hour;
	start.tm_min = digits_value(times->start_time + 2, 2);
	return start;
}

void read_start_date(event_times *times, std::string_view text)
{
	const quick_reading quick = quick_date(text, times->date_digits);
	if (quick == quick_reading::none) [[unlikely]] {
		read_other_date(times, text);
		return;
	}
	times->date_remarks = quick == quick_reading::valid ? 0 : READ_INVALID;
}

start_readings put_start_and_end(event_times *times, std::string_view text, char *to)
{
	start_readings readings{times->date_remarks, 0};
	// Each line's time goes with that line's date only.
	times->date_remarks = READ_INVALID;
	int hour = 0;
	char time_digits[4];
	const quick_reading quick = quick_time(text, &hour, time_digits);
	bool time_valid = quick == quick_reading::valid;
	if (quick == quick_reading::none) [[unlikely]]
		time_valid = read_other_time(text, &hour, time_digits, &readings.time);
	if (!time_valid)
		readings.time = READ_INVALID;
	const bool late = (time_valid ? hour : times->start_hour) + EVENT_LENGTH_HOURS >= 24;
	if ((readings.date & READ_INVALID) == 0) [[likely]] {
		if (late && is_last_day(times->date_digits)) [[unlikely]]
			readings.date = READ_INVALID;
		else
			std::memcpy(times->start_date, times->date_digits, 8);
	}
	if (time_valid) [[likely]] {
		// The last valid date may be the last day of 9999, valid with an
		// earlier time only.
		if ((readings.date & READ_INVALID) != 0 && late && is_last_day(times->start_date)) [[unlikely]] {
			readings.time = READ_INVALID;
		} else {
			std::memcpy(times->start_time, time_digits, 4);
			times->start_hour = hour;
		}
	}

	std::memcpy(to, start_and_end_lines.bytes, start_and_end_lines.size);
	std::memcpy(to + START_DATE_AT, times->start_date, 8);
	std::memcpy(to + START_TIME_AT, times->start_time, 4);
	if (times->start_hour + EVENT_LENGTH_HOURS < 24) [[likely]] {
		std::memcpy(to + END_DATE_AT, times->start_date, 8);
		put_two_digits(to + END_TIME_AT, times->start_hour + EVENT_LENGTH_HOURS);
		std::memcpy(to + END_TIME_AT + 2, times->start_time + 2, 2);
	} else {
		put_next_day_end(times, to);
	}
	return readings;
}
