// The converter in-process: input lines to calendar lines and warnings, and
// the same output however the input is cut into pieces.

#include <gtest/gtest.h>

#include <random>

#include "calendar_check.h"
#include "convert.h"

namespace {

using namespace std::string_literals;

struct scanner_case {
	const char *name;
	std::string input;
	std::string events; // the document's lines between header and footer
	std::string warnings;
};

std::string event_lines(std::string_view summary, std::string_view start, std::string_view end)
{
	return "BEGIN:VEVENT\nSUMMARY:" + std::string(summary) + "\nDTSTART:" + std::string(start) +
	       "\nDTEND:" + std::string(end) + "\n";
}

std::string event(std::string_view summary, std::string_view start, std::string_view end)
{
	return event_lines(summary, start, end) + "END:VEVENT\n\n";
}

std::string event(std::string_view summary, std::string_view start, std::string_view end, std::string_view description)
{
	return event_lines(summary, start, end) + "DESCRIPTION:" + std::string(description) + "\nEND:VEVENT\n\n";
}

const std::string meeting = event("Meeting", "20240115T193000", "20240115T223000", "Room 4");
const std::string skipped_line_2 = "quintaro: line 2: fewer than three fields; line skipped\n";

std::string all_data_bytes()
{
	std::string bytes;
	for (int b = 1; b < 256; ++b) {
		if (b != '\t' && b != '\n')
			bytes += static_cast<char>(b);
	}
	return bytes;
}

const scanner_case scanner_cases[] = {
	{"empty input", "", "", ""},
	{"one full line", "Meeting\t15.01.2024\t19:30\tRoom 4\n", meeting, ""},
	{"lines in input order", "Meeting\t15.01.2024\t19:30\tRoom 4\nB\t16.01.2024\t08:00\tx\n",
	 meeting + event("B", "20240116T080000", "20240116T110000", "x"), ""},
	{"three fields give no description", "Dentist\t5.3.2024\t9:05\n",
	 event("Dentist", "20240305T090500", "20240305T120500"), ""},
	{"tab before the line feed gives an empty description", "A\t1.2.2024\t10:00\t\n",
	 event("A", "20240201T100000", "20240201T130000", ""), ""},
	{"empty first field", "\t1.2.2024\t10:00\tx\n", event("", "20240201T100000", "20240201T130000", "x"), ""},
	{"empty date and time fields", "A\t\t\tx\n", event("A", "19700101T000000", "19700101T030000", "x"),
	 "quintaro: line 1: not a valid date (day.month.year); the last valid one used\n"
	 "quintaro: line 1: not a valid time (hour:minute); the last valid one used\n"},
	{"fields after the fourth are dropped", "Meeting\t15.01.2024\t19:30\tRoom 4\tfifth\tsixth\t\n", meeting, ""},
	{"carriage return stays in the last field", "A\t1.2.2024\t10:00\tx\r\n",
	 event("A", "20240201T100000", "20240201T130000", "x\r"), ""},
	{"carriage return after the time is ignored by the parse", "A\t1.2.2024\t10:00\r\n",
	 event("A", "20240201T100000", "20240201T130000"), ""},
	{"text is copied without escaping", "a,b;c:d\\e\\,\t1.2.2024\t10:00\t\\n;,:\n",
	 event("a,b;c:d\\e\\,", "20240201T100000", "20240201T130000", "\\n;,:"), ""},
	{"every byte but tab and line feed is data",
	 all_data_bytes() + "\t1.2.2024\t10:00\t" + all_data_bytes().substr(1) + "\n",
	 event(all_data_bytes(), "20240201T100000", "20240201T130000", all_data_bytes().substr(1)), ""},
	{"blank lines write nothing and warn of nothing",
	 "\n\r\n"
	 "Meeting\t15.01.2024\t19:30\tRoom 4\n\n\r\n",
	 meeting, ""},
	{"a line without tabs is skipped", "Meeting\t15.01.2024\t19:30\tRoom 4\nnotes\n", meeting, skipped_line_2},
	{"a line of two fields is skipped and its title goes nowhere",
	 "Old\t15.01.2024\nMeeting\t15.01.2024\t19:30\tRoom 4\n", meeting,
	 "quintaro: line 1: fewer than three fields; line skipped\n"},
	{"a lone tab is a line of two fields", "Meeting\t15.01.2024\t19:30\tRoom 4\n\t\n", meeting, skipped_line_2},
	{"no final line feed after four fields", "Meeting\t15.01.2024\t19:30\tRoom 4", meeting, ""},
	{"no final line feed after three fields", "A\t1.2.2024\t10:0", event("A", "20240201T100000", "20240201T130000"),
	 ""},
	{"no final line feed after five fields", "Meeting\t15.01.2024\t19:30\tRoom 4\tmore", meeting, ""},
	{"input ends in the second field", "Meeting\t15.01.2024\t19:30\tRoom 4\nB\t1.2", meeting, skipped_line_2},
	{"input ends in a line without tabs", "Meeting\t15.01.2024\t19:30\tRoom 4\nB", meeting, skipped_line_2},
	{"trailing blank lines", "Meeting\t15.01.2024\t19:30\tRoom 4\n\n\n\r", meeting, ""},
	{"zero byte ends a field's text", "Mee\0ting\t15.01.2024\t19:30\tRoom\0 4\n"s,
	 event("Mee", "20240115T193000", "20240115T223000", "Room"),
	 "quintaro: line 1: zero byte in field 1; the rest of the field dropped\n"
	 "quintaro: line 1: zero byte in field 4; the rest of the field dropped\n"},
	{"zero byte in the title of an otherwise plain line", "Mee\0ting\t15.01.2024\t19:30\tRoom 4\n"s,
	 event("Mee", "20240115T193000", "20240115T223000", "Room 4"),
	 "quintaro: line 1: zero byte in field 1; the rest of the field dropped\n"},
	{"zero byte in the date field",
	 "A\t1.2.2024\t10:00\n"
	 "B\t2\0.3.2024\t11:00\n"s,
	 event("A", "20240201T100000", "20240201T130000") + event("B", "20240201T110000", "20240201T140000"),
	 "quintaro: line 2: zero byte in field 2; the rest of the field dropped\n"
	 "quintaro: line 2: not a valid date (day.month.year); the last valid one used\n"},
	{"a line of zero bytes is not blank", "\0\n"s, "",
	 "quintaro: line 1: zero byte in field 1; the rest of the field dropped\n"
	 "quintaro: line 1: fewer than three fields; line skipped\n"},
	{"an invalid date keeps the last valid one",
	 "A\t28.02.2023\t23:15\nB\t29.02.2023\t08:00\nC\t31.04.2024\t9:00\n",
	 event("A", "20230228T231500", "20230301T021500") + event("B", "20230228T080000", "20230228T110000") +
		 event("C", "20230228T090000", "20230228T120000"),
	 "quintaro: line 2: not a valid date (day.month.year); the last valid one used\n"
	 "quintaro: line 3: not a valid date (day.month.year); the last valid one used\n"},
	{"an invalid time keeps the last valid one", "A\t1.2.2024\t21:40\nB\t2.2.2024\t24:00\nC\t3.2.2024\ttomorrow\n",
	 event("A", "20240201T214000", "20240202T004000") + event("B", "20240202T214000", "20240203T004000") +
		 event("C", "20240203T214000", "20240204T004000"),
	 "quintaro: line 2: not a valid time (hour:minute); the last valid one used\n"
	 "quintaro: line 3: not a valid time (hour:minute); the last valid one used\n"},
};

void PrintTo(const scanner_case &c, std::ostream *os)
{
	*os << c.name;
}

class scanner_table : public testing::TestWithParam<scanner_case> {};

TEST_P(scanner_table, whole_input)
{
	const scanner_case &c = GetParam();
	const conversion result = convert(c.input);
	EXPECT_EQ(result.output, calendar(c.events));
	EXPECT_EQ(result.warnings, c.warnings);
	EXPECT_EQ(check_calendar(result.output), "");
}

// Byte by byte and cut once at every offset, the output stays the same.
TEST_P(scanner_table, any_split_gives_the_same_output)
{
	const scanner_case &c = GetParam();
	const std::string expected = calendar(c.events);
	std::vector<std::size_t> every_byte;
	for (std::size_t i = 1; i < c.input.size(); ++i)
		every_byte.push_back(i);
	EXPECT_EQ(convert(c.input, every_byte).output, expected) << "byte by byte";
	for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
		const conversion result = convert(c.input, {cut});
		ASSERT_EQ(result.output, expected) << "cut at " << cut;
		ASSERT_EQ(result.warnings, c.warnings) << "cut at " << cut;
	}
}

INSTANTIATE_TEST_SUITE_P(lines, scanner_table, testing::ValuesIn(scanner_cases),
			 [](const testing::TestParamInfo<scanner_case> &info) {
				 std::string name = info.param.name;
				 for (char &c : name) {
					 if (!std::isalnum(static_cast<unsigned char>(c)))
						 c = '_';
				 }
				 return name;
			 });

TEST(scanner, random_splits_of_a_mixed_list)
{
	std::string input;
	std::string expected;
	for (int i = 0; i < 40; ++i) {
		for (const scanner_case &c : scanner_cases) {
			// Only cases that end in a complete line can be joined.
			if (!c.input.empty() && c.input.back() == '\n' && c.warnings.empty()) {
				input += c.input;
				expected += c.events;
			}
		}
	}
	std::mt19937 random(2024);
	for (int round = 0; round < 50; ++round) {
		std::vector<std::size_t> cuts;
		for (std::size_t at = 0;;) {
			at += 1 + random() % 97;
			if (at >= input.size())
				break;
			cuts.push_back(at);
		}
		ASSERT_EQ(convert(input, cuts).output, calendar(expected)) << "round " << round;
	}
}

TEST(scanner, long_fields)
{
	const std::string title(200, 't');
	const std::string at_limit(FIELD_BUFFER_SIZE, 'd');
	const std::string past_limit = at_limit + "EXTRA";
	const struct {
		const char *name;
		std::string input;
		std::string events;
		std::string warnings;
	} cases[] = {
		{"200-byte title", title + "\t1.2.2024\t10:00\n", event(title, "20240201T100000", "20240201T130000"),
		 ""},
		{"255-byte title", std::string(255, 'x') + "\t1.2.2024\t10:00\n",
		 event(std::string(255, 'x'), "20240201T100000", "20240201T130000"), ""},
		{"title and description at the limit", at_limit + "\t1.2.2024\t10:00\t" + at_limit + "\n",
		 event(at_limit, "20240201T100000", "20240201T130000", at_limit), ""},
		{"fields past the limit are cut", past_limit + "\t1.2.2024\t10:00\t" + past_limit + "\n",
		 event(at_limit, "20240201T100000", "20240201T130000", at_limit),
		 "quintaro: line 1: field 1 longer than 1048576 bytes; cut\n"
		 "quintaro: line 1: field 4 longer than 1048576 bytes; cut\n"},
		{"a long fifth field is dropped without a word", "A\t1.2.2024\t10:00\tx\t" + past_limit + "\n",
		 event("A", "20240201T100000", "20240201T130000", "x"), ""},
		{"white space before a date is skipped however long",
		 "A\t" + std::string(FIELD_BUFFER_SIZE - 8, ' ') + "1.2.2024\t10:00\n",
		 event("A", "20240201T100000", "20240201T130000"), ""},
	};
	for (const auto &c : cases) {
		const std::string expected = calendar(c.events);
		const conversion whole = convert(c.input);
		EXPECT_EQ(whole.output, expected) << c.name;
		EXPECT_EQ(whole.warnings, c.warnings) << c.name;
		// Cuts at the limit, next to it, inside the first field and after
		// each field, and pieces larger and smaller than an input block.
		std::vector<std::vector<std::size_t>> splits = {{FIELD_BUFFER_SIZE - 1},
								{FIELD_BUFFER_SIZE},
								{FIELD_BUFFER_SIZE + 1},
								{1, 2, 100},
								{c.input.size() - 1}};
		std::vector<std::size_t> blocks;
		for (std::size_t at = 4093; at < c.input.size(); at += 4093)
			blocks.push_back(at);
		splits.push_back(blocks);
		for (const auto &cuts : splits) {
			std::vector<std::size_t> valid;
			for (std::size_t cut : cuts) {
				if (cut < c.input.size())
					valid.push_back(cut);
			}
			const conversion split = convert(c.input, valid);
			EXPECT_EQ(split.output, expected) << c.name << ", cut at " << valid.front();
			EXPECT_EQ(split.warnings, c.warnings) << c.name << ", cut at " << valid.front();
		}
	}
}

TEST(scanner, warnings_are_bounded)
{
	std::string input;
	for (int i = 0; i < 150; ++i)
		input += "x\n";
	const conversion result = convert(input + "A\t1.2.2024\t10:00\n");
	EXPECT_EQ(result.output, calendar(event("A", "20240201T100000", "20240201T130000")));
	std::string expected;
	for (int line = 1; line <= 100; ++line)
		expected += "quintaro: line " + std::to_string(line) + ": fewer than three fields; line skipped\n";
	EXPECT_EQ(result.warnings, expected + "quintaro: 50 more warnings not shown\n");
}

} // namespace
