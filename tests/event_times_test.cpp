// Event times: the date and time parsers against the C library's strptime,
// and the DTSTART and DTEND values of the calendar arithmetic.

#include <gtest/gtest.h>

#include <time.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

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

// The DTSTART digits written for text, after a line dated 10.6.2024 at
// 08:07: what strptime reads if that is a real date, else that date.
std::string expected_date_digits(const std::string &text)
{
	std::tm t{};
	if (strptime(text.c_str(), "%d.%m.%Y", &t) == nullptr)
		return "20240610";
	const int year = t.tm_year + 1900;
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
// line dated 10.6.2024 at 08:07.
std::string expected_time_lines(const std::string &text)
{
	std::tm t{};
	t.tm_hour = 8;
	t.tm_min = 7;
	std::tm parsed{};
	if (strptime(text.c_str(), "%H:%M", &parsed) != nullptr) {
		t.tm_hour = parsed.tm_hour;
		t.tm_min = parsed.tm_min;
	}
	const int end_hour = (t.tm_hour + 3) % 24;
	char lines[64];
	std::snprintf(lines, sizeof lines, "T%02d%02d00\nDTEND:%sT%02d%02d00\n", t.tm_hour, t.tm_min,
		      t.tm_hour + 3 < 24 ? "20240610" : "20240611", end_hour, t.tm_min);
	return lines;
}

// A field's bytes with nothing readable after them, as the scanner may
// hand them over: a parser that reads past the text is caught by the
// address sanitizer.
struct exact_copy {
	std::unique_ptr<char[]> bytes;
	std::size_t size;
	explicit exact_copy(const std::string &text) : bytes(std::make_unique<char[]>(text.size())), size(text.size())
	{
		std::memcpy(bytes.get(), text.data(), size);
	}
	std::string_view view() const
	{
		return {bytes.get(), size};
	}
};

// The fast forms write digits taken from the text itself; every text must
// still give the digits of what strptime reads.
TEST(event_times, written_digits_agree_with_strptime)
{
	event_times times{};
	event_times_init(&times);
	char lines[start_and_end_lines.size];
	auto date_digits = [&](const std::string &text) {
		read_start_date(&times, "10.6.2024");
		put_start_and_end(&times, "8:07", lines);
		read_start_date(&times, exact_copy(text).view());
		put_start_and_end(&times, "8:07", lines);
		return std::string(lines + START_DATE_AT, 8);
	};
	auto time_lines_after = [&](const std::string &text) {
		read_start_date(&times, "10.6.2024");
		put_start_and_end(&times, "8:07", lines);
		read_start_date(&times, "10.6.2024");
		put_start_and_end(&times, exact_copy(text).view(), lines);
		return plain_lines(std::string_view(lines, sizeof lines).substr(START_TIME_AT - 1));
	};
	every_string("0139.", 10, [&](const std::string &s) {
		ASSERT_EQ(date_digits(s), expected_date_digits(s)) << '"' << s << '"';
	});
	every_string("01259: ", 6, [&](const std::string &s) {
		ASSERT_EQ(time_lines_after(s), expected_time_lines(s)) << '"' << s << '"';
	});
	std::mt19937 random(11);
	for (int i = 0; i < 200000; ++i) {
		const std::string date = shaped_like_a_field(random, 3);
		ASSERT_EQ(date_digits(date), expected_date_digits(date)) << '"' << date << '"';
		const std::string time = shaped_like_a_field(random, 2);
		ASSERT_EQ(time_lines_after(time), expected_time_lines(time)) << '"' << time << '"';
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
		char lines[start_and_end_lines.size];
		read_start_date(&times, date);
		put_start_and_end(&times, time, lines);
		text += plain_lines({lines, sizeof lines});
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
		{"1.1.24", "12:00", "DTSTART:00240101T120000\nDTEND:00240101T150000\n"},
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
	EXPECT_EQ(time_lines({{"1.1.2024", ""}}), "DTSTART:20240101T000000\nDTEND:20240101T030000\n");
}

} // namespace
