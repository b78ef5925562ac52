// The rfc5545 profile in-process: escaping, folding, control characters,
// UTF-8, UIDs and the time stamp. These run only in a build of that profile;
// the plain profile's lines are the scanner table's.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "calendar_check.h"
#include "convert.h"
#include "run_stamp.h"

namespace {

using namespace std::string_literals;

// The document with every folded line joined again (RFC 5545 section 3.1)
// and each line ended by a line feed: what a reader sees.
std::string unfolded(std::string_view document)
{
	std::string lines;
	for (std::size_t at = 0; at < document.size();) {
		std::size_t end = document.find("\r\n", at);
		if (end == std::string_view::npos)
			end = document.size();
		const std::string_view line = document.substr(at, end - at);
		if (!line.empty() && line[0] == ' ' && !lines.empty()) {
			lines.pop_back();
			lines += line.substr(1);
		} else {
			lines += line;
		}
		lines += '\n';
		at = end + 2;
	}
	return lines;
}

std::vector<std::string> values_of(std::string_view document, std::string_view name)
{
	std::vector<std::string> values;
	const std::string lines = unfolded(document);
	const std::string prefix = "\n" + std::string(name) + ":";
	for (std::size_t at = lines.find(prefix); at != std::string::npos; at = lines.find(prefix, at + 1)) {
		const std::size_t from = at + prefix.size();
		values.push_back(lines.substr(from, lines.find('\n', from) - from));
	}
	return values;
}

// UIDs masked, since they are hashes: their own tests are below.
std::string masked(std::string lines)
{
	for (std::size_t at = lines.find("\nUID:"); at != std::string::npos; at = lines.find("\nUID:", at + 1))
		lines.replace(at + 5, UID_SIZE, "*");
	return lines;
}

const std::string header = "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//" + std::string(publisher_domain) +
			   "//Quintaro 1.0//EN\nCALSCALE:GREGORIAN\n";

// An event's unfolded lines, as a reader sees them.
std::string event(std::string_view summary, std::string_view start, std::string_view end,
		  const char *description = nullptr)
{
	std::string lines = "BEGIN:VEVENT\nSUMMARY:" + std::string(summary) + "\nDTSTART:" + std::string(start) +
			    "\nDTEND:" + std::string(end) + "\n";
	if (description != nullptr)
		lines += "DESCRIPTION:" + std::string(description) + "\n";
	return lines + "UID:*\nDTSTAMP:20240101T120000Z\nEND:VEVENT\n";
}

std::string all_day_event(std::string_view summary, std::string_view day, std::string_view next)
{
	return "BEGIN:VEVENT\nSUMMARY:" + std::string(summary) + "\nDTSTART;VALUE=DATE:" + std::string(day) +
	       "\nDTEND;VALUE=DATE:" + std::string(next) + "\nUID:*\nDTSTAMP:20240101T120000Z\nEND:VEVENT\n";
}

std::string document(std::string_view events)
{
	return header + std::string(events) + "END:VCALENDAR\n";
}

std::string warning(int line, std::string_view what)
{
	return "quintaro: line " + std::to_string(line) + ": " + std::string(what) + "\n";
}

// Given once for the list, at its first field that is not UTF-8.
const std::string not_utf8 = " is not valid UTF-8: read as Windows-1252 from here on, without more warnings (to be "
			     "sure, convert the list first: iconv -f windows-1252 -t utf-8)";
const std::string carriage_return =
	" written as a space (if lines end in carriage returns, convert them first: tr '\\r' '\\n')";

struct strict_case {
	const char *name;
	std::string input;
	std::string events; // unfolded, UIDs masked
	std::string warnings;
};

const strict_case strict_cases[] = {
	{"one full line", "Meeting\t15.01.2024\t19:30\tRoom 4\n",
	 event("Meeting", "20240115T193000", "20240115T223000", "Room 4"), ""},
	{"three fields give no description", "Dentist\t5.3.2024\t9:05\n",
	 event("Dentist", "20240305T090500", "20240305T120500"), ""},
	{"empty text", "\t1.2.2024\t10:00\t\n", event("", "20240201T100000", "20240201T130000", ""), ""},
	{"commas, semicolons and backslashes are escaped", "a,b;c\\d\t1.2.2024\t10:00\tC:\\temp; x,y\n",
	 event("a\\,b\\;c\\\\d", "20240201T100000", "20240201T130000", "C:\\\\temp\\; x\\,y"), ""},
	{"escapes already written are kept", "music\\, dancing\\; more\t1.2.2024\t10:00\ta\\\\b\\nc\\Nd\n",
	 event("music\\, dancing\\; more", "20240201T100000", "20240201T130000", "a\\\\b\\nc\\Nd"), ""},
	{"escaped and raw mixed", "a\\,b,c\\\\,d\t1.2.2024\t10:00\n",
	 event("a\\,b\\,c\\\\\\,d", "20240201T100000", "20240201T130000"), ""},
	{"a lone backslash at the end", "x\\\t1.2.2024\t10:00\ty\\\n",
	 event("x\\\\", "20240201T100000", "20240201T130000", "y\\\\"), ""},
	// A carriage return before a tab ends its field too, but it is no line
	// end: one there says so.
	{"CR LF line ends are line ends", "A\t1.2.2024\t10:00\tx\r\nB\t1.2.2024\t11:00\r\nC\r\t1.2.2024\t12:00\n",
	 event("A", "20240201T100000", "20240201T130000", "x") + event("B", "20240201T110000", "20240201T140000") +
		 event("C", "20240201T120000", "20240201T150000"),
	 warning(3, "carriage return in field 1 before the end of its line (if lines end in carriage returns, convert "
		    "them first: tr '\\r' '\\n')")},
	{"a carriage return inside a field is a space", "Lunch\rLOCATION:x\t1.1.2024\t12:00\ta\rEND:VEVENT\n",
	 event("Lunch LOCATION:x", "20240101T120000", "20240101T150000", "a END:VEVENT"),
	 warning(1, "carriage return inside field 1" + carriage_return) +
		 warning(1, "carriage return inside field 4" + carriage_return)},
	{"other control characters are dropped",
	 "a\x01"
	 "b\x7f"
	 "c\x1b[31m\t1.1.2024\t12:00\tx\x08y\n",
	 event("abc[31m", "20240101T120000", "20240101T150000", "xy"),
	 warning(1, "control character in field 1 dropped") + warning(1, "control character in field 4 dropped")},
	// Each byte that is no part of a character on its own: an overlong
	// form's and a cut one's too.
	{"bytes that are not UTF-8 are read as Windows-1252", "Caf\xe9\t1.1.2024\t12:00\t\xc0\xaf and \xe2\x9c\n",
	 event("Caf\xc3\xa9", "20240101T120000", "20240101T150000", "\xc3\x80\xc2\xaf and \xc3\xa2\xc5\x93"),
	 warning(1, "field 1" + not_utf8)},
	{"valid UTF-8 is kept", "Caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9d\x84\x9e\t1.1.2024\t12:00\n",
	 event("Caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9d\x84\x9e", "20240101T120000", "20240101T150000"), ""},
	{"a byte order mark at the start is dropped", "\xef\xbb\xbfMeeting\t15.01.2024\t19:30\n",
	 event("Meeting", "20240115T193000", "20240115T223000"), ""},
	{"a zero byte still ends a field's text", "Mee\0ting\t15.01.2024\t19:30\n"s,
	 event("Mee", "20240115T193000", "20240115T223000"),
	 warning(1, "zero byte in field 1; the rest of the field dropped")},
	{"all-day events, ISO dates and 12-hour times as in the plain profile",
	 "Holiday\t1.5.2024\t\r\nA\t2024-01-15\t7:30 PM\r\nB\t31.12.2024\t\tOff, all day\r\n",
	 all_day_event("Holiday", "20240501", "20240502") + event("A", "20240115T193000", "20240115T223000") +
		 "BEGIN:VEVENT\nSUMMARY:B\nDTSTART;VALUE=DATE:20241231\nDTEND;VALUE=DATE:20250101\n"
		 "DESCRIPTION:Off\\, all day\nUID:*\nDTSTAMP:20240101T120000Z\nEND:VEVENT\n",
	 ""},
	{"skipped lines and invalid dates as in the plain profile", "x\nA\t31.04.2024\t9:00\n",
	 event("A", "19700101T090000", "19700101T120000"),
	 warning(1, "fewer than three fields; line skipped") +
		 warning(2, "not a valid date (day.month.year or YYYY-MM-DD); used 1.1.1970: no valid date before")},
	// The whole line's scan leaves these control bytes to the field by
	// field one.
	{"vertical tabs and form feeds are dropped", "a\vb\t1.1.2024\t12:00\tc\fd\n",
	 event("ab", "20240101T120000", "20240101T150000", "cd"),
	 warning(1, "control character in field 1 dropped") + warning(1, "control character in field 4 dropped")},
	// A title of 67 octets fills its line; a description past its first
	// line has unusual bytes of every kind after its 64th byte.
	{"unusual bytes past the first 64 of a text",
	 std::string(65, 't') + "\xc3\xa9\t1.2.2024\t10:00\t" + std::string(62, 'd') + "\xc3\xa9,x;\\" + "e" +
		 "\xe2\x9c\x93\xff\x1b" + std::string(70, 'f') + "\n",
	 event(std::string(65, 't') + "\xc3\xa9", "20240201T100000", "20240201T130000",
	       (std::string(62, 'd') + "\xc3\xa9\\,x\\;\\\\" + "e" + "\xe2\x9c\x93\xc3\xbf" + std::string(70, 'f'))
		       .c_str()),
	 warning(1, "field 4" + not_utf8) + warning(1, "control character in field 4 dropped")},
	// Each event's UID is written into its lines some events later; a flush
	// among them (output_buffer_end_anywhere) must wait for those held.
	{"UIDs held across a flush",
	 "A\t1.1.2024\t9:00\nB\t2.1.2024\t9:00\tb\nC\t3.1.2024\t\nD\t4.1.2024\t9:00\nE\t5.1.2024\t9:00\te\n"
	 "F\t6.1.2024\t9:00\nG\t7.1.2024\t9:00\n",
	 event("A", "20240101T090000", "20240101T120000") + event("B", "20240102T090000", "20240102T120000", "b") +
		 all_day_event("C", "20240103", "20240104") + event("D", "20240104T090000", "20240104T120000") +
		 event("E", "20240105T090000", "20240105T120000", "e") +
		 event("F", "20240106T090000", "20240106T120000") + event("G", "20240107T090000", "20240107T120000"),
	 ""},
	// Bytes that are no part of a UTF-8 character, read as Windows-1252:
	// 0x80 to 0x9F are its own signs and letters, or U+FFFD for the five it
	// leaves undefined, and from 0xA0 on Latin-1's letters. The description
	// takes more than a line.
	{"each byte of 0x80 to 0x9F and a Latin-1 letter read as Windows-1252",
	 "\x80\x81\x82\x83\x84\x85\x86\x87\t1.1.2024\t12:00\t"
	 "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f"
	 "\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f caf\xe9\n",
	 event("\u20AC\uFFFD\u201A\u0192\u201E\u2026\u2020\u2021", "20240101T120000", "20240101T150000",
	       "\u20AC\uFFFD\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\uFFFD\u017D\uFFFD"
	       "\uFFFD\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\uFFFD\u017E\u0178"
	       " caf\u00E9"),
	 warning(1, "field 1" + not_utf8)},
	{"the bytes Windows-1252 leaves undefined stay U+FFFD", "x\x81\x8d\x8f\x90\x9dy\t1.1.2024\t12:00\n",
	 event("x\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDy", "20240101T120000", "20240101T150000"),
	 warning(1, "field 1" + not_utf8)},
	// UTF-8 characters stay as they are beside a stray byte, even one that
	// follows a character's bytes or takes a cut one's place.
	{"valid UTF-8 and stray bytes in one field",
	 "Caf\xc3\xa9 \x80 5 \xe2\x9c\x93 na\xefve\t1.1.2024\t12:00\t\xc3\xa9\xa9 \xe2\x82\xe2\x82\xac\xf0\x9f\x98\n",
	 event("Caf\u00E9 \u20AC 5 \u2713 na\u00EFve", "20240101T120000", "20240101T150000",
	       "\u00E9\u00A9 \u00E2\u201A\u20AC\u00F0\u0178\u02DC"),
	 warning(1, "field 1" + not_utf8)},
	{"commas, semicolons and backslashes beside such bytes are escaped",
	 ",\x80;\x93\\\x94\\,\t1.1.2024\t12:00\t\x01\x96\\\n",
	 event("\\,\u20AC\\;\u201C\\\\\u201D\\,", "20240101T120000", "20240101T150000", "\u2013\\\\"),
	 warning(1, "field 1" + not_utf8) + warning(1, "control character in field 4 dropped")},
	{"the warning once for the list, at its first such field",
	 "A\t1.1.2024\t10:00\tplain\nB\t2.1.2024\t10:00\t\x93quoted\x94\nC\x80\t3.1.2024\t10:00\tna\xefve\n",
	 event("A", "20240101T100000", "20240101T130000", "plain") +
		 event("B", "20240102T100000", "20240102T130000", "\u201Cquoted\u201D") +
		 event("C\u20AC", "20240103T100000", "20240103T130000", "na\u00EFve"),
	 warning(2, "field 4" + not_utf8)},
	// Spreadsheet exports: a quoted field's text, and that of a list
	// separated by commas, is literal; a tab list's keeps its escapes.
	{"a quoted field's backslashes are text", "\"C:\\new\"\t1.2.2024\t10:00\t\"a\\nb, c\"\n",
	 event("C:\\\\new", "20240201T100000", "20240201T130000", "a\\\\nb\\, c"), ""},
	{"a line break in a quoted field is \\n, a tab in it is kept", "\"a\tb\"\t1.2.2024\t10:00\t\"one\r\ntwo\"\r\n",
	 event("a\tb", "20240201T100000", "20240201T130000", "one\\ntwo"), ""},
	{"a quote-all line with CR LF", "\"Team meeting\"\t15.01.2024\t19:30\t\"Room 4; floor 2\"\r\n",
	 event("Team meeting", "20240115T193000", "20240115T223000", "Room 4\\; floor 2"), ""},
	{"a comma-separated list's backslashes are text", "A,1.2.2024,10:00,x\\ny\n",
	 event("A", "20240201T100000", "20240201T130000", "x\\\\ny"),
	 "quintaro: line 1 has no tab: the list is read as separated by commas\n"},
};

void PrintTo(const strict_case &c, std::ostream *os)
{
	*os << c.name;
}

class strict_table : public testing::TestWithParam<strict_case> {};

// Each case goes every way, and the scanner's counts of its lines show that
// it ran.
TEST_P(strict_table, every_way)
{
	SKIP_UNLESS_RFC5545();
	const strict_case &c = GetParam();
	for (const way w : every_way) {
		const conversion result = convert(c.input, w);
		EXPECT_EQ(masked(unfolded(result.output)), document(c.events)) << name_of(w);
		EXPECT_EQ(result.warnings, c.warnings) << name_of(w);
		EXPECT_TRUE(went_its_way(result, c.input, w));
		EXPECT_EQ(check_calendar(result.output), "");
	}
}

// The output buffer hands on a block once it holds one, and cannot hold
// more than its size: wherever in a case's output either happens, no byte
// may be lost or doubled, and no UID handed on before it is written.
TEST_P(strict_table, output_buffer_end_anywhere)
{
	SKIP_UNLESS_RFC5545();
	const strict_case &c = GetParam();
	const std::string whole = convert(c.input).output;
	const std::size_t header = convert("").output.size() - std::string_view("END:VCALENDAR\r\n").size();
	for (const std::size_t end : {OUTPUT_BLOCK_SIZE, OUTPUT_BUFFER_SIZE}) {
		for (std::size_t at = 0; at <= whole.size() - header; ++at) {
			const std::size_t preface = end - header - at;
			const std::string expected =
				whole.substr(0, header) + std::string(preface, PREFACE_BYTE) + whole.substr(header);
			for (const way w : every_way)
				ASSERT_EQ(convert(c.input, w, preface).output, expected)
					<< (end == OUTPUT_BLOCK_SIZE ? "block" : "buffer") << " ends " << at
					<< " bytes in, " << name_of(w);
		}
	}
}

TEST_P(strict_table, any_split_gives_the_same_output)
{
	SKIP_UNLESS_RFC5545();
	const strict_case &c = GetParam();
	const conversion whole = convert(c.input);
	for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
		const conversion result = convert(c.input, feeding{{cut}});
		ASSERT_EQ(result.output, whole.output) << "cut at " << cut;
		ASSERT_EQ(result.warnings, whole.warnings) << "cut at " << cut;
	}
}

INSTANTIATE_TEST_SUITE_P(lines, strict_table, testing::ValuesIn(strict_cases),
			 [](const testing::TestParamInfo<strict_case> &info) {
				 std::string name = info.param.name;
				 for (char &c : name) {
					 if (!std::isalnum(static_cast<unsigned char>(c)))
						 c = '_';
				 }
				 return name;
			 });

// The physical lines of a document's SUMMARY property, as written.
std::vector<std::string> summary_lines(const std::string &document)
{
	std::vector<std::string> lines;
	std::size_t at = document.find("\r\nSUMMARY:");
	if (at == std::string::npos)
		return lines;
	at += 2;
	for (;;) {
		const std::size_t end = document.find("\r\n", at);
		lines.push_back(document.substr(at, end - at));
		at = end + 2;
		if (document[at] != ' ')
			return lines;
	}
}

std::string repeated(std::string_view unit, std::size_t times)
{
	std::string text;
	for (std::size_t i = 0; i < times; ++i)
		text += unit;
	return text;
}

// Lines are folded at 75 octets, never inside a character or an escape,
// whichever scan reads the line.
TEST(rfc5545, folding)
{
	SKIP_UNLESS_RFC5545();
	const struct {
		const char *name;
		std::string title;
		std::vector<std::string> lines;
	} cases[] = {
		{"67 octets fit the first line", std::string(67, 'a'), {"SUMMARY:" + std::string(67, 'a')}},
		{"68 octets do not", std::string(68, 'a'), {"SUMMARY:" + std::string(67, 'a'), " a"}},
		{"continuation lines hold 74 octets",
		 std::string(67 + 74 + 1, 'b'),
		 {"SUMMARY:" + std::string(67, 'b'), " " + std::string(74, 'b'), " b"}},
		// 8 + 2 * 33 = 74: a 34th two-octet character would make 76.
		{"two-octet characters",
		 repeated("\xc3\xa9", 34),
		 {"SUMMARY:" + repeated("\xc3\xa9", 33), " \xc3\xa9"}},
		// 8 + 3 * 22 = 74.
		{"three-octet characters",
		 repeated("\xe2\x9c\x93", 23),
		 {"SUMMARY:" + repeated("\xe2\x9c\x93", 22), " \xe2\x9c\x93"}},
		// 8 + 64 + 3 = 75 fits; the next four octets go on.
		{"four-octet characters",
		 std::string(64, 'x') + "abc" + "\xf0\x9d\x84\x9e",
		 {"SUMMARY:" + std::string(64, 'x') + "abc", " \xf0\x9d\x84\x9e"}},
		{"an escape is not split", std::string(66, 'x') + ",", {"SUMMARY:" + std::string(66, 'x'), " \\,"}},
		{"a replacement character is not split",
		 std::string(65, 'x') + "\x81",
		 {"SUMMARY:" + std::string(65, 'x'), " \xef\xbf\xbd"}},
		// A character across the text's 64th byte, then bytes that need more
		// than a copy: the character's bytes, and no others, are copied.
		{"an escape after a character across the 64th byte",
		 std::string(62, 'x') + "\xe2\x9c\x93" + "," + std::string(10, 'y'),
		 {"SUMMARY:" + std::string(62, 'x') + "\xe2\x9c\x93\\,", " " + std::string(10, 'y')}},
		// Bytes read as Windows-1252: two or three octets each, never
		// split.
		{"a three-octet character read as Windows-1252 that fits",
		 std::string(64, 'x') + "\x80",
		 {"SUMMARY:" + std::string(64, 'x') + "\u20AC"}},
		{"a three-octet character read as Windows-1252 is not split",
		 std::string(65, 'x') + "\x80",
		 {"SUMMARY:" + std::string(65, 'x'), " \u20AC"}},
		{"a two-octet character read as Windows-1252 that fits",
		 std::string(65, 'x') + "\xe9",
		 {"SUMMARY:" + std::string(65, 'x') + "\u00E9"}},
		{"a two-octet character read as Windows-1252 is not split",
		 std::string(66, 'x') + "\xe9",
		 {"SUMMARY:" + std::string(66, 'x'), " \u00E9"}},
		// 8 + 3 * 22 = 74; the continuation line holds 24 more.
		{"a run of bytes read as Windows-1252",
		 repeated("\x93", 50),
		 {"SUMMARY:" + repeated("\u201C", 22), " " + repeated("\u201C", 24), " " + repeated("\u201C", 4)}},
		{"a byte that is not UTF-8 after a character across the 64th byte",
		 std::string(61, 'x') + "\xf0\x9d\x84\x9e" + "\x80" + std::string(12, 'z'),
		 {"SUMMARY:" + std::string(61, 'x') + "\xf0\x9d\x84\x9e", " \xe2\x82\xac" + std::string(12, 'z')}},
	};
	// A last line is read field by field; blank lines after it leave the
	// whole line's scan the input it reads ahead.
	for (const auto &c : cases) {
		for (const std::string &after : {std::string(), std::string(200, '\n')}) {
			const conversion result = convert(c.title + "\t1.1.2024\t10:00\n" + after);
			EXPECT_EQ(summary_lines(result.output), c.lines) << c.name << (after.empty() ? "" : ", whole");
			EXPECT_EQ(check_calendar(result.output), "") << c.name;
		}
	}
}

// The writer copies a whole line's texts in blocks that reach past their
// ends, finds their unusual bytes in those blocks and folds the longer
// ones: every length up to past two lines, with unusual bytes of each kind
// at a text's first or last bytes and after it, in the next line, whose
// title is all unusual bytes. Blank lines after them leave the whole
// line's scan the input it reads ahead.
TEST(rfc5545, texts_of_every_length_beside_unusual_bytes)
{
	SKIP_UNLESS_RFC5545();
	const struct {
		std::string first;
		std::string last;
		std::string first_written;
		std::string last_written;
		// The warning, around the field's number, if there is one.
		std::string warning_before;
		std::string warning_after;
	} kinds[] = {
		{"", "", "", "", "", ""},
		{"", "\xff", "", "\xc3\xbf", "field ", not_utf8},
		{"\xc3\xa9", "", "\xc3\xa9", "", "", ""},
		{"", ",", "", "\\,", "", ""},
		{"", "\x1b", "", "", "control character in field ", " dropped"},
		{"", "\xe2\x9c\x93", "", "\xe2\x9c\x93", "", ""},
		{"\\n", "", "\\n", "", "", ""},
	};
	const std::string next_title = ",;" + std::string(38, '\xff');
	const std::string next_line = next_title + "\t1.2.2024\t10:00\n" + std::string(200, '\n');
	std::string next_written = "\\,\\;";
	for (int i = 0; i < 38; ++i)
		next_written += "\xc3\xbf";
	const std::string next_event = event(next_written, "20240201T100000", "20240201T130000");
	const std::string next_warning = warning(2, "field 1" + not_utf8);
	// A text of size bytes of a kind, as read or as written, and its
	// warning: a text too short for the kind's bytes has none of them.
	const auto text = [&kinds](std::size_t size, std::size_t kind, bool written) {
		const auto &k = kinds[kind];
		const std::string filler(size, static_cast<char>('a' + size % 26));
		if (size < k.first.size() + k.last.size())
			return filler;
		return (written ? k.first_written : k.first) + filler.substr(k.first.size() + k.last.size()) +
		       (written ? k.last_written : k.last);
	};
	const auto warned = [&kinds](std::size_t size, std::size_t kind, int field) {
		const auto &k = kinds[kind];
		if (k.warning_before.empty() || size < k.first.size() + k.last.size())
			return std::string();
		return warning(1, k.warning_before + std::to_string(field) + k.warning_after);
	};
	constexpr std::size_t LINE_TEXT = 150;
	for (std::size_t size = 0; size <= LINE_TEXT; ++size) {
		for (std::size_t title_kind = 0; title_kind < std::size(kinds); ++title_kind) {
			for (std::size_t description_kind = 0; description_kind < std::size(kinds);
			     ++description_kind) {
				const std::size_t other = LINE_TEXT - size;
				const std::string input = text(size, title_kind, false) + "\t1.2.2024\t10:00\t" +
							  text(other, description_kind, false) + "\n" + next_line;
				const std::string expected =
					document(event(text(size, title_kind, true), "20240201T100000",
						       "20240201T130000", text(other, description_kind, true).c_str()) +
						 next_event);
				// The warning of bytes that are not UTF-8 comes once, at
				// the list's first such field.
				std::string warnings;
				for (const std::string &w :
				     {warned(size, title_kind, 1), warned(other, description_kind, 4), next_warning}) {
					if (w.find(not_utf8) == std::string::npos ||
					    warnings.find(not_utf8) == std::string::npos)
						warnings += w;
				}
				for (const way w : every_way) {
					const conversion result = convert(input, w);
					const auto where = [&] {
						return "title of " + std::to_string(size) + " bytes, kinds " +
						       std::to_string(title_kind) + " and " +
						       std::to_string(description_kind) + ", " + name_of(w);
					};
					ASSERT_EQ(masked(unfolded(result.output)), expected) << where();
					ASSERT_EQ(result.warnings, warnings) << where();
					ASSERT_EQ(check_calendar(result.output), "") << where();
					ASSERT_TRUE(went_its_way(result, input, w)) << where();
				}
			}
		}
	}
}

TEST(rfc5545, a_field_of_a_mebibyte)
{
	SKIP_UNLESS_RFC5545();
	std::string description;
	std::mt19937 random(5);
	const char *const pieces[] = {"word ", "caf\xc3\xa9 ", "a,b;c ", "\xe2\x9c\x93", "\\n", "\xf0\x9d\x84\x9e"};
	while (description.size() < FIELD_BUFFER_SIZE - 8)
		description += pieces[random() % std::size(pieces)];
	const std::string input = "Long\t1.1.2024\t10:00\t" + description + "\n";
	const conversion whole = convert(input);
	EXPECT_EQ(check_calendar(whole.output), "");
	EXPECT_EQ(whole.warnings, "");
	const std::vector<std::string> descriptions = values_of(whole.output, "DESCRIPTION");
	ASSERT_EQ(descriptions.size(), 1U);
	std::string escaped;
	for (std::size_t i = 0; i < description.size(); ++i) {
		if ((description[i] == ',' || description[i] == ';'))
			escaped += '\\';
		escaped += description[i];
	}
	EXPECT_EQ(descriptions[0], escaped);
	// However it arrives, and across output flushes.
	std::vector<std::size_t> blocks;
	for (std::size_t at = 4093; at < input.size(); at += 4093)
		blocks.push_back(at);
	EXPECT_EQ(convert(input, blocks).output, whole.output);
}

const std::string three_events = "Standup\t1.1.2024\t9:00\tdaily\n"
				 "Review\t2.1.2024\t14:00\tsprint\n"
				 "Lunch\t3.1.2024\t12:00\n";

// UIDs stay the same for the same event, whatever else changes in the list.
TEST(rfc5545, uids_are_stable)
{
	SKIP_UNLESS_RFC5545();
	const std::vector<std::string> original = values_of(convert(three_events).output, "UID");
	ASSERT_EQ(original.size(), 3U);
	EXPECT_EQ(values_of(convert(three_events).output, "UID"), original) << "the same list again";
	const struct {
		const char *name;
		std::string input;
		std::vector<std::string> uids;
	} cases[] = {
		{"a line inserted",
		 "New\t5.1.2024\t8:00\n" + three_events,
		 {"*", original[0], original[1], original[2]}},
		{"a line removed",
		 "Standup\t1.1.2024\t9:00\tdaily\nLunch\t3.1.2024\t12:00\n",
		 {original[0], original[2]}},
		{"lines reordered",
		 "Lunch\t3.1.2024\t12:00\nStandup\t1.1.2024\t9:00\tdaily\nReview\t2.1.2024\t14:00\tsprint\n",
		 {original[2], original[0], original[1]}},
		{"a description edited",
		 "Standup\t1.1.2024\t9:00\tweekly now\nReview\t2.1.2024\t14:00\nLunch\t3.1.2024\t12:00\tx\n",
		 {original[0], original[1], original[2]}},
		{"a date written another way", "Standup\t01.01.2024\t09:00\tdaily\n", {original[0]}},
	};
	for (const auto &c : cases) {
		std::vector<std::string> uids = values_of(convert(c.input).output, "UID");
		ASSERT_EQ(uids.size(), c.uids.size()) << c.name;
		for (std::size_t i = 0; i < uids.size(); ++i) {
			if (c.uids[i] == "*")
				uids[i] = "*";
		}
		EXPECT_EQ(uids, c.uids) << c.name;
	}
}

TEST(rfc5545, uids_follow_the_title_and_the_start)
{
	SKIP_UNLESS_RFC5545();
	const std::string base = values_of(convert("Standup\t1.1.2024\t9:00\n").output, "UID").at(0);
	for (const char *other : {"Standup!\t1.1.2024\t9:00\n", "Standup\t2.1.2024\t9:00\n",
				  "Standup\t1.1.2024\t9:01\n", "standup\t1.1.2024\t9:00\n"})
		EXPECT_NE(values_of(convert(other).output, "UID").at(0), base) << other;
}

// Identical lines, and many events, never share a UID.
TEST(rfc5545, uids_are_unique_in_a_document)
{
	SKIP_UNLESS_RFC5545();
	std::string input;
	for (int i = 0; i < 5; ++i)
		input += "Same\t1.1.2024\t9:00\tsame\n";
	for (int i = 0; i < 20000; ++i)
		input += "Event " + std::to_string(i % 5000) + "\t" + std::to_string(1 + i % 28) + ".2.2024\t10:00\n";
	const conversion result = convert(input);
	const std::vector<std::string> uids = values_of(result.output, "UID");
	ASSERT_EQ(uids.size(), 20005U);
	EXPECT_EQ(std::set<std::string>(uids.begin(), uids.end()).size(), uids.size());
	EXPECT_EQ(check_calendar(result.output), "");
	// The first of identical lines keeps the UID it has alone.
	EXPECT_EQ(uids[0], values_of(convert("Same\t1.1.2024\t9:00\n").output, "UID").at(0));
}

TEST(rfc5545, time_stamp)
{
	SKIP_UNLESS_RFC5545();
	EXPECT_EQ(values_of(convert(three_events).output, "DTSTAMP"), std::vector<std::string>(3, "20240101T120000Z"));
	const struct {
		std::int64_t seconds;
		const char *text;
	} stamps[] = {
		{0, "19700101T000000Z"},          {951782400, "20000229T000000Z"},  {951868799, "20000229T235959Z"},
		{1704110400, "20240101T120000Z"}, {4107542400, "21000301T000000Z"}, {LAST_STAMP, "99991231T235959Z"},
	};
	for (const auto &s : stamps) {
		char text[STAMP_SIZE];
		format_utc_stamp(s.seconds, text);
		EXPECT_EQ(std::string(text, STAMP_SIZE), s.text) << s.seconds;
	}
}

TEST(run_stamp, source_date_epoch_is_a_plain_number_of_seconds)
{
	const struct {
		const char *text;
		bool valid;
		std::int64_t seconds;
	} cases[] = {
		{"0", true, 0},
		{"1704110400", true, 1704110400},
		{"00012", true, 12},
		{"253402300799", true, LAST_STAMP},
		{"253402300800", false, 0},
		{"99999999999999999999999", false, 0},
		{"", false, 0},
		{"-1", false, 0},
		{"+5", false, 0},
		{" 5", false, 0},
		{"5 ", false, 0},
		{"1e9", false, 0},
		{"12a", false, 0},
		{"0x10", false, 0},
	};
	for (const auto &c : cases) {
		std::int64_t seconds = -7;
		EXPECT_EQ(parse_epoch_seconds(c.text, &seconds), c.valid) << '"' << c.text << '"';
		EXPECT_EQ(seconds, c.valid ? c.seconds : -7) << '"' << c.text << '"';
	}
}

} // namespace

namespace {

// SOURCE_DATE_EPOCH when it is set, else the clock.
TEST(run_stamp, from_the_environment_or_the_clock)
{
	const char *saved = std::getenv("SOURCE_DATE_EPOCH");
	const std::string kept = saved != nullptr ? saved : "";
	std::int64_t seconds = -1;
	setenv("SOURCE_DATE_EPOCH", "1704110400", 1);
	EXPECT_TRUE(read_run_stamp(&seconds));
	EXPECT_EQ(seconds, 1704110400);
	setenv("SOURCE_DATE_EPOCH", "soon", 1);
	EXPECT_FALSE(read_run_stamp(&seconds));
	unsetenv("SOURCE_DATE_EPOCH");
	const std::time_t before = std::time(nullptr);
	EXPECT_TRUE(read_run_stamp(&seconds));
	const std::time_t after = std::time(nullptr);
	EXPECT_GE(seconds, before);
	EXPECT_LE(seconds, after);
	if (saved != nullptr)
		setenv("SOURCE_DATE_EPOCH", kept.c_str(), 1);
}

} // namespace
