// Event times: the date and time parsers against the C library's strptime,
// and the DTSTART and DTEND values of the calendar arithmetic.

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "convert.h"
#include "event_times.h"

namespace {

// The C library's answer, on a record filled with a marker so that the
// fields it sets can be told from those it leaves.
struct parse_result {
	bool ok;
	int mday, mon, year, hour, min;
	bool operator==(const parse_result &) const = default;
};

constexpr int untouched = 0x5a5a5a5a;

std::tm marked_record()
{
	std::tm t;
	std::memset(&t, 0x5a, sizeof t);
	return t;
}

parse_result result_of(bool ok, const std::tm &t)
{
	if (!ok)
		return {false, 0, 0, 0, 0, 0};
	return {true, t.tm_mday, t.tm_mon, t.tm_year, t.tm_hour, t.tm_min};
}

parse_result by_strptime(const std::string &text, const char *format)
{
	std::tm t = marked_record();
	return result_of(strptime(text.c_str(), format, &t) != nullptr, t);
}

parse_result by_date_parser(const std::string &text)
{
	std::tm t = marked_record();
	return result_of(parse_date_field(text, &t), t);
}

parse_result by_time_parser(const std::string &text)
{
	std::tm t = marked_record();
	return result_of(parse_time_field(text, &t), t);
}

// Calls f with every string of up to max_length characters from alphabet.
template <typename F> void every_string(std::string_view alphabet, std::size_t max_length, F f)
{
	std::string s;
	std::vector<std::size_t> digits;
	for (;;) {
		f(s);
		std::size_t i = 0;
		while (i < digits.size() && digits[i] + 1 == alphabet.size()) {
			digits[i] = 0;
			s[i] = alphabet[0];
			++i;
		}
		if (i == digits.size()) {
			if (digits.size() == max_length)
				return;
			digits.push_back(0);
			s.push_back(alphabet[0]);
		} else {
			s[i] = alphabet[++digits[i]];
		}
	}
}

// Text shaped like a date or time: numbers of zero to five digits, between
// separators that are right, wrong or white space.
std::string shaped_like_a_field(std::mt19937 &random, int numbers)
{
	static const char *const separators[] = {".", ":", " ", "", "x", "\r", "\v", "-", "+", ".."};
	std::string s;
	for (int n = 0; n < numbers; ++n) {
		if (random() % 4 == 0)
			s += separators[random() % 3 + 2];
		for (unsigned d = random() % 6; d > 0; --d)
			s += static_cast<char>('0' + random() % 10);
		if (n + 1 < numbers)
			s += random() % 3 != 0 ? separators[random() % 2]
					       : separators[random() % std::size(separators)];
	}
	if (random() % 3 == 0)
		s += separators[random() % std::size(separators)];
	return s;
}

TEST(field_parsers, agree_with_strptime_on_every_short_text)
{
	every_string("0139. \rx", 7, [](const std::string &s) {
		ASSERT_EQ(by_date_parser(s), by_strptime(s, "%d.%m.%Y")) << '"' << s << '"';
	});
	every_string("01259: \rx", 6, [](const std::string &s) {
		ASSERT_EQ(by_time_parser(s), by_strptime(s, "%H:%M")) << '"' << s << '"';
	});
}

TEST(field_parsers, agree_with_strptime_on_field_shaped_text)
{
	std::mt19937 random(5);
	for (int i = 0; i < 300000; ++i) {
		const std::string date = shaped_like_a_field(random, 3);
		ASSERT_EQ(by_date_parser(date), by_strptime(date, "%d.%m.%Y")) << '"' << date << '"';
		const std::string time = shaped_like_a_field(random, 2);
		ASSERT_EQ(by_time_parser(time), by_strptime(time, "%H:%M")) << '"' << time << '"';
	}
}

// The digits of the year strptime read last, which end at rest.
int year_digits_before(const std::string &text, const char *rest)
{
	int digits = 0;
	while (rest - digits > text.c_str() && std::isdigit(static_cast<unsigned char>(rest[-digits - 1])) != 0)
		++digits;
	return digits;
}

// The year of a date as the program reads what strptime read: one of two
// digits is 1969 to 2068.
int program_year(const std::tm &t, int digits)
{
	const int year = t.tm_year + 1900;
	return digits == 2 ? year + (year < 69 ? 2000 : 1900) : year;
}

// The seconds after what strptime read as %H:%M, where rest is: a colon
// and two digits 00 to 59, rest moved past them; else 0.
int seconds_after(const char *&rest)
{
	if (rest[0] != ':' || rest[1] < '0' || rest[1] > '5' || std::isdigit(static_cast<unsigned char>(rest[2])) == 0)
		return 0;
	const int second = (rest[1] - '0') * 10 + (rest[2] - '0');
	rest += 3;
	return second;
}

// The DTSTART digits written for text, after a line dated 10.6.2024 at
// 08:07: what strptime reads if that is a real date, a year of two digits
// in 1969 to 2068, else that date.
std::string expected_date_digits(const std::string &text)
{
	std::tm t{};
	const char *rest = strptime(text.c_str(), "%d.%m.%Y", &t);
	if (rest == nullptr)
		return "20240610";
	const int year = program_year(t, year_digits_before(text, rest));
	const int days[] = {
		31, (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30,
		31};
	if (year < 1 || t.tm_mday > days[t.tm_mon])
		return "20240610";
	char digits[16];
	std::snprintf(digits, sizeof digits, "%04d%02d%02d", year, t.tm_mon + 1, t.tm_mday);
	return digits;
}

// The time half of DTSTART and the DTEND line written for text, after a
// line dated 10.6.2024 at 08:07: what strptime reads, and the seconds after
// it.
std::string expected_time_lines(const std::string &text)
{
	std::tm t{};
	t.tm_hour = 8;
	t.tm_min = 7;
	std::tm parsed{};
	const char *rest = strptime(text.c_str(), "%H:%M", &parsed);
	if (rest != nullptr) {
		t.tm_hour = parsed.tm_hour;
		t.tm_min = parsed.tm_min;
		t.tm_sec = seconds_after(rest);
	}
	const int end_hour = (t.tm_hour + 3) % 24;
	char lines[64];
	std::snprintf(lines, sizeof lines, "T%02d%02d%02d\nDTEND:%sT%02d%02d%02d\n", t.tm_hour, t.tm_min, t.tm_sec,
		      t.tm_hour + 3 < 24 ? "20240610" : "20240611", end_hour, t.tm_min, t.tm_sec);
	return lines;
}

// A field's bytes with nothing readable after them, as the scanner may
// hand them over: a parser that reads past the text is caught by the
// address sanitizer.

// A line's date and time as the scanner hands them to put_start_and_end: the date, a tab and the time, in a buffer that
// ends where the fields do, or LINE_TIMES_READ bytes after the date's start
// if that is later, so that a read past either is caught by the address
// sanitizer. The bytes after the fields are digits, which a reading that
// looked past the time would take for more of it.
struct times_fields {
	std::unique_ptr<char[]> bytes;
	std::size_t size;
	std::size_t date_size;
	times_fields(const std::string &date, const std::string &time)
	    : bytes(std::make_unique<char[]>(std::max(date.size() + 1 + time.size(), LINE_TIMES_READ))),
	      size(date.size() + 1 + time.size()), date_size(date.size())
	{
		std::memset(bytes.get(), '0', std::max(size, LINE_TIMES_READ));
		std::memcpy(bytes.get(), date.data(), date.size());
		bytes[date.size()] = '\t';
		std::memcpy(bytes.get() + date.size() + 1, time.data(), time.size());
	}
	std::string_view view() const
	{
		return {bytes.get(), size};
	}
};

start_readings put_line_start_and_end(event_times *times, const std::string &date, const std::string &time, char *to)
{
	const times_fields fields(date, time);
	return put_start_and_end(times, fields.view(), fields.date_size, to);
}

// The lines put_start_and_end wrote at lines, with line feeds for line ends.
std::string written_lines(const char *lines, start_readings readings)
{
	const bool all_day = (readings.time & READ_ALL_DAY) != 0;
	return plain_lines({lines, all_day ? all_day_lines.size : start_and_end_lines.size});
}

// The lines of an event that lasts all day, from the digits of its day and
// the next.
std::string all_day(const std::string &day, const std::string &next)
{
	return "DTSTART;VALUE=DATE:" + day + "\nDTEND;VALUE=DATE:" + next + "\n";
}

bool is_blank(const std::string &text)
{
	for (const char c : text) {
		if (std::isspace(static_cast<unsigned char>(c)) == 0)
			return false;
	}
	return true;
}

// The fast forms write digits taken from the text itself; every text must
// still give the digits of what strptime reads.
TEST(event_times, written_digits_agree_with_strptime)
{
	event_times times{};
	event_times_init(&times);
	char lines[START_LINES_LIMIT];
	auto date_digits = [&](const std::string &text) {
		put_line_start_and_end(&times, "10.6.2024", "8:07", lines);
		put_line_start_and_end(&times, text, "8:07", lines);
		return std::string(lines + START_DATE_AT, 8);
	};
	auto time_lines_after = [&](const std::string &text) {
		put_line_start_and_end(&times, "10.6.2024", "8:07", lines);
		const start_readings readings = put_line_start_and_end(&times, "10.6.2024", text, lines);
		return written_lines(lines, readings);
	};
	// A blank time makes an event that lasts all day.
	auto expected_lines = [](const std::string &text) {
		if (is_blank(text))
			return all_day("20240610", "20240611");
		return "DTSTART:20240610" + expected_time_lines(text);
	};
	every_string("0139.", 10, [&](const std::string &s) {
		ASSERT_EQ(date_digits(s), expected_date_digits(s)) << '"' << s << '"';
	});
	every_string("01259: ", 6, [&](const std::string &s) {
		ASSERT_EQ(time_lines_after(s), expected_lines(s)) << '"' << s << '"';
	});
	std::mt19937 random(11);
	for (int i = 0; i < 200000; ++i) {
		const std::string date = shaped_like_a_field(random, 3);
		ASSERT_EQ(date_digits(date), expected_date_digits(date)) << '"' << date << '"';
		const std::string time = shaped_like_a_field(random, 2);
		ASSERT_EQ(time_lines_after(time), expected_lines(time)) << '"' << time << '"';
	}
}

TEST(field_parsers, known_answers)
{
	const struct {
		const char *text;
		parse_result date;
	} dates[] = {
		{"15.01.2024", {true, 15, 0, 124, untouched, untouched}},
		{"5.3.2024", {true, 5, 2, 124, untouched, untouched}},
		{" 5. 3. 24", {true, 5, 2, -1876, untouched, untouched}},
		{"05.03.20245", {true, 5, 2, 124, untouched, untouched}},
		{"1.1.0", {true, 1, 0, -1900, untouched, untouched}},
		{"32.1.2024", {false, 0, 0, 0, 0, 0}},
		{"1.13.2024", {false, 0, 0, 0, 0, 0}},
		{"1.1.-5", {false, 0, 0, 0, 0, 0}},
		{"tomorrow", {false, 0, 0, 0, 0, 0}},
	};
	for (const auto &d : dates) {
		EXPECT_EQ(by_date_parser(d.text), d.date) << d.text;
		EXPECT_EQ(by_strptime(d.text, "%d.%m.%Y"), d.date) << d.text;
	}
	EXPECT_EQ(by_time_parser("9:05"), (parse_result{true, untouched, untouched, untouched, 9, 5}));
	EXPECT_EQ(by_time_parser("1:60"), (parse_result{true, untouched, untouched, untouched, 1, 6}));
	EXPECT_FALSE(by_time_parser("24:00").ok);
}

// A failed parse leaves the whole record as it was, even where strptime
// would have set the fields before the one that failed.
TEST(field_parsers, failure_changes_nothing)
{
	std::tm t = marked_record();
	EXPECT_FALSE(parse_date_field("12.13.2024", &t));
	EXPECT_FALSE(parse_time_field("12:", &t));
	EXPECT_EQ(result_of(true, t), result_of(true, marked_record()));
}

// The DTSTART and DTEND lines for the given fields, written in order, with
// line feeds for line ends.
std::string time_lines(const std::vector<std::pair<std::string, std::string>> &events)
{
	event_times times{};
	event_times_init(&times);
	std::string text;
	for (const auto &[date, time] : events) {
		char lines[START_LINES_LIMIT];
		text += written_lines(lines, put_line_start_and_end(&times, date, time, lines));
	}
	return text;
}

TEST(event_times, end_is_three_hours_later)
{
	const struct {
		const char *date, *time, *lines;
	} cases[] = {
		{"15.01.2024", "19:30", "DTSTART:20240115T193000\nDTEND:20240115T223000\n"},
		{"5.3.2024", "9:05", "DTSTART:20240305T090500\nDTEND:20240305T120500\n"},
		{"1.1.2024", "0:00", "DTSTART:20240101T000000\nDTEND:20240101T030000\n"},
		{"1.1.2024", "20:59", "DTSTART:20240101T205900\nDTEND:20240101T235900\n"},
		{"1.1.2024", "21:00", "DTSTART:20240101T210000\nDTEND:20240102T000000\n"},
		{"30.4.2024", "23:59", "DTSTART:20240430T235900\nDTEND:20240501T025900\n"},
		{"31.12.2024", "22:30", "DTSTART:20241231T223000\nDTEND:20250101T013000\n"},
		{"28.02.2024", "23:15", "DTSTART:20240228T231500\nDTEND:20240229T021500\n"},
		{"29.02.2024", "23:15", "DTSTART:20240229T231500\nDTEND:20240301T021500\n"},
		{"28.02.2023", "23:15", "DTSTART:20230228T231500\nDTEND:20230301T021500\n"},
		{"28.02.1900", "22:00", "DTSTART:19000228T220000\nDTEND:19000301T010000\n"},
		{"28.02.2000", "22:00", "DTSTART:20000228T220000\nDTEND:20000229T010000\n"},
		{"31.1.999", "21:00", "DTSTART:09990131T210000\nDTEND:09990201T000000\n"},
		{"1.1.24", "12:00", "DTSTART:20240101T120000\nDTEND:20240101T150000\n"},
		{"31.12.68", "22:00", "DTSTART:20681231T220000\nDTEND:20690101T010000\n"},
		{"1.1.69", "12:00", "DTSTART:19690101T120000\nDTEND:19690101T150000\n"},
		{"1.1.00", "12:00", "DTSTART:20000101T120000\nDTEND:20000101T150000\n"},
		{"1.1.024", "12:00", "DTSTART:00240101T120000\nDTEND:00240101T150000\n"},
		{"1.1.0024", "12:00", "DTSTART:00240101T120000\nDTEND:00240101T150000\n"},
		{"1.1.2024", "21:30:45", "DTSTART:20240101T213045\nDTEND:20240102T003045\n"},
		{"31.12.1", "23:00", "DTSTART:00011231T230000\nDTEND:00020101T020000\n"},
		{"30.12.9999", "23:59", "DTSTART:99991230T235900\nDTEND:99991231T025900\n"},
		{"15.01.2024 and more", "19:30\r", "DTSTART:20240115T193000\nDTEND:20240115T223000\n"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(time_lines({{c.date, c.time}}), c.lines) << c.date << ' ' << c.time;
}

// Dates that parse but do not exist, and the year 0, are not used: the
// last valid date (or 1 January 1970 before the first) stands in for them.
TEST(event_times, invalid_dates_keep_the_last_valid_one)
{
	for (const char *bad : {"31.04.2024", "29.02.2023", "29.02.1900", "1.1.0", "", "x"}) {
		EXPECT_EQ(time_lines({{"10.6.2024", "8:00"}, {bad, "9:00"}}),
			  "DTSTART:20240610T080000\nDTEND:20240610T110000\n"
			  "DTSTART:20240610T090000\nDTEND:20240610T120000\n")
			<< bad;
		EXPECT_EQ(time_lines({{bad, "9:00"}}), "DTSTART:19700101T090000\nDTEND:19700101T120000\n") << bad;
	}
	EXPECT_EQ(time_lines({{"29.02.2024", "8:00"}}), "DTSTART:20240229T080000\nDTEND:20240229T110000\n");
}

TEST(event_times, invalid_times_keep_the_last_valid_one)
{
	EXPECT_EQ(time_lines({{"1.1.2024", "22:10"}, {"2.1.2024", "25:00"}}),
		  "DTSTART:20240101T221000\nDTEND:20240102T011000\n"
		  "DTSTART:20240102T221000\nDTEND:20240103T011000\n");
}

// An ISO 8601 date or one written with slashes, where the day.month.year
// reading takes none, and a 12-hour time or one with seconds read as the
// time they name, with no remark; the forms they do not take stay invalid.
// The order of slash dates is not known here: those whose numbers allow
// one order only are read in it, the others day first.
TEST(event_times, other_forms_people_write)
{
	const struct {
		const char *date;
		const char *time;
		const char *lines;
		unsigned date_reading;
		unsigned time_reading;
	} cases[] = {
		{"2024-01-15", "19:30", "DTSTART:20240115T193000\nDTEND:20240115T223000\n", 0, 0},
		{"  2024-12-31", "22:00", "DTSTART:20241231T220000\nDTEND:20250101T010000\n", 0, 0},
		{"2024-02-29x", "8:00", "DTSTART:20240229T080000\nDTEND:20240229T110000\n", READ_TEXT_LEFT, 0},
		{"2023-02-29", "8:00", "DTSTART:20240610T080000\nDTEND:20240610T110000\n", READ_INVALID, 0},
		{"2024-1-15", "8:00", "DTSTART:20240610T080000\nDTEND:20240610T110000\n", READ_INVALID, 0},
		{"15/01/2024", "8:00", "DTSTART:20240115T080000\nDTEND:20240115T110000\n", 0, 0},
		{"1/15/2024", "8:00", "DTSTART:20240115T080000\nDTEND:20240115T110000\n", 0, 0},
		{"02/03/2024", "8:00", "DTSTART:20240302T080000\nDTEND:20240302T110000\n", 0, 0},
		{"12/12/24", "8:00", "DTSTART:20241212T080000\nDTEND:20241212T110000\n", 0, 0},
		{"1/15/69", "8:00", "DTSTART:19690115T080000\nDTEND:19690115T110000\n", 0, 0},
		{" 15/1/68 Mon", "8:00", "DTSTART:20680115T080000\nDTEND:20680115T110000\n", READ_TEXT_LEFT, 0},
		{"2024/01/15", "8:00", "DTSTART:20240115T080000\nDTEND:20240115T110000\n", 0, 0},
		{"2024/1/5", "8:00", "DTSTART:20240105T080000\nDTEND:20240105T110000\n", 0, 0},
		{"2023/02/29", "8:00", "DTSTART:20240610T080000\nDTEND:20240610T110000\n", READ_INVALID, 0},
		{"31/02/2024", "8:00", "DTSTART:20240610T080000\nDTEND:20240610T110000\n", READ_INVALID, 0},
		{"13/13/2024", "8:00", "DTSTART:20240610T080000\nDTEND:20240610T110000\n", READ_INVALID, 0},
		{"0/5/2024", "8:00", "DTSTART:20240610T080000\nDTEND:20240610T110000\n", READ_INVALID, 0},
		{"15/01/245", "8:00", "DTSTART:20240610T080000\nDTEND:20240610T110000\n", READ_INVALID, 0},
		{"15/01/20245", "8:00", "DTSTART:20240610T080000\nDTEND:20240610T110000\n", READ_INVALID, 0},
		{"24/01/15", "8:00", "DTSTART:20150124T080000\nDTEND:20150124T110000\n", 0, 0},
		{"024/01/15", "8:00", "DTSTART:20240610T080000\nDTEND:20240610T110000\n", READ_INVALID, 0},
		{"2024/13/01", "8:00", "DTSTART:20240610T080000\nDTEND:20240610T110000\n", READ_INVALID, 0},
		{"2024/1/155", "8:00", "DTSTART:20240610T080000\nDTEND:20240610T110000\n", READ_INVALID, 0},
		{"15 / 01 / 2024", "8:00", "DTSTART:20240610T080000\nDTEND:20240610T110000\n", READ_INVALID, 0},
		{"15.01.24", "8:00", "DTSTART:20240115T080000\nDTEND:20240115T110000\n", 0, 0},
		{"15.01.245", "8:00", "DTSTART:02450115T080000\nDTEND:02450115T110000\n", READ_SHORT_YEAR, 0},
		{"15.01.2", "8:00", "DTSTART:00020115T080000\nDTEND:00020115T110000\n", READ_SHORT_YEAR, 0},
		{"15.01.2024", "19:30:15", "DTSTART:20240115T193015\nDTEND:20240115T223015\n", 0, 0},
		{"15.01.2024", "07:30:00 PM", "DTSTART:20240115T193000\nDTEND:20240115T223000\n", 0, 0},
		{"15.01.2024", "7:30:59pm", "DTSTART:20240115T193059\nDTEND:20240115T223059\n", 0, 0},
		{"15.01.2024", "12:00:01 AM", "DTSTART:20240115T000001\nDTEND:20240115T030001\n", 0, 0},
		{"15.01.2024", "23:59:59", "DTSTART:20240115T235959\nDTEND:20240116T025959\n", 0, 0},
		{"15.01.2024", "19:30:60", "DTSTART:20240115T193000\nDTEND:20240115T223000\n", 0, READ_TEXT_LEFT},
		{"15.01.2024", "19:30:5", "DTSTART:20240115T193000\nDTEND:20240115T223000\n", 0, READ_TEXT_LEFT},
		{"15.01.2024", "19:30:155", "DTSTART:20240115T193015\nDTEND:20240115T223015\n", 0, READ_TEXT_LEFT},
		{"15.01.2024", "19:30 :15", "DTSTART:20240115T193000\nDTEND:20240115T223000\n", 0, READ_TEXT_LEFT},
		{"15.01.2024", "7:30\u202FPM", "DTSTART:20240115T193000\nDTEND:20240115T223000\n", 0, 0},
		{"15.01.2024", "07:30:00\u202FPM", "DTSTART:20240115T193000\nDTEND:20240115T223000\n", 0, 0},
		{"15.01.2024", "7:30\u00A0pm", "DTSTART:20240115T193000\nDTEND:20240115T223000\n", 0, 0},
		{"15.01.2024", "7:30\u2009p.m.", "DTSTART:20240115T193000\nDTEND:20240115T223000\n", 0, 0},
		{"15.01.2024", "7:30\u3000 \u2000PM", "DTSTART:20240115T193000\nDTEND:20240115T223000\n", 0, 0},
		{"15.01.2024", "7:30\u200APM", "DTSTART:20240115T193000\nDTEND:20240115T223000\n", 0, 0},
		{"15.01.2024", "7:30\u1680PM", "DTSTART:20240115T193000\nDTEND:20240115T223000\n", 0, 0},
		{"15.01.2024", "7:30\u205FPM", "DTSTART:20240115T193000\nDTEND:20240115T223000\n", 0, 0},
		{"15.01.2024", "7:30\u200BPM", "DTSTART:20240115T073000\nDTEND:20240115T103000\n", 0, READ_TEXT_LEFT},
		{"15.01.2024", "7:30\u2028PM", "DTSTART:20240115T073000\nDTEND:20240115T103000\n", 0, READ_TEXT_LEFT},
		{"15.01.2024", "7:30\xE2\x80PM", "DTSTART:20240115T073000\nDTEND:20240115T103000\n", 0, READ_TEXT_LEFT},
		{"15.01.2024", "7:30\tPM", "DTSTART:20240115T073000\nDTEND:20240115T103000\n", 0, READ_TEXT_LEFT},
		{"15.01.2024", "7:30 PM", "DTSTART:20240115T193000\nDTEND:20240115T223000\n", 0, 0},
		{"15.01.2024", "7:30pm", "DTSTART:20240115T193000\nDTEND:20240115T223000\n", 0, 0},
		{"15.01.2024", "7:30 p.m.", "DTSTART:20240115T193000\nDTEND:20240115T223000\n", 0, 0},
		{"15.01.2024", "11:59 PM", "DTSTART:20240115T235900\nDTEND:20240116T025900\n", 0, 0},
		{"15.01.2024", "12:15 AM", "DTSTART:20240115T001500\nDTEND:20240115T031500\n", 0, 0},
		{"15.01.2024", "12:15 a.m.", "DTSTART:20240115T001500\nDTEND:20240115T031500\n", 0, 0},
		{"15.01.2024", "12:15 PM", "DTSTART:20240115T121500\nDTEND:20240115T151500\n", 0, 0},
		{"15.01.2024", "9:05 Am", "DTSTART:20240115T090500\nDTEND:20240115T120500\n", 0, 0},
		{"15.01.2024", "9:05 pm\r", "DTSTART:20240115T210500\nDTEND:20240116T000500\n", 0, 0},
		{"15.01.2024", "9:05 PM EST", "DTSTART:20240115T210500\nDTEND:20240116T000500\n", 0, READ_TEXT_LEFT},
		{"15.01.2024", "9:05 amber", "DTSTART:20240115T090500\nDTEND:20240115T120500\n", 0, READ_TEXT_LEFT},
		{"15.01.2024", "13:00 PM", "DTSTART:20240115T080700\nDTEND:20240115T110700\n", 0, READ_INVALID},
		{"15.01.2024", "0:30 AM", "DTSTART:20240115T080700\nDTEND:20240115T110700\n", 0, READ_INVALID},
		{"15.01.2024", "7:30 p.m", "DTSTART:20240115T073000\nDTEND:20240115T103000\n", 0, READ_TEXT_LEFT},
	};
	for (const auto &c : cases) {
		event_times times{};
		event_times_init(&times);
		char lines[START_LINES_LIMIT];
		put_line_start_and_end(&times, "10.6.2024", "8:07", lines);
		const start_readings readings = put_line_start_and_end(&times, c.date, c.time, lines);
		EXPECT_EQ(written_lines(lines, readings), c.lines) << c.date << ' ' << c.time;
		EXPECT_EQ(readings.date, c.date_reading) << c.date << ' ' << c.time;
		EXPECT_EQ(readings.time, c.time_reading) << c.date << ' ' << c.time;
	}
}

// What a date field is as a slash date, and how each order of the list
// reads it: the list's order where it is known, where it is not the only
// order a date allows, day first for one that allows both; YYYY/MM/DD in
// every order. A date that does not fit the order is not used.
TEST(event_times, slash_dates_follow_the_order_of_the_list)
{
	const char *const invalid = "20240610";
	const struct {
		const char *date;
		slash_date kind;
		const char *unknown, *day_first, *month_first;
	} cases[] = {
		{"15/01/2024", slash_date::day_first_only, "20240115", "20240115", invalid},
		{"01/15/2024", slash_date::month_first_only, "20240115", invalid, "20240115"},
		{"1/15/24", slash_date::month_first_only, "20240115", invalid, "20240115"},
		{"02/03/2024", slash_date::ambiguous, "20240302", "20240302", "20240203"},
		{"2/3/68", slash_date::ambiguous, "20680302", "20680302", "20680203"},
		{"12/12/1969", slash_date::ambiguous, "19691212", "19691212", "19691212"},
		{"31/12/69 x", slash_date::day_first_only, "19691231", "19691231", invalid},
		{"2024/03/02", slash_date::year_first, "20240302", "20240302", "20240302"},
		{"  2024/3/2", slash_date::year_first, "20240302", "20240302", "20240302"},
		{"31/04/2024", slash_date::day_first_only, invalid, invalid, invalid},
		{"04/31/2024", slash_date::month_first_only, invalid, invalid, invalid},
		{"13/13/2024", slash_date::none, invalid, invalid, invalid},
		{"0/12/2024", slash_date::none, invalid, invalid, invalid},
		{"15/00/2024", slash_date::none, invalid, invalid, invalid},
		{"32/01/2024", slash_date::none, invalid, invalid, invalid},
		{"2024/13/02", slash_date::none, invalid, invalid, invalid},
		{"2024/02/32", slash_date::none, invalid, invalid, invalid},
		{"2024/02/002", slash_date::none, invalid, invalid, invalid},
		{"15/01/024", slash_date::none, invalid, invalid, invalid},
		{"15/01/2", slash_date::none, invalid, invalid, invalid},
		{"015/01/2024", slash_date::none, invalid, invalid, invalid},
		{"15/01", slash_date::none, invalid, invalid, invalid},
		{"15-01-2024", slash_date::none, invalid, invalid, invalid},
		{"15.01.2024", slash_date::none, "20240115", "20240115", "20240115"},
		{"2024-01-15", slash_date::none, "20240115", "20240115", "20240115"},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(slash_date_order(c.date), c.kind) << c.date;
		const std::pair<slash_order, const char *> orders[] = {{slash_order::unknown, c.unknown},
								       {slash_order::day_first, c.day_first},
								       {slash_order::month_first, c.month_first}};
		for (const auto &[order, digits] : orders) {
			event_times times{};
			event_times_init(&times);
			event_times_set_slash_order(&times, order);
			char lines[START_LINES_LIMIT];
			put_line_start_and_end(&times, "10.6.2024", "8:07", lines);
			const start_readings timed = put_line_start_and_end(&times, c.date, "8:07", lines);
			EXPECT_EQ(std::string(lines + START_DATE_AT, 8), digits)
				<< c.date << " in order " << static_cast<int>(order);
			EXPECT_EQ(timed.date & READ_INVALID, digits == invalid ? READ_INVALID : 0) << c.date;
			// All day, with the last valid date back to 10.6.2024.
			put_line_start_and_end(&times, "10.6.2024", "8:07", lines);
			const start_readings all_day = put_line_start_and_end(&times, c.date, "", lines);
			EXPECT_EQ(all_day.time, READ_ALL_DAY) << c.date;
			EXPECT_EQ(std::string(lines + ALL_DAY_START_AT, 8), digits)
				<< c.date << " all day in order " << static_cast<int>(order);
		}
	}
}

// The DTSTART lines and the warnings of whole lines read by the scanner in
// one piece, the order of slash dates set as the scanner sets it, in the
// build's profile.
struct ordered_run {
	std::string starts;
	std::string warnings;
	bool operator==(const ordered_run &) const = default;
};

ordered_run convert_in_order(const std::string &input, slash_order order)
{
	ordered_run run;
	std::string output;
	const auto out = std::make_unique<calendar_output>();
	const auto scanner = std::make_unique<record_scanner>();
	diagnostics diag{};
	calendar_output_init(out.get(), {append_to_string, &output}, TEST_STAMP);
	diagnostics_init(&diag, {append_to_string, &run.warnings});
	scanner_start(scanner.get(), out.get(), &diag);
	scanner_set_slash_order(scanner.get(), order);
	std::vector<char> piece(input.size() + INPUT_PADDING, '\n');
	std::memcpy(piece.data(), input.data(), input.size());
	scanner_feed(scanner.get(), piece.data(), input.size());
	scanner_finish(scanner.get());
	finish_warnings(&diag);
	const std::string lines = plain_lines(output);
	for (std::size_t at = lines.find("DTSTART"); at != std::string::npos; at = lines.find("DTSTART", at + 1))
		run.starts += lines.substr(at, lines.find('\n', at) + 1 - at);
	return run;
}

// Each form of slash date in each order of the list, timed and all day, in
// lines the scanner reads whole: a date that does not fit the order is not
// used, and its warning names the date used instead.
TEST(event_times, slash_dates_in_each_order_through_the_scanner)
{
	const std::string input = "A\t15/01/2024\t9:00\nB\t01/15/24\t9:00:30\nC\t02/03/2024\t07:30:00 PM\n"
				  "D\t2/3/69\t\nE\t2024/1/5\t9:00\nF\t13/01/2024\t\n";
	const std::string not_valid = "not a valid date (day.month.year or YYYY-MM-DD); used ";
	const struct {
		slash_order order;
		ordered_run run;
	} cases[] = {
		{slash_order::unknown,
		 {"DTSTART:20240115T090000\nDTSTART:20240115T090030\nDTSTART:20240302T193000\n"
		  "DTSTART;VALUE=DATE:19690302\nDTSTART:20240105T090000\nDTSTART;VALUE=DATE:20240113\n",
		  ""}},
		{slash_order::day_first,
		 {"DTSTART:20240115T090000\nDTSTART:20240115T090030\nDTSTART:20240302T193000\n"
		  "DTSTART;VALUE=DATE:19690302\nDTSTART:20240105T090000\nDTSTART;VALUE=DATE:20240113\n",
		  "quintaro: line 2: " + not_valid + "15.01.2024 from line 1\n"}},
		{slash_order::month_first,
		 {"DTSTART:19700101T090000\nDTSTART:20240115T090030\nDTSTART:20240203T193000\n"
		  "DTSTART;VALUE=DATE:19690203\nDTSTART:20240105T090000\nDTSTART;VALUE=DATE:20240105\n",
		  "quintaro: line 1: " + not_valid + "1.1.1970: no valid date before\n" +
			  "quintaro: line 6: " + not_valid + "05.01.2024 from line 5\n"}},
	};
	for (const auto &c : cases)
		EXPECT_EQ(convert_in_order(input, c.order), c.run) << "order " << static_cast<int>(c.order);
}

// A blank time field makes an event that lasts all day: it ends the next
// day, it takes the last valid date if its own is invalid, and it leaves
// the last valid time as it was. The last day of 9999 has no next day.
TEST(event_times, blank_times_make_all_day_events)
{
	EXPECT_EQ(time_lines({{"1.5.2024", ""},
			      {"31.12.2024", " "},
			      {"28.2.2024", "\r"},
			      {"29.2.2024", ""},
			      {"28.02.2023", ""},
			      {"2024-03-31", ""}}),
		  all_day("20240501", "20240502") + all_day("20241231", "20250101") + all_day("20240228", "20240229") +
			  all_day("20240229", "20240301") + all_day("20230228", "20230301") +
			  all_day("20240331", "20240401"));
	EXPECT_EQ(time_lines({{"1.1.2024", "22:10"}, {"bad", ""}, {"3.1.2024", "x"}}),
		  "DTSTART:20240101T221000\nDTEND:20240102T011000\n" + all_day("20240101", "20240102") +
			  "DTSTART:20240103T221000\nDTEND:20240104T011000\n");
	EXPECT_EQ(time_lines({{"30.12.9999", "20:00"}, {"31.12.9999", ""}}),
		  "DTSTART:99991230T200000\nDTEND:99991230T230000\n" + all_day("99991230", "99991231"));
	// The last valid date is the last day of 9999: the event starts at the
	// last valid time.
	EXPECT_EQ(time_lines({{"31.12.9999", "20:00"}, {"bad", ""}}),
		  "DTSTART:99991231T200000\nDTEND:99991231T230000\n"
		  "DTSTART:99991231T200000\nDTEND:99991231T230000\n");
	event_times times{};
	event_times_init(&times);
	char lines[START_LINES_LIMIT];
	EXPECT_EQ(put_line_start_and_end(&times, "1.5.2024", "", lines).time, READ_ALL_DAY);
	EXPECT_EQ(put_line_start_and_end(&times, "bad", "", lines).date, READ_INVALID);
}

// The start and end lines and the readings of an event, by a model of their
// rules built on strptime and timegm: a date that does not parse or exist,
// or a time that does not parse, keeps the last valid one, and a start on
// 31 December 9999 at 21:00 or later, which would end in the year 10000, is
// refused. A year of two digits is 1969 to 2068, and seconds after the
// minute are read. A reading notes a year of one or three digits, and text
// after the last number that is not white space.
struct model_start {
	std::tm start{};
	start_readings readings{};
	model_start()
	{
		start.tm_year = 70;
		start.tm_mday = 1;
	}
	static bool is_last_day(const std::tm &t)
	{
		return t.tm_year + 1900 == 9999 && t.tm_mon == 11 && t.tm_mday == 31;
	}
	static unsigned text_left(const char *rest)
	{
		while (*rest != '\0' && std::isspace(static_cast<unsigned char>(*rest)) != 0)
			++rest;
		return *rest != '\0' ? READ_TEXT_LEFT : 0;
	}
	void read(const std::string &date, const std::string &time)
	{
		std::tm d{};
		const char *date_rest = strptime(date.c_str(), "%d.%m.%Y", &d);
		const int year_digits = date_rest != nullptr ? year_digits_before(date, date_rest) : 0;
		if (date_rest != nullptr)
			d.tm_year = program_year(d, year_digits) - 1900;
		bool date_valid = date_rest != nullptr && d.tm_year + 1900 >= 1;
		if (date_valid) {
			std::tm check = d;
			check.tm_hour = 12;
			const time_t seconds = timegm(&check);
			std::tm back{};
			gmtime_r(&seconds, &back);
			date_valid = back.tm_mday == d.tm_mday && back.tm_mon == d.tm_mon;
		}
		std::tm t{};
		const char *time_rest = strptime(time.c_str(), "%H:%M", &t);
		const bool time_valid = time_rest != nullptr;
		if (time_valid)
			t.tm_sec = seconds_after(time_rest);
		const bool late = (time_valid ? t.tm_hour : start.tm_hour) + 3 >= 24;
		if (date_valid && late && is_last_day(d))
			date_valid = false;
		const bool keep_time = time_valid && !date_valid && late && is_last_day(start);
		readings = {READ_INVALID, READ_INVALID};
		if (date_valid) {
			start.tm_year = d.tm_year;
			start.tm_mon = d.tm_mon;
			start.tm_mday = d.tm_mday;
			readings.date =
				text_left(date_rest) | (year_digits == 1 || year_digits == 3 ? READ_SHORT_YEAR : 0);
		}
		if (time_valid && !keep_time) {
			start.tm_hour = t.tm_hour;
			start.tm_min = t.tm_min;
			start.tm_sec = t.tm_sec;
			readings.time = text_left(time_rest);
		}
	}
	std::string lines() const
	{
		std::tm end = start;
		end.tm_hour += 3;
		const time_t seconds = timegm(&end);
		gmtime_r(&seconds, &end);
		char text[80];
		std::snprintf(text, sizeof text, "DTSTART:%04d%02d%02dT%02d%02d%02d\nDTEND:%04d%02d%02dT%02d%02d%02d\n",
			      start.tm_year + 1900, start.tm_mon + 1, start.tm_mday, start.tm_hour, start.tm_min,
			      start.tm_sec, end.tm_year + 1900, end.tm_mon + 1, end.tm_mday, end.tm_hour, end.tm_min,
			      end.tm_sec);
		return text;
	}
};

// An event read after another against the model, its fields as a line's
// (times_fields).
void expect_as_modelled(const std::string &before_date, const std::string &before_time, const std::string &date,
			const std::string &time)
{
	model_start model;
	model.read(before_date, before_time);
	model.read(date, time);
	event_times together{};
	event_times_init(&together);
	char lines[START_LINES_LIMIT];
	put_line_start_and_end(&together, before_date, before_time, lines);
	const std::string what = '"' + before_date + "\" \"" + before_time + "\" then \"" + date + "\" \"" + time + '"';
	const start_readings readings = put_line_start_and_end(&together, date, time, lines);
	ASSERT_EQ(written_lines(lines, readings), model.lines()) << what;
	ASSERT_EQ(readings.date, model.readings.date) << what;
	ASSERT_EQ(readings.time, model.readings.time) << what;
}

// A number as one digit (if it has one) or two.
std::vector<std::string> written_forms(int value)
{
	char two[8];
	std::snprintf(two, sizeof two, "%02d", value);
	if (value >= 10)
		return {two};
	return {std::to_string(value), two};
}

// Every day 0 to 39 of every month 0 to 19, in all the usual forms, in
// years that test the leap years, the first and the last; around the end
// of the day and after a start that is kept.
TEST(event_times, usual_dates_read_as_modelled)
{
	const char *const years[] = {"0000", "0001", "0004", "0100", "1900", "2000", "2023", "2024", "2100", "9999"};
	const char *const times[] = {"20:59", "21:00", "23:59\r", "9:05"};
	for (int day = 0; day < 40; ++day)
		for (const std::string &d : written_forms(day))
			for (int month = 0; month < 20; ++month)
				for (const std::string &m : written_forms(month))
					for (const char *year : years)
						for (const char *time : times)
							ASSERT_NO_FATAL_FAILURE(expect_as_modelled(
								"10.6.2024", "8:07",
								std::string(d).append(".").append(m).append(".").append(
									year),
								time));
}

// Every hour 0 to 29 and minute 0 to 99 in the usual forms, with and
// without a carriage return, on days whose next day is another month or
// year, and on the last day, where a late start is refused; after a start
// that is itself late on the last day, or an earlier one on it.
TEST(event_times, usual_times_read_as_modelled)
{
	const char *const dates[] = {"31.12.9999", "30.12.9999", "28.2.2023", "28.02.2024", "29.2.2024",
				     "31.12.2024", "30.4.2024",  "31.1.0001", "10.6.2024",  "29.2.2023"};
	const std::pair<const char *, const char *> befores[] = {
		{"10.6.2024", "8:07"}, {"31.12.9999", "20:59"}, {"31.12.9999", "8:07"}, {"31.12.9999", "22:00"}};
	for (int hour = 0; hour < 30; ++hour)
		for (const std::string &h : written_forms(hour))
			for (int minute = 0; minute < 100; ++minute)
				for (const std::string &m : written_forms(minute))
					for (const char *cr : {"", "\r"})
						for (const char *date : dates)
							for (const auto &[before_date, before_time] : befores)
								ASSERT_NO_FATAL_FAILURE(expect_as_modelled(
									before_date, before_time, date,
									std::string(h).append(":").append(m).append(
										cr)));
}

// The usual forms with one byte changed, taken out or put in anywhere: a
// separator, white space, a digit or another byte next to the dots and the
// colon, or a carriage return in the wrong place.
TEST(event_times, near_usual_forms_read_as_modelled)
{
	const char *const dates[] = {"31.12.2024", "1.12.2024", "31.1.2024", "1.1.2024", "29.2.2024"};
	const char *const times[] = {"23:59", "9:05", "21:00\r", "0:00\r"};
	const std::string bytes = "0159.:/- \r\v\t\nxA\x80";
	auto changed = [&](const std::string &text, auto f) {
		for (std::size_t at = 0; at <= text.size(); ++at) {
			if (at < text.size())
				f(text.substr(0, at) + text.substr(at + 1));
			for (char b : bytes) {
				f(text.substr(0, at) + b + text.substr(at));
				if (at < text.size())
					f(text.substr(0, at) + b + text.substr(at + 1));
			}
		}
	};
	for (const char *date : dates)
		for (const char *time : times) {
			changed(date, [&](const std::string &d) {
				ASSERT_NO_FATAL_FAILURE(expect_as_modelled("10.6.2024", "8:07", d, time));
			});
			changed(time, [&](const std::string &t) {
				ASSERT_NO_FATAL_FAILURE(expect_as_modelled("10.6.2024", "8:07", date, t));
			});
		}
}

} // namespace

// A line read both ways after another: the shapes read at once
// (put_start_and_end_at_once) must write the lines the general reader
// writes, with its readings, and leave the same last valid start, as must
// put_start_and_end. Returns whether the line was read at once. Dates
// written with slashes are read in the order given.
bool expect_both_ways(const std::string &before_date, const std::string &before_time, const std::string &date,
		      const std::string &time, slash_order order)
{
	const std::string what = '"' + before_date + "\" \"" + before_time + "\" then \"" + date + "\" \"" + time +
				 "\" in order " + std::to_string(static_cast<int>(order));
	event_times at_once{};
	event_times_init(&at_once);
	event_times_set_slash_order(&at_once, order);
	char lines[START_LINES_LIMIT];
	put_line_start_and_end(&at_once, before_date, before_time, lines);
	event_times generally = at_once;
	event_times together = at_once;
	const times_fields fields(date, time);
	start_readings fast{};
	char fast_lines[START_LINES_LIMIT] = {};
	const bool taken = put_start_and_end_at_once(&at_once, fields.view(), fields.date_size, fast_lines, &fast);
	char general_lines[START_LINES_LIMIT] = {};
	const start_readings general =
		put_start_and_end_generally(&generally, fields.view(), fields.date_size, general_lines);
	char program_lines[START_LINES_LIMIT] = {};
	const start_readings program = put_start_and_end(&together, fields.view(), fields.date_size, program_lines);
	const auto same_start = [](const event_times &a, const event_times &b) {
		return std::memcmp(a.start_date, b.start_date, sizeof a.start_date) == 0 &&
		       std::memcmp(a.start_time, b.start_time, sizeof a.start_time) == 0;
	};
	EXPECT_EQ(written_lines(program_lines, program), written_lines(general_lines, general)) << what;
	EXPECT_EQ(program.date, general.date) << what;
	EXPECT_EQ(program.time, general.time) << what;
	EXPECT_TRUE(same_start(together, generally)) << what;
	if (taken) {
		EXPECT_EQ(written_lines(fast_lines, fast), written_lines(general_lines, general)) << what;
		EXPECT_EQ(fast.date, general.date) << what;
		EXPECT_EQ(fast.time, general.time) << what;
		EXPECT_TRUE(same_start(at_once, generally)) << what;
	} else {
		char untouched_lines[START_LINES_LIMIT] = {};
		EXPECT_EQ(std::memcmp(fast_lines, untouched_lines, START_LINES_LIMIT), 0) << what;
	}
	return taken;
}

// The forms of dates: the usual D.M.YYYY; YYYY-MM-DD; D/M/Y (which is also
// M/D/Y) with years of four digits and of two; YYYY/M/D; D.M.YY.
enum class date_form { usual, iso, slashes, year_first, short_year };

// The dates of every day 0 to 39 of every month 0 to 19 in a form (ISO's
// with two digits each), in years that test the leap years, the first and
// the last, or of two digits around the centuries they name.
std::vector<std::string> every_date(date_form form)
{
	const std::vector<std::string> years = {"0000", "0001", "0004", "0100", "1900",
						"2000", "2023", "2024", "2100", "9999"};
	const std::vector<std::string> short_years = {"00", "23", "24", "68", "69", "99"};
	const std::vector<std::string> both = {"00", "24", "68", "69", "0000", "2023", "2024", "9999"};
	const std::vector<std::string> &forms_years = form == date_form::short_year ? short_years
						      : form == date_form::slashes  ? both
										    : years;
	std::vector<std::string> dates;
	for (int day = 0; day < 40; ++day)
		for (const std::string &d : written_forms(day))
			for (int month = 0; month < 20; ++month)
				for (const std::string &m : written_forms(month))
					for (const std::string &year : forms_years) {
						switch (form) {
						case date_form::usual:
						case date_form::short_year:
							dates.push_back(d + "." + m + "." + year);
							break;
						case date_form::iso:
							if (d.size() == 2 && m.size() == 2)
								dates.push_back(year + "-" + m + "-" + d);
							break;
						case date_form::slashes:
							dates.push_back(d + "/" + m + "/" + year);
							break;
						case date_form::year_first:
							dates.push_back(year + "/" + m + "/" + d);
							break;
						}
					}
	return dates;
}

// Every hour 0 to 29 and minute 0 to 99 in the usual forms with a half of
// the day after it, in the cases and with the spaces people write (two
// spaces and full stops are left to the general reader).
std::vector<std::string> every_twelve_hour_time()
{
	std::vector<std::string> times;
	for (int hour = 0; hour < 30; ++hour)
		for (const std::string &h : written_forms(hour))
			for (int minute = 0; minute < 100; ++minute)
				for (const std::string &m : written_forms(minute))
					for (const char *half : {"AM", "PM", "am", "pm", "Am", "pM"})
						for (const char *space : {"", " ", "  "})
							times.push_back(h + ":" + m + space + half);
	return times;
}

// Every hour 0 to 29 with minutes and seconds near their ends, and a half
// of the day after them or none, with the spaces before it that
// spreadsheets write, and some that are not spaces.
std::vector<std::string> every_time_with_seconds()
{
	std::vector<std::string> times;
	for (int hour = 0; hour < 30; ++hour)
		for (const std::string &h : written_forms(hour))
			for (const char *minute : {"00", "05", "59", "60", "5"})
				for (const char *second : {"00", "07", "59", "60", "6", "99"})
					for (const char *half : {"", "PM", " am", "\u202FPM", "\u00A0a.m.", " \u2009pm",
								 "\u200BPM", "\u2028AM"})
						times.push_back(h + ":" + minute + ":" + second + half);
	return times;
}

// A date or time a line of the shapes read at once has, with one byte
// changed, taken out or put in anywhere.
std::vector<std::string> near_misses(const std::vector<std::string> &texts)
{
	const std::string bytes = "0125.:-/ \r\t\naAmMpPx\x80";
	std::vector<std::string> misses;
	for (const std::string &text : texts)
		for (std::size_t at = 0; at <= text.size(); ++at) {
			if (at < text.size())
				misses.push_back(text.substr(0, at) + text.substr(at + 1));
			for (char b : bytes) {
				misses.push_back(text.substr(0, at) + b + text.substr(at));
				if (at < text.size())
					misses.push_back(text.substr(0, at) + b + text.substr(at + 1));
			}
		}
	return misses;
}

// The spaces that may stand before a half of the day, as a regular
// expression: U+0020 and Unicode's other spaces (Zs) in UTF-8.
std::string space_pattern()
{
	std::string pattern = "( |\xC2\xA0|\xE1\x9A\x80|\xE2\x80\xAF|\xE2\x81\x9F|\xE3\x80\x80";
	for (char last = '\x80'; last != '\x8B'; ++last)
		pattern += std::string("|\xE2\x80") + last;
	return pattern + ")";
}

// True if the fields are of a shape read at once and the general reader
// finds nothing in them: the usual date, an ISO one, one written with
// slashes or D.M.YY, and the usual time, one with seconds, with AM or PM
// after it or both, or a blank one. Only 29 February is then left to the
// general reader.
bool read_at_once(const std::string &date, const std::string &time, slash_order order)
{
	static const std::regex date_shape(
		R"([0-9]{1,2}\.[0-9]{1,2}\.([0-9]{2}|[0-9]{4})|[0-9]{4}-[0-9]{2}-[0-9]{2})"
		R"(|[0-9]{1,2}/[0-9]{1,2}/([0-9]{2}|[0-9]{4})|[0-9]{4}/[0-9]{1,2}/[0-9]{1,2})");
	static const std::regex time_shape("([0-9]{1,2}:[0-9]{2}(:[0-9]{2})?(" + space_pattern() +
					   "*[aApP]([mM]|\\.[mM]\\.))?)?|[ \t\n\v\f\r]+");
	event_times times{};
	event_times_init(&times);
	event_times_set_slash_order(&times, order);
	const times_fields fields(date, time);
	char lines[START_LINES_LIMIT];
	const start_readings general = put_start_and_end_generally(&times, fields.view(), fields.date_size, lines);
	return general.date == 0 && (general.time & ~READ_ALL_DAY) == 0 &&
	       std::memcmp(lines + (time.empty() ? ALL_DAY_START_AT : START_DATE_AT) + 4, "0229", 4) != 0 &&
	       std::regex_match(date, date_shape) && std::regex_match(time, time_shape);
}

// The shapes read at once besides the usual ones, each date with each time
// of its row, after a usual start, after one on the last day of 9999 that
// is kept and after a late one on it that is refused.
TEST(event_times, other_shapes_read_as_the_general_reader_reads_them)
{
	const std::vector<std::string> some_dates = {"15.01.2024", "2024-01-15", "31.12.9999", "9999-12-31",
						     "30.12.9999", "2024-02-29", "28.2.2023",  "2023-12-31"};
	const std::vector<std::string> some_times = {"19:30", "9:05", "21:00", "23:59", "", "7:30 PM", "11:59pm"};
	const std::vector<std::string> spreadsheet_times = {"19:30", "", "07:30:00 PM", "9:05\u202FAM", "23:59:59"};
	const std::vector<slash_order> every_order = {slash_order::unknown, slash_order::day_first,
						      slash_order::month_first};
	const struct {
		const char *shape;
		std::vector<std::string> dates;
		std::vector<std::string> times;
		std::vector<slash_order> orders{slash_order::unknown};
	} rows[] = {
		{"ISO dates", every_date(date_form::iso), some_times},
		{"blank times", every_date(date_form::usual), {""}},
		{"12-hour times", some_dates, every_twelve_hour_time()},
		{"near ISO dates", near_misses({"2024-01-15", "2023-12-31", "0001-02-28"}), some_times},
		{"near 12-hour times", some_dates, near_misses({"7:30 PM", "12:05am", "11:59 pm", "1:00AM"})},
		{"near blank times", near_misses({"15.01.2024", "2024-01-15", "1.1.2024"}), {"", " ", "\r"}},
		{"slash dates", every_date(date_form::slashes), spreadsheet_times, every_order},
		{"year-first slash dates", every_date(date_form::year_first), spreadsheet_times, every_order},
		{"two-digit years", every_date(date_form::short_year), spreadsheet_times},
		{"times with seconds", some_dates, every_time_with_seconds()},
		{"near slash dates", near_misses({"15/01/2024", "1/15/24", "2024/1/5", "12/31/9999", "29/2/24"}),
		 spreadsheet_times, every_order},
		{"near two-digit years", near_misses({"15.01.24", "1.1.69", "31.12.68"}), spreadsheet_times},
		{"near times with seconds", some_dates,
		 near_misses({"07:30:00 PM", "23:59:59", "12:00:01\u202Fam", "7:05:09\u00A0P.M."})},
	};
	const std::pair<const char *, const char *> befores[] = {
		{"10.6.2024", "8:07"}, {"31.12.9999", "20:59"}, {"31.12.9999", "22:00"}};
	for (const auto &row : rows) {
		std::size_t taken = 0;
		for (const slash_order order : row.orders)
			for (const std::string &date : row.dates)
				for (const std::string &time : row.times) {
					const bool at_once = read_at_once(date, time, order);
					for (const auto &[before_date, before_time] : befores) {
						const bool was_taken =
							expect_both_ways(before_date, before_time, date, time, order);
						ASSERT_FALSE(HasFailure()) << row.shape;
						ASSERT_EQ(was_taken, at_once)
							<< row.shape << ": \"" << date << "\" \"" << time
							<< "\" in order " << static_cast<int>(order);
						taken += was_taken ? 1 : 0;
					}
				}
		EXPECT_GT(taken, 0U) << row.shape;
	}
}
