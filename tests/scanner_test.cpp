// The converter in-process: input lines to calendar lines and warnings, and
// the same output however the input is cut into pieces.

#include <gtest/gtest.h>

#include <random>

#include "calendar_check.h"
#include "convert.h"

namespace {

using namespace std::string_literals;

// Feeds input text to convert() and compares the calendar lines and the warnings that come back
// with expected text written out by hand. The small builders below make the expected events and
// warnings, and the table joins them to inputs. A parameterised suite then takes each table entry
// through the different ways of scanning, through a cut at each offset, and through each place
// where the output buffer can fill up. The separate tests at the end build inputs the table cannot
// hold well: joined lists, texts of many lengths, fields around the size limit and long runs of
// warnings. The expected strings are constants built at start-up and shared by the tests, which
// only read them.
struct scanner_case {
	// Serves twice: PrintTo() shows it as it is, and the suite's name generator turns it into part
	// of a test name. Two names that differ only in punctuation or spaces become the same test
	// name, which googletest refuses, so a new case needs words of its own.
	const char *name;
	// A std::string and not a C string, because some inputs hold zero bytes. Such a literal needs
	// the s suffix: "\0\n"s has two bytes, while the same literal without it would be read as a C
	// string and end up empty.
	std::string input;
	// Empty where no line becomes an event. Each event ends in a blank line of its own, so the
	// events of several lines are joined by plain concatenation.
	std::string events; // the document's lines between header and footer
	// The whole text of the warnings in the order they are given, compared for equality. An empty
	// string is therefore a check too: the case fails if the converter warns of anything.
	std::string warnings;
	// A quote that does not close, which only the input's end tells: its
	// line is carried however the input comes.
	bool quote_left_open = false;
};

// Leaves the event open, without END:VEVENT, so that the callers can put a DESCRIPTION line in
// between. Neither time is computed here: the cases spell out the end, which for a line without an
// end of its own is three hours after the start, as 19:30 gives 22:30 and 23:15 gives 02:15 on the
// next day. The views are made into strings first because a literal and a string_view cannot be
// joined with a plus.
std::string event_lines(std::string_view summary, std::string_view start, std::string_view end)
{
	return "BEGIN:VEVENT\nSUMMARY:" + std::string(summary) + "\nDTSTART:" + std::string(start) +
	       "\nDTEND:" + std::string(end) + "\n";
}

// For a line that has no fourth field at all: the event then has no DESCRIPTION line. This differs
// from passing an empty description to the overload with four arguments.
std::string event(std::string_view summary, std::string_view start, std::string_view end)
{
	return event_lines(summary, start, end) + "END:VEVENT\n\n";
}

// For a line with a fourth field, even an empty one. With "" it writes "DESCRIPTION:" and nothing
// after the colon, which is what a tab right before the line feed is expected to give.
std::string event(std::string_view summary, std::string_view start, std::string_view end, std::string_view description)
{
	return event_lines(summary, start, end) + "DESCRIPTION:" + std::string(description) + "\nEND:VEVENT\n\n";
}

// Here the end is a date that no longer belongs to the event, so a single day needs the day after
// it as next: 20240228 goes with 20240229 in a leap year, and 20241231 with 20250101. The caller
// works that date out, so that a mistake in the converter's calendar arithmetic cannot be repeated
// in the expected text.
std::string all_day_event(std::string_view summary, std::string_view day, std::string_view next,
			  const char *description = nullptr)
{
	std::string lines = "BEGIN:VEVENT\nSUMMARY:" + std::string(summary) +
			    "\nDTSTART;VALUE=DATE:" + std::string(day) + "\nDTEND;VALUE=DATE:" + std::string(next) +
			    "\n";
	// A null pointer stands for no description and "" for an empty one, a difference that a
	// string_view defaulting to empty could not tell as plainly.
	if (description != nullptr)
		lines += "DESCRIPTION:" + std::string(description) + "\n";
	return lines + "END:VEVENT\n\n";
}

// What the line "Meeting, 15.01.2024, 19:30, Room 4" gives, used wherever a case needs an ordinary
// event beside the line it is about. It has to be defined above the table: within one source file
// such objects are initialised in the order of their definitions, and the table copies this one
// while it is being built.
const std::string meeting = event("Meeting", "20240115T193000", "20240115T223000", "Room 4");
// The line number is part of the text, so this fits only those cases whose short line is the
// second line of the input.
const std::string skipped_line_2 = "quintaro: line 2: fewer than three fields; line skipped\n";

// Gives 253 bytes, from 0x01 to 0xFF without tab and line feed, which separate fields and lines.
// Zero is left out as well, since it ends a field's text and would hide what follows it. The
// double quote is among them but not at the start, where it would open a quoted field.
std::string all_data_bytes()
{
	std::string bytes;
	// The counter is an int because an unsigned char could not reach 256: it would wrap from 255
	// to 0 and the loop would not end.
	for (int b = 1; b < 256; ++b) {
		if (b != '\t' && b != '\n')
			bytes += static_cast<char>(b);
	}
	return bytes;
}

// The bytes as the plain profile writes them: a carriage return inside a
// field becomes a space.
std::string as_written(std::string text)
{
	// The text was taken by value, so this changes a copy and the caller's input keeps its
	// carriage returns.
	for (char &c : text) {
		// Replaces every carriage return, which fits only a text that does not end in one: the
		// cases below expect the one that ends a field to be kept, so "x\r\r" becomes "x \r". In
		// all_data_bytes() the only one is followed by 0x0E, and the replacement is right there.
		if (c == '\r')
			c = ' ';
	}
	return text;
}

// The warning without its beginning: a case adds "quintaro: line N: " in front, as the helper does
// not know the line. The number counts fields from 1, so the description is field 4. The doubled
// backslashes put the two characters \r into the text, as a user would type them for tr.
std::string carriage_return_in(int field)
{
	return "carriage return inside field " + std::to_string(field) +
	       " written as a space (if lines end in carriage returns, convert them first: tr '\\r' '\\n')\n";
}

// The counterpart for a carriage return that ends its field while the line goes on after it, as in
// a title "Title\r" followed by a tab. The byte is kept in the output there, so this text says
// nothing of a space.
std::string carriage_return_before_more_in(int field)
{
	return "carriage return in field " + std::to_string(field) +
	       " before the end of its line (if lines end in carriage returns, convert them first: tr '\\r' '\\n')\n";
}

// The warning of a field that is not UTF-8: the list's first has the hint
// to convert it, the others do not.
std::string not_utf8_first_in(int field)
{
	return "field " + std::to_string(field) +
	       " is not valid UTF-8 (a Windows-1252 list? convert it with iconv -f windows-1252 -t utf-8)\n";
}

// For the fields after that first one, in the same line or a later one. A case that used it for
// the first such field would fail, because the hint would be missing from the expected text.
std::string not_utf8_in(int field)
{
	return "field " + std::to_string(field) + " is not valid UTF-8\n";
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
	{"an empty date and time make an event of the last valid day", "Z\t1.2.2024\t10:00\nA\t\t\tx\n",
	 event("Z", "20240201T100000", "20240201T130000") + all_day_event("A", "20240201", "20240202", "x"),
	 "quintaro: line 2: not a valid date (day.month.year or YYYY-MM-DD); used 01.02.2024 from line 1\n"},
	{"fields after the fourth are dropped", "Meeting\t15.01.2024\t19:30\tRoom 4\tfifth\tsixth\t\n", meeting, ""},
	{"carriage return stays in the last field", "A\t1.2.2024\t10:00\tx\r\n",
	 event("A", "20240201T100000", "20240201T130000", "x\r"), ""},
	{"carriage return after the time is ignored by the parse", "A\t1.2.2024\t10:00\r\n",
	 event("A", "20240201T100000", "20240201T130000"), ""},
	{"text is copied without escaping", "a,b;c:d\\e\\,\t1.2.2024\t10:00\t\\n;,:\n",
	 event("a,b;c:d\\e\\,", "20240201T100000", "20240201T130000", "\\n;,:"), ""},
	{"every byte but tab and line feed is data",
	 all_data_bytes() + "\t1.2.2024\t10:00\t" + all_data_bytes().substr(1) + "\n",
	 event(as_written(all_data_bytes()), "20240201T100000", "20240201T130000",
	       as_written(all_data_bytes().substr(1))),
	 "quintaro: line 1: " + carriage_return_in(1) + "quintaro: line 1: " + not_utf8_first_in(1) +
		 "quintaro: line 1: " + carriage_return_in(4) + "quintaro: line 1: " + not_utf8_in(4)},
	{"blank lines write nothing and warn of nothing",
	 "\n\r\n"
	 "Meeting\t15.01.2024\t19:30\tRoom 4\n\n\r\n",
	 meeting, ""},
	{"a line without tabs is skipped", "Meeting\t15.01.2024\t19:30\tRoom 4\nnotes\n", meeting, skipped_line_2},
	{"a line of two fields is skipped and its title goes nowhere",
	 "Old\t15.01.2024\nMeeting\t15.01.2024\t19:30\tRoom 4\n", meeting,
	 "quintaro: line 1: fewer than three fields; line skipped (for an all-day event, add a tab after the date: "
	 "sed 's/$/\\t/')\n"},
	{"a lone tab is a row of blank cells", "Meeting\t15.01.2024\t19:30\tRoom 4\n\t\n", meeting, ""},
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
	 "quintaro: line 2: not a valid date (day.month.year or YYYY-MM-DD); used 01.02.2024 from line 1\n"},
	{"zero byte in the time field", "A\t1.2.2024\t10:00\0junk\tdesc\n"s,
	 event("A", "20240201T100000", "20240201T130000", "desc"),
	 "quintaro: line 1: zero byte in field 3; the rest of the field dropped\n"},
	{"a line of a zero byte after a carriage return alone is not blank", "\r\n\0\n"s, "",
	 "quintaro: line 2: zero byte in field 1; the rest of the field dropped\n"
	 "quintaro: line 2: fewer than three fields; line skipped\n"},
	{"a line of zero bytes is not blank", "\0\n"s, "",
	 "quintaro: line 1: zero byte in field 1; the rest of the field dropped\n"
	 "quintaro: line 1: fewer than three fields; line skipped\n"},
	{"an invalid date keeps the last valid one",
	 "A\t28.02.2023\t23:15\nB\t29.02.2023\t08:00\nC\t31.04.2024\t9:00\n",
	 event("A", "20230228T231500", "20230301T021500") + event("B", "20230228T080000", "20230228T110000") +
		 event("C", "20230228T090000", "20230228T120000"),
	 "quintaro: line 2: not a valid date (day.month.year or YYYY-MM-DD); used 28.02.2023 from line 1\n"
	 "quintaro: line 3: not a valid date (day.month.year or YYYY-MM-DD); used 28.02.2023 from line 1\n"},
	{"an invalid time keeps the last valid one", "A\t1.2.2024\t21:40\nB\t2.2.2024\t24:00\nC\t3.2.2024\ttomorrow\n",
	 event("A", "20240201T214000", "20240202T004000") + event("B", "20240202T214000", "20240203T004000") +
		 event("C", "20240203T214000", "20240204T004000"),
	 "quintaro: line 2: not a valid time (hour:minute); used 21:40 from line 1\n"
	 "quintaro: line 3: not a valid time (hour:minute); used 21:40 from line 1\n"},
	// A carriage return that is not a line end would be one for some
	// readers, and could start properties nobody wrote.
	{"carriage return inside a title", "Meeting\rroom 4\t1.1.2024\t10:00\n",
	 event("Meeting room 4", "20240101T100000", "20240101T130000"), "quintaro: line 1: " + carriage_return_in(1)},
	{"carriage returns cannot make properties",
	 "Lunch\rLOCATION:Somewhere else\rURL:http://evil.example/\t1.1.2024\t12:00\tx\rEND:VEVENT\rBEGIN:VEVENT\n",
	 event("Lunch LOCATION:Somewhere else URL:http://evil.example/", "20240101T120000", "20240101T150000",
	       "x END:VEVENT BEGIN:VEVENT"),
	 "quintaro: line 1: " + carriage_return_in(1) + "quintaro: line 1: " + carriage_return_in(4)},
	{"carriage returns that end a field stay", "Title\r\t1.1.2024\t10:00\tx\r\r\n",
	 event("Title\r", "20240101T100000", "20240101T130000", "x \r"),
	 "quintaro: line 1: " + carriage_return_before_more_in(1) + "quintaro: line 1: " + carriage_return_in(4)},
	{"carriage returns before a line feed end no line",
	 "A\t1.1.2024\t10:00\tx\rB\t2.1.2024\t11:00\ty\rC\t3.1.2024\t12:00\tz\r\n",
	 event("A", "20240101T100000", "20240101T130000", "x B"), "quintaro: line 1: " + carriage_return_in(4)},
	{"Latin-1 text is kept and warned of, the hint once", "Caf\xe9\t1.1.2024\t10:00\tna\xefve\n",
	 event("Caf\xe9", "20240101T100000", "20240101T130000", "na\xefve"),
	 "quintaro: line 1: " + not_utf8_first_in(1) + "quintaro: line 1: " + not_utf8_in(4)},
	// The scanner tells the writer where a text's unusual bytes are as far
	// as its windows of 64 bytes let it: these lie on both sides of a
	// window's end and past a text's first 64 bytes.
	{"unusual bytes across windows and far into a text",
	 std::string(62, 'x') + "\ry\xc3\xa9y\t1.1.2024\t10:00\t" + std::string(10, 'd') + "\xc3\xa9" +
		 std::string(38, 'd') + "\reeee\xff\xe2\x9c\x93" + "f\n" + "T\t1.1.2024\t10:00\t" +
		 std::string(70, 'h') + "\xc3\xa9\r" + std::string(10, 'i') + "\xff\n",
	 event(std::string(62, 'x') + " y\xc3\xa9y", "20240101T100000", "20240101T130000",
	       std::string(10, 'd') + "\xc3\xa9" + std::string(38, 'd') + " eeee\xff\xe2\x9c\x93" + "f") +
		 event("T", "20240101T100000", "20240101T130000",
		       std::string(70, 'h') + "\xc3\xa9 " + std::string(10, 'i') + "\xff"),
	 "quintaro: line 1: " + carriage_return_in(1) + "quintaro: line 1: " + carriage_return_in(4) +
		 "quintaro: line 1: " + not_utf8_first_in(4) + "quintaro: line 2: " + carriage_return_in(4) +
		 "quintaro: line 2: " + not_utf8_in(4)},
	{"unusual bytes just past a window's end in a text that starts before it",
	 "V\t1.1.2024\t10:00\t" + std::string(50, 'j') + "\r\xc3\xa9\xff" + "k\n",
	 event("V", "20240101T100000", "20240101T130000", std::string(50, 'j') + " \xc3\xa9\xff" + "k"),
	 "quintaro: line 1: " + carriage_return_in(4) + "quintaro: line 1: " + not_utf8_first_in(4)},
	// Texts whose unusual bytes are all two-byte sequences are seen at once,
	// in both halves of a text of up to 128 bytes, with one that lies
	// across its 64th byte; a lead byte without its continuation byte, at a
	// text's end above all, is not UTF-8. A line's warnings come in the
	// order of its fields. The last line is long enough for those before it
	// to be scanned whole.
	{"two-byte sequences on both sides of a text's 64th byte",
	 "Caf\xc3\xa9 cr\xc3\xa8me\t1.1.2024\t10:00\t" + std::string(63, 'a') + "\xc3\xa9" + std::string(20, 'b') +
		 "\xc3\xb6" + std::string(10, 'c') + "\n" + "D\t1.1.2024\t10:00\t" + std::string(70, 'd') + "\xc3" +
		 "x\n" + "E\t1.1.2024\t10:00\t" + std::string(63, 'e') + "\xc3\n" +
		 "Caf\xe9\t5.3.024\t10:00 am\tna\xefve\n" + "Z\t1.1.2024\t10:00\t" + std::string(100, 'z') + "\n",
	 event("Caf\xc3\xa9 cr\xc3\xa8me", "20240101T100000", "20240101T130000",
	       std::string(63, 'a') + "\xc3\xa9" + std::string(20, 'b') + "\xc3\xb6" + std::string(10, 'c')) +
		 event("D", "20240101T100000", "20240101T130000", std::string(70, 'd') + "\xc3" + "x") +
		 event("E", "20240101T100000", "20240101T130000", std::string(63, 'e') + "\xc3") +
		 event("Caf\xe9", "00240305T100000", "00240305T130000", "na\xefve") +
		 event("Z", "20240101T100000", "20240101T130000", std::string(100, 'z')),
	 "quintaro: line 2: " + not_utf8_first_in(4) + "quintaro: line 3: " + not_utf8_in(4) +
		 "quintaro: line 4: " + not_utf8_in(1) +
		 "quintaro: line 4: date read as 05.03.0024: a year of one or three digits is taken as written\n"
		 "quintaro: line 4: " +
		 not_utf8_in(4)},
	{"valid UTF-8 gives no warning", "Caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9d\x84\x9e\t1.1.2024\t10:00\n",
	 event("Caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9d\x84\x9e", "20240101T100000", "20240101T130000"), ""},
	{"overlong forms, surrogates and cut sequences are not UTF-8",
	 "\xc0\xaf\t1.1.2024\t10:00\t\xed\xa0\x80\n"
	 "\xf4\x90\x80\x80\t1.1.2024\t10:00\tcut \xe2\x9c\n",
	 event("\xc0\xaf", "20240101T100000", "20240101T130000", "\xed\xa0\x80") +
		 event("\xf4\x90\x80\x80", "20240101T100000", "20240101T130000", "cut \xe2\x9c"),
	 "quintaro: line 1: " + not_utf8_first_in(1) + "quintaro: line 1: " + not_utf8_in(4) +
		 "quintaro: line 2: " + not_utf8_in(1) + "quintaro: line 2: " + not_utf8_in(4)},
	{"a byte order mark at the start is dropped", "\xef\xbb\xbfMeeting\t15.01.2024\t19:30\tRoom 4\n", meeting, ""},
	{"a byte order mark elsewhere is text",
	 "\xef\xbb\xbf\xef\xbb\xbf"
	 "A\t1.1.2024\t10:00\n\xef\xbb\xbf"
	 "B\t1.1.2024\t10:00\n",
	 event("\xef\xbb\xbf"
	       "A",
	       "20240101T100000", "20240101T130000") +
		 event("\xef\xbb\xbf"
		       "B",
		       "20240101T100000", "20240101T130000"),
	 ""},
	{"the start of a byte order mark is text", "\xef\xbbX\t1.1.2024\t10:00\n",
	 event("\xef\xbbX", "20240101T100000", "20240101T130000"), "quintaro: line 1: " + not_utf8_first_in(1)},
	{"input that is the start of a byte order mark", "\xef\xbb", "",
	 "quintaro: line 1: fewer than three fields; line skipped\n"},
	{"the last day of 9999 until 21:00", "A\t31.12.9999\t20:59\nB\t1.1.2024\t10:00\nC\t31.12.9999\t21:00\n",
	 event("A", "99991231T205900", "99991231T235900") + event("B", "20240101T100000", "20240101T130000") +
		 event("C", "20240101T210000", "20240102T000000"),
	 "quintaro: line 3: not a valid date (day.month.year or YYYY-MM-DD); used 01.01.2024 from line 2\n"},
	{"a late time on the last valid day of 9999 is not used", "A\t31.12.9999\t20:00\nB\tx\t22:00\n",
	 event("A", "99991231T200000", "99991231T230000") + event("B", "99991231T200000", "99991231T230000"),
	 "quintaro: line 2: not a valid date (day.month.year or YYYY-MM-DD); used 31.12.9999 from line 1\n"
	 "quintaro: line 2: not a valid time (hour:minute); used 20:00 from line 1\n"},
	{"what strptime reads without a word is warned of",
	 "A\t5.3.024\t23:60\nB\t1.1.10000\t12:345\nC\t1.2.2024x\t10:00 am\n",
	 event("A", "00240305T230600", "00240306T020600") + event("B", "10000101T123400", "10000101T153400") +
		 event("C", "20240201T100000", "20240201T130000"),
	 "quintaro: line 1: date read as 05.03.0024: a year of one or three digits is taken as written\n"
	 "quintaro: line 1: time read as 23:06; the rest of the field ignored\n"
	 "quintaro: line 2: date read as 01.01.1000; the rest of the field ignored\n"
	 "quintaro: line 2: time read as 12:34; the rest of the field ignored\n"
	 "quintaro: line 3: date read as 01.02.2024; the rest of the field ignored\n"},
	// Lists as spreadsheets and people write them.
	{"ISO 8601 dates", "A\t2024-01-15\t19:30\tx\nB\t  2024-12-31\t22:00\nC\t2024-02-30\t9:00\n",
	 event("A", "20240115T193000", "20240115T223000", "x") + event("B", "20241231T220000", "20250101T010000") +
		 event("C", "20241231T090000", "20241231T120000"),
	 "quintaro: line 3: not a valid date (day.month.year or YYYY-MM-DD); used 31.12.2024 from line 2\n"},
	// The forms spreadsheets export in de-DE, en-GB, en-US and ISO locales.
	{"times with seconds",
	 "A\t15.01.2024\t19:30:15\nB\t15.01.2024\t07:30:00 PM\nC\t15.01.2024\t12:00:59 am\nD\t15.01.2024\t21:05\n"
	 "E\t15.01.2024\t19:30:60\n",
	 event("A", "20240115T193015", "20240115T223015") + event("B", "20240115T193000", "20240115T223000") +
		 event("C", "20240115T000059", "20240115T030059") + event("D", "20240115T210500", "20240116T000500") +
		 event("E", "20240115T193000", "20240115T223000"),
	 "quintaro: line 5: time read as 19:30; the rest of the field ignored\n"},
	{"Unicode spaces before AM and PM",
	 "A\t15.01.2024\t7:30\u202FPM\nB\t15.01.2024\t07:30:00\u202FPM\nC\t15.01.2024\t7:30\u00A0am\n"
	 "D\t15.01.2024\t7:30\u2009p.m.\nE\t15.01.2024\t7:30\u200BPM\n",
	 event("A", "20240115T193000", "20240115T223000") + event("B", "20240115T193000", "20240115T223000") +
		 event("C", "20240115T073000", "20240115T103000") + event("D", "20240115T193000", "20240115T223000") +
		 event("E", "20240115T073000", "20240115T103000"),
	 "quintaro: line 5: time read as 07:30; the rest of the field ignored\n"},
	{"two-digit years are 1969 to 2068 in every date form",
	 "A\t15.01.24\t9:00\nB\t15/01/69\t9:00\nC\t01/15/68\t9:00\nD\t1/1/00\t\nE\t5.3.024\t9:00\n"
	 "F\t5.3.4\t9:00\n",
	 event("A", "20240115T090000", "20240115T120000") + event("B", "19690115T090000", "19690115T120000") +
		 event("C", "20680115T090000", "20680115T120000") + all_day_event("D", "20000101", "20000102") +
		 event("E", "00240305T090000", "00240305T120000") + event("F", "00040305T090000", "00040305T120000"),
	 "quintaro: line 5: date read as 05.03.0024: a year of one or three digits is taken as written\n"
	 "quintaro: line 6: date read as 05.03.0004: a year of one or three digits is taken as written\n"},
	// The list's order of slash dates is not known here: a date whose
	// numbers allow one order is read in it, one that allows both day first.
	{"slash dates",
	 "A\t2024/01/15\t9:00\nB\t15/01/2024\t9:00\nC\t1/15/2024\t9:00\nD\t02/03/2024\t9:00\n"
	 "E\t2/3/2024\t\nF\t2024/1/5\t\nG\t13/13/2024\t9:00\nH\t31/04/2024\t9:00\n",
	 event("A", "20240115T090000", "20240115T120000") + event("B", "20240115T090000", "20240115T120000") +
		 event("C", "20240115T090000", "20240115T120000") + event("D", "20240302T090000", "20240302T120000") +
		 all_day_event("E", "20240302", "20240303") + all_day_event("F", "20240105", "20240106") +
		 event("G", "20240105T090000", "20240105T120000") + event("H", "20240105T090000", "20240105T120000"),
	 "quintaro: line 7: not a valid date (day.month.year or YYYY-MM-DD); used 05.01.2024 from line 6\n"
	 "quintaro: line 8: not a valid date (day.month.year or YYYY-MM-DD); used 05.01.2024 from line 6\n"},
	{"12-hour times",
	 "A\t15.01.2024\t7:30 PM\nB\t15.01.2024\t12:05am\nC\t15.01.2024\t12:05 p.m.\nD\t15.01.2024\t13:00 PM\n",
	 event("A", "20240115T193000", "20240115T223000") + event("B", "20240115T000500", "20240115T030500") +
		 event("C", "20240115T120500", "20240115T150500") + event("D", "20240115T120500", "20240115T150500"),
	 "quintaro: line 4: not a valid time (hour:minute); used 12:05 from line 3\n"},
	{"a blank time makes an all-day event",
	 "Z\t1.1.2024\t9:00\nHoliday\t1.5.2024\t\nClosed\t31.12.2024\t \tShop closed\nLeap\t28.02.2024\t\r\n"
	 "Later\t2.5.2024\tx\n",
	 event("Z", "20240101T090000", "20240101T120000") + all_day_event("Holiday", "20240501", "20240502") +
		 all_day_event("Closed", "20241231", "20250101", "Shop closed") +
		 all_day_event("Leap", "20240228", "20240229") + event("Later", "20240502T090000", "20240502T120000"),
	 "quintaro: line 5: not a valid time (hour:minute); used 09:00 from line 1\n"},
	{"a header row is skipped", "Title\tDate\tTime\tDescription\nMeeting\t15.01.2024\t19:30\tRoom 4\n", meeting,
	 "quintaro: line 1: no date and no time: a header row; line skipped\n"},
	// Spreadsheets end a header row as they end every line, CR LF included.
	{"a header row with carriage returns is skipped",
	 "Title\r\tDate\r\tTime\r\r\nMeeting\t15.01.2024\t19:30\tRoom 4\n", meeting,
	 "quintaro: line 1: no date and no time: a header row; line skipped\n"},
	{"a line 1 with a zero byte is no header row", "Title\0x\tDate\tTime\n"s,
	 event("Title", "19700101T000000", "19700101T030000"),
	 "quintaro: line 1: zero byte in field 1; the rest of the field dropped\n"
	 "quintaro: line 1: not a valid date (day.month.year or YYYY-MM-DD); used 1.1.1970: no valid date before\n"
	 "quintaro: line 1: not a valid time (hour:minute); used 0:00: no valid time before\n"},
	{"a first line with a date and no time is an event", "Holiday\t1.5.2024\t\n",
	 all_day_event("Holiday", "20240501", "20240502"), ""},
	{"only line 1 is taken for a header row", "Meeting\t15.01.2024\t19:30\tRoom 4\nTitle\tDate\tTime\n",
	 meeting + event("Title", "20240115T193000", "20240115T223000"),
	 "quintaro: line 2: not a valid date (day.month.year or YYYY-MM-DD); used 15.01.2024 from line 1\n"
	 "quintaro: line 2: not a valid time (hour:minute); used 19:30 from line 1\n"},
	{"carriage returns before a line feed are told of in the time field too",
	 "A\t1.1.2024\t9:00\rB\t2.1.2024\t9:00\r\n", event("A", "20240101T090000", "20240101T120000", "2.1.2024"),
	 "quintaro: line 1: " + carriage_return_before_more_in(3) +
		 "quintaro: line 1: time read as 09:00; the rest of the field ignored\n"},
	{"the date used comes from the last line that had one",
	 "A\t3.3.2024\t10:00\nnote\n\nB\tbad\t11:00\nC\tworse\t12:00\n",
	 event("A", "20240303T100000", "20240303T130000") + event("B", "20240303T110000", "20240303T140000") +
		 event("C", "20240303T120000", "20240303T150000"),
	 "quintaro: line 2: fewer than three fields; line skipped\n"
	 "quintaro: line 4: not a valid date (day.month.year or YYYY-MM-DD); used 03.03.2024 from line 1\n"
	 "quintaro: line 5: not a valid date (day.month.year or YYYY-MM-DD); used 03.03.2024 from line 1\n"},
	{"no valid date before", "A\tbad\t10:00\n", event("A", "19700101T100000", "19700101T130000"),
	 "quintaro: line 1: not a valid date (day.month.year or YYYY-MM-DD); used 1.1.1970: no valid date before\n"},
	{"Windows-1252 text is kept and warned of, the hint once",
	 "Caf\x80\t1.1.2024\t10:00\t\x93quoted\x94 na\xefve\n",
	 event("Caf\x80", "20240101T100000", "20240101T130000", "\x93quoted\x94 na\xefve"),
	 "quintaro: line 1: " + not_utf8_first_in(1) + "quintaro: line 1: " + not_utf8_in(4)},
	{"zero bytes between letters are UTF-16", "A\0B\0\t1.1.2024\t10:00\n"s,
	 event("A", "20240101T100000", "20240101T130000"),
	 "quintaro: line 1: zero byte in field 1; the rest of the field dropped (a UTF-16 list without a byte order "
	 "mark? convert it with iconv -f utf-16le -t utf-8)\n"},
	{"zero bytes before letters are UTF-16 in big-endian order", "\0A\0B\t1.1.2024\t10:00\n"s,
	 event("", "20240101T100000", "20240101T130000"),
	 "quintaro: line 1: zero byte in field 1; the rest of the field dropped (a UTF-16 list without a byte order "
	 "mark? convert it with iconv -f utf-16be -t utf-8)\n"},
	{"a title and a date alone on a CR LF line", "Old\t15.01.2024\r\nMeeting\t15.01.2024\t19:30\tRoom 4\n", meeting,
	 "quintaro: line 1: fewer than three fields; line skipped (for an all-day event, add a tab after the date: "
	 "sed 's/\\r$/\\t\\r/')\n"},
	// Spreadsheet exports: quoted cells, other separators, empty rows and
	// the dates spreadsheets write.
	{"a quoted title with doubled quotes", "\"Film night: \"\"Casablanca\"\"\"\t15.01.2024\t19:30\n",
	 event("Film night: \"Casablanca\"", "20240115T193000", "20240115T223000"), ""},
	{"line breaks in a quoted description, one of them CR LF, count as lines",
	 "A\t15.01.2024\t19:30\t\"Bring\r\nsnacks\nand \"\"drinks\"\"\"\nB\tbad\t10:00\n",
	 event("A", "20240115T193000", "20240115T223000", "Bring\\nsnacks\\nand \"drinks\"") +
		 event("B", "20240115T100000", "20240115T130000"),
	 "quintaro: line 4: not a valid date (day.month.year or YYYY-MM-DD); used 15.01.2024 from line 1\n"},
	{"a tab in a quoted title is text", "\"a\tb\"\t15.01.2024\t19:30\n",
	 event("a\tb", "20240115T193000", "20240115T223000"), ""},
	{"a quote that never closes is read as written", "\"open\t15.01.2024\t19:30\nB\t16.01.2024\t10:00\n",
	 event("\"open", "20240115T193000", "20240115T223000") + event("B", "20240116T100000", "20240116T130000"),
	 "quintaro: line 1: the quote that starts field 1 does not close; the field read as written from it on\n",
	 true},
	{"text after a closing quote is read as written", "\"a\"b\t15.01.2024\t19:30\n",
	 event("\"a\"b", "20240115T193000", "20240115T223000"),
	 "quintaro: line 1: text after the closing quote of field 1; the field read as written\n"},
	{"a quoted date and time", "A\t\"15.01.2024\"\t\"7:30 PM\"\n", event("A", "20240115T193000", "20240115T223000"),
	 ""},
	{"a comma-separated list with a header row",
	 "Title,Date,Time,Description\n\"Dinner, late\",15.01.2024,19:30,x\\y\n",
	 event("Dinner, late", "20240115T193000", "20240115T223000", "x\\y"),
	 "quintaro: line 1 has no tab: the list is read as separated by commas\n"
	 "quintaro: line 1: no date and no time: a header row; line skipped\n"},
	{"a semicolon-separated list", "A;15.01.2024;19:30;B\n", event("A", "20240115T193000", "20240115T223000", "B"),
	 "quintaro: line 1 has no tab: the list is read as separated by semicolons\n"},
	{"a line 1 of commas without a date or a header is tab-separated", "a,b,10:00\n", "",
	 "quintaro: line 1: fewer than three fields; line skipped\n"},
	{"rows of blank cells are blank lines", "\t\t\t\nMeeting\t15.01.2024\t19:30\tRoom 4\n \t \t \t \r\n", meeting,
	 ""},
	{"slash dates wait for the first that tells their order", "A\t1/5/24\t7:30:00 PM\nB\t1/15/2024\t9:00\n",
	 event("A", "20240105T193000", "20240105T223000") + event("B", "20240115T090000", "20240115T120000"),
	 "quintaro: dates with slashes are read month first (MM/DD/YYYY), as line 2's 1/15/2024 shows\n"},
	{"slash dates that never tell their order are read day first", "A\t1/5/2024\t9:00\nB\t2/6/2024\t10:00\n",
	 event("A", "20240501T090000", "20240501T120000") + event("B", "20240602T100000", "20240602T130000"),
	 "quintaro: dates with slashes are read day first (DD/MM/YYYY): no date from line 1 on tells the order, and "
	 "no locale is set\n"},
	{"a date of another form first ends the wait", "A\t15.01.2024\t9:00\nB\t1/5/2024\t10:00\n",
	 event("A", "20240115T090000", "20240115T120000") + event("B", "20240501T100000", "20240501T130000"), ""},
	{"a quote-all line: its quoted description leaves out the line end's carriage return",
	 "\"Team meeting\"\t15.01.2024\t19:30\t\"Room 4\"\r\n\"B\"\t16.01.2024\t10:00\tx\r\n",
	 event("Team meeting", "20240115T193000", "20240115T223000", "Room 4") +
		 event("B", "20240116T100000", "20240116T130000", "x\r"),
	 ""},
	// Lists whose line 1 names their columns, read by the names.
	{"Google's format: end, all day, location, private",
	 "Subject,Start Date,Start Time,End Date,End Time,All Day Event,Description,Location,Private\n\"Team "
	 "meeting\",01/15/2024,10:00 AM,01/15/2024,11:30 AM,False,\"Quarterly, planning\",Room "
	 "4,True\nConference,01/16/2024,,01/18/2024,,True,,,False\n",
	 "BEGIN:VEVENT\nSUMMARY:Team meeting\nDTSTART:20240115T100000\nDTEND:20240115T113000\nLOCATION:Room "
	 "4\nCLASS:PRIVATE\nDESCRIPTION:Quarterly, "
	 "planning\nEND:VEVENT\n\nBEGIN:VEVENT\nSUMMARY:Conference\nDTSTART;VALUE=DATE:20240116\nDTEND;VALUE=DATE:"
	 "20240119\nEND:VEVENT\n\n",
	 "quintaro: line 1 has no tab: the list is read as separated by commas\nquintaro: dates with slashes are read "
	 "month first (MM/DD/YYYY), as line 2's 01/15/2024 shows\nquintaro: line 1: no date and no time: a header row; "
	 "line skipped\n"},
	{"Outlook's export: a reminder, categories",
	 "\"Subject\",\"Start Date\",\"Start Time\",\"End Date\",\"End Time\",\"All day event\",\"Reminder "
	 "on/off\",\"Reminder Date\",\"Reminder Time\",\"Meeting "
	 "Organizer\",\"Categories\",\"Description\",\"Location\",\"Private\"\n\"Dentist\",\"1/15/2024\",\"10:00:00 "
	 "AM\",\"1/15/2024\",\"11:00:00 AM\",\"False\",\"True\",\"1/15/2024\",\"9:30:00 AM\",\"\",\"Health; "
	 "Family\",\"Bring card\",\"Main St\",\"False\"\n\"Holiday\",\"1/22/2024\",\"12:00:00 "
	 "AM\",\"1/24/2024\",\"12:00:00 AM\",\"True\",\"False\",\"\",\"\",\"\",\"\",\"\",\"\",\"False\"\n",
	 "BEGIN:VEVENT\nSUMMARY:Dentist\nDTSTART:20240115T100000\nDTEND:20240115T110000\nLOCATION:Main "
	 "St\nCATEGORIES:Health,Family\nDESCRIPTION:Bring "
	 "card\nBEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:Dentist\nTRIGGER:-PT30M\nEND:VALARM\nEND:VEVENT\n\nBEGIN:"
	 "VEVENT\nSUMMARY:Holiday\nDTSTART;VALUE=DATE:20240122\nDTEND;VALUE=DATE:20240124\nEND:VEVENT\n\n",
	 "quintaro: line 1 has no tab: the list is read as separated by commas\nquintaro: line 1: columns read by "
	 "their names; these ignored: Meeting Organizer\nquintaro: dates with slashes are read month first "
	 "(MM/DD/YYYY), as line 2's 1/15/2024 shows\nquintaro: line 1: no date and no time: a header row; line "
	 "skipped\n"},
	{"a home-made sheet in another order",
	 "Date\tStart Time\tEnd Time\tTitle\tLocation\tDescription\n15.01.2024\t19:30\t1:00\tFilm "
	 "night\tCinema\tCasablanca\n16.01.2024\t10:00\t9:00\tTwo days\t\t\n",
	 "BEGIN:VEVENT\nSUMMARY:Film "
	 "night\nDTSTART:20240115T193000\nDTEND:20240116T010000\nLOCATION:Cinema\nDESCRIPTION:Casablanca\nEND:"
	 "VEVENT\n\nBEGIN:VEVENT\nSUMMARY:Two days\nDTSTART:20240116T100000\nDTEND:20240117T090000\nEND:VEVENT\n\n",
	 "quintaro: line 1: no date and no time: a header row; line skipped\n"},
	{"a column without a name, ignored and named by its number",
	 "Title\tDate\t\tStart Time\nFilm\t15.01.2024\tpopcorn\t19:30\n",
	 "BEGIN:VEVENT\nSUMMARY:Film\nDTSTART:20240115T193000\nDTEND:20240115T223000\nEND:VEVENT\n\n",
	 "quintaro: line 1: columns read by their names; these ignored: column 3\nquintaro: line 1: no date and no "
	 "time: a header row; line skipped\n"},
	{"German Outlook in Windows-1252",
	 "Betreff;Beginnt am;Beginnt um;Endet am;Endet um;Ganzt\xe4"
	 "giges Ereignis;Ort;Privat\nArzt;15.01.2024;10:00;15.01.2024;10:30;Aus;Praxis;Ein\n",
	 "BEGIN:VEVENT\nSUMMARY:Arzt\nDTSTART:20240115T100000\nDTEND:20240115T103000\nLOCATION:Praxis\nCLASS:"
	 "PRIVATE\nEND:VEVENT\n\n",
	 "quintaro: line 1 has no tab: the list is read as separated by semicolons\nquintaro: line 1: no date and no "
	 "time: a header row; line skipped\n"},
	{"an end before the start", "Title,Date,Start Time,End Date,End Time\nA,15.01.2024,10:00,14.01.2024,09:00\n",
	 "BEGIN:VEVENT\nSUMMARY:A\nDTSTART:20240115T100000\nDTEND:20240115T130000\nEND:VEVENT\n\n",
	 "quintaro: line 1 has no tab: the list is read as separated by commas\nquintaro: line 1: no date and no time: "
	 "a header row; line skipped\nquintaro: line 2: the end comes before the start; the event ends as it would "
	 "without one\n"},
	{"the usual forms give no warning", "A\t05.03.2024\t9:05\nB\t 5.3.2024 \t 09:05 \tx\nC\t5.3.0024\t10:00\r\n",
	 event("A", "20240305T090500", "20240305T120500") + event("B", "20240305T090500", "20240305T120500", "x") +
		 event("C", "00240305T100000", "00240305T130000"),
	 ""},
	// Bytes that are not UTF-8 are kept as they are, Windows-1252's of 0x80
	// to 0x9F as Latin-1's letters; each field that holds them is warned
	// of, the list's first with the hint to convert it.
	{"bytes that are not UTF-8 kept over three lines, the hint once",
	 "A\t1.1.2024\t10:00\tplain\nB\t2.1.2024\t10:00\t\x93quoted\x94 \x81\nC\x80\t3.1.2024\t10:00\tna\xefve\n",
	 event("A", "20240101T100000", "20240101T130000", "plain") +
		 event("B", "20240102T100000", "20240102T130000", "\x93quoted\x94 \x81") +
		 event("C\x80", "20240103T100000", "20240103T130000", "na\xefve"),
	 "quintaro: line 2: " + not_utf8_first_in(4) + "quintaro: line 3: " + not_utf8_in(1) +
		 "quintaro: line 3: " + not_utf8_in(4)},
};

// googletest finds this by the type of its argument, so it has to stay in the namespace of
// scanner_case. Without it a failing test would show the parameter as a dump of the object's
// bytes.
void PrintTo(const scanner_case &c, std::ostream *os)
{
	*os << c.name;
}

// Holds no state. It only ties the tests below to the type of their parameter, so that each TEST_P
// runs once for each entry of the table.
class scanner_table : public testing::TestWithParam<scanner_case> {};

// Each case goes every way, and the scanner's counts of its lines show that
// it ran.
TEST_P(scanner_table, every_way)
{
	// Stands before any work in each test here, since the expected text is what the plain profile
	// writes, with a carriage return inside a field turned into a space and nothing escaped.
	SKIP_UNLESS_PLAIN();
	const scanner_case &c = GetParam();
	// The same input and the same expected text serve for all ways: how the lines are scanned may
	// change the speed but not a byte of the result.
	for (const way w : every_way) {
		// Converted afresh for each way, so that the last valid date, the line count and the hint
		// already given do not pass from one way to the next.
		const conversion result = convert(c.input, w);
		// EXPECT and not ASSERT, so that one failing way does not keep the others from running.
		// Which ways fail together is often the quickest clue to the scanner's part at fault, and
		// name_of() puts the way into the message.
		EXPECT_EQ(result.output, calendar(c.events)) << name_of(w);
		EXPECT_EQ(result.warnings, c.warnings) << name_of(w);
		// Without this a way could quietly fall back on another and still give the right output.
		// The last argument is 1 for a quote left open, whose line is carried in every way, and 0
		// for all other cases.
		EXPECT_TRUE(went_its_way(result, c.input, w, c.quote_left_open ? 1 : 0));
		// An empty string means that the check found nothing to object to. As the output has also
		// been compared with the expected text, this guards the table too: an entry whose expected
		// events break the checked rules fails here even if the converter agrees with it.
		EXPECT_EQ(check_calendar(result.output), "");
	}
}

// Cut once at every offset, the output stays the same.
TEST_P(scanner_table, any_split_gives_the_same_output)
{
	SKIP_UNLESS_PLAIN();
	const scanner_case &c = GetParam();
	const std::string expected = calendar(c.events);
	// Both ends are included, so an empty input still gets one conversion, with the cut at 0. An
	// input of n bytes takes n + 1 conversions, which is why very long inputs have a test of their
	// own further down.
	for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
		// The inner braces make a list that holds this one offset. The cut can fall inside a date,
		// a UTF-8 sequence, a byte order mark, or between a carriage return and its line feed, and
		// what was read before it has to be kept until the next piece arrives.
		const conversion result = convert(c.input, feeding{{cut}});
		// ASSERT stops at the first offset that fails. A fault in carrying a line over would
		// otherwise be reported again for most of the offsets after it.
		ASSERT_EQ(result.output, expected) << "cut at " << cut;
		// Compared as well because the warnings depend on counts that have to outlast a cut: the
		// line number, the field number and whether the hint has been given.
		ASSERT_EQ(result.warnings, c.warnings) << "cut at " << cut;
	}
}

// The output buffer is flushed when full: wherever in a case's output that
// happens, no byte may be lost or doubled, whichever way the lines go.
TEST_P(scanner_table, output_buffer_end_anywhere)
{
	SKIP_UNLESS_PLAIN();
	const scanner_case &c = GetParam();
	const std::size_t header = calendar_header.size();
	// Here at is the number of bytes after the header and the preface that still fit into the
	// buffer. It runs from 0, where the first event begins with the buffer just filled, to the end
	// of the footer. For the single meeting event, at = 13 puts the buffer's end right behind the
	// "BEGIN:VEVENT" line and its line feed.
	for (std::size_t at = 0; at <= c.events.size() + calendar_footer.size(); ++at) {
		// Header, preface and at together make exactly OUTPUT_BUFFER_SIZE. The arithmetic is
		// unsigned, so the header, a case's events and the footer must together be no longer than
		// the buffer: otherwise the difference would wrap round to a huge preface instead of going
		// below zero.
		const std::size_t preface = OUTPUT_BUFFER_SIZE - header - at;
		// The filler stands between the header and the first event, so a header or an event that
		// is lost, doubled or moved across it shows up in the comparison.
		const std::string expected =
			calendar_header + std::string(preface, PREFACE_BYTE) + std::string(c.events) + calendar_footer;
		// Only the output is compared: the filler does not touch the warnings, and the first test
		// of the suite has checked them for each way. The inner loop multiplies the conversions,
		// so a long entry in the table costs most in this test.
		for (const way w : every_way)
			ASSERT_EQ(convert(c.input, w, preface).output, expected)
				<< "buffer ends " << at << " bytes in, " << name_of(w);
	}
}

// Makes one set of tests for each entry, named like lines/scanner_table.every_way/one_full_line,
// so that a single case can be picked with a filter. The entries are copied when the tests are
// registered.
INSTANTIATE_TEST_SUITE_P(lines, scanner_table, testing::ValuesIn(scanner_cases),
			 [](const testing::TestParamInfo<scanner_case> &info) {
				 std::string name = info.param.name;
				 // googletest accepts only letters, digits and underscores in a parameter's name.
				 // Every other character becomes one underscore without joining neighbours:
				 // "Google's format: end" turns into "Google_s_format__end".
				 for (char &c : name) {
					 // The cast is needed because isalnum() is undefined for negative values other
					 // than EOF, and a plain char of 0x80 or more is negative where char is
					 // signed.
					 if (!std::isalnum(static_cast<unsigned char>(c)))
						 c = '_';
				 }
				 return name;
			 });

// Joins those cases that give no warnings into one long list and cuts it into many small pieces,
// so that a line carried over a cut is followed by others that are cut again. The table's own
// split test makes a single cut in each input and does not reach such sequences.
TEST(scanner, random_splits_of_a_mixed_list)
{
	SKIP_UNLESS_PLAIN();
	std::string input;
	std::string expected;
	// Repeating the whole set 40 times brings the same lines to many different offsets. A case
	// without warnings has no line that fell back on an earlier date or time, as that would be
	// warned of, so its events stay the same whatever stands before it and can simply be appended.
	for (int i = 0; i < 40; ++i) {
		for (const scanner_case &c : scanner_cases) {
			// Only cases that end in a complete line can be joined, and
			// a byte order mark is dropped only at the very start.
			if (!c.input.empty() && c.input.back() == '\n' && c.warnings.empty() &&
			    !c.input.starts_with("\xef\xbb\xbf")) {
				// The input and the expected events grow in step, in the same order. Appending to
				// one alone would shift everything after it.
				input += c.input;
				expected += c.events;
			}
		}
	}
	// The seed is fixed, and the standard lays down the numbers this generator gives, so a failing
	// round is the same on the next run and on other platforms. The generator lives outside the
	// loop: seeding it in each round would give the same cuts 50 times.
	std::mt19937 random(2024);
	for (int round = 0; round < 50; ++round) {
		std::vector<std::size_t> cuts;
		for (std::size_t at = 0;;) {
			// Moves on by 1 to 97 bytes: a remainder of 0 gives 1, one of 96 gives 97. The offsets
			// thus rise strictly, with no cut at 0 and none twice. The remainder is taken directly
			// because the results of the standard distributions differ between libraries.
			at += 1 + random() % 97;
			// An offset at the end or past it is not recorded. What lies after the last cut is the
			// final piece, which has at least one byte and at most 97.
			if (at >= input.size())
				break;
			cuts.push_back(at);
		}
		// The warnings are left out of the comparison; the chosen cases have none. The round in
		// the message is enough to find the cuts again, as they follow from the seed.
		ASSERT_EQ(convert(input, cuts).output, calendar(expected)) << "round " << round;
	}
}

// The writer copies a whole line's texts in blocks that reach past their
// ends and finds their bytes of 0x80 and more in those blocks: every length
// up to past the blocks it takes at once, with such bytes at a text's first
// and last bytes and after it, in the next field or the next line, whose
// title is all bytes that are not UTF-8. Blank lines after them leave the
// whole line's scan the input it reads ahead.
TEST(scanner, texts_of_every_length_beside_unusual_bytes)
{
	SKIP_UNLESS_PLAIN();
	// Round brackets matter here: with braces this would be a string of two characters, the one
	// with the code 40 and 0xFF.
	const std::string next_title(40, '\xff');
	// This line has three fields, so its event has no description. The 200 blank lines write
	// nothing and warn of nothing, and therefore do not appear in the expected text.
	const std::string next_line = next_title + "\t1.2.2024\t10:00\n" + std::string(200, '\n');
	const std::string next_event = event(next_title, "20240201T100000", "20240201T130000");
	// A text of size bytes: plain, ending in a byte that is not UTF-8, or
	// starting with a two-byte sequence.
	const auto text = [](std::size_t size, int kind) {
		// The length also picks the letter, so a text copied with the wrong length or from a
		// neighbour tends to show: 0 gives 'a', 27 gives 'b' and 140 gives 'k', as 140 % 26 is 10.
		std::string t(size, 'a' + static_cast<char>(size % 26));
		// The last byte is replaced and not appended, so the length stays size. An empty text has
		// no last byte, and back() would be undefined for it; it stays empty, and the warnings
		// below make the same exception.
		if (kind == 1 && size >= 1)
			t.back() = '\xff';
		// Two letters give way to the two bytes of one character, which keeps the length. With
		// fewer than two bytes the text stays plain. Either way it is valid UTF-8, so this kind
		// adds no warning.
		if (kind == 2 && size >= 2)
			t.replace(0, 2, "\xc3\xa9");
		return t;
	};
	// Title and description share 140 bytes, so while one grows from 0 to 140 the other shrinks,
	// and both pass through every length. With three kinds for each this makes 141 * 9 = 1269
	// inputs, each converted in every way. The subtraction from 140 is unsigned and stays in range
	// because size ends at 140.
	for (std::size_t size = 0; size <= 140; ++size) {
		for (int title_kind = 0; title_kind < 3; ++title_kind) {
			for (int description_kind = 0; description_kind < 3; ++description_kind) {
				const std::string title = text(size, title_kind);
				const std::string description = text(140 - size, description_kind);
				// The tab before the description is there even if the description is empty, as it
				// is for size 140. That is why the expected event is built with four arguments and
				// has an empty DESCRIPTION line then.
				const std::string input =
					title + "\t1.2.2024\t10:00\t" + description + "\n" + next_line;
				const std::string expected = calendar(
					event(title, "20240201T100000", "20240201T130000", description) + next_event);
				// The fields that are not UTF-8, the first warned of
				// with the hint.
				std::string warnings;
				const auto warn = [&warnings](int line, int field) {
					warnings += "quintaro: line " + std::to_string(line) + ": " +
						    (warnings.empty() ? not_utf8_first_in(field) : not_utf8_in(field));
				};
				// The same condition as in text(): a title of length 0 has no bad byte even if its
				// kind is 1.
				if (title_kind == 1 && size >= 1)
					warn(1, 1);
				// Tests the description's own length, 140 - size, which is 0 when the title takes
				// up all 140 bytes.
				if (description_kind == 1 && 140 - size >= 1)
					warn(1, 4);
				warn(2, 1);
				for (const way w : every_way) {
					const conversion result = convert(input, w);
					// ASSERT ends the test at the first mismatch, and the message names length,
					// kinds and way, which together describe the whole input. Going on would
					// repeat one fault for many of the lengths.
					ASSERT_EQ(result.output, expected)
						<< "title of " << size << " bytes, kinds " << title_kind << " and "
						<< description_kind << ", " << name_of(w);
					ASSERT_EQ(result.warnings, warnings)
						<< "title of " << size << " bytes, kinds " << title_kind << " and "
						<< description_kind << ", " << name_of(w);
					// Shows that the text was scanned in the way asked for. Without it, a length
					// that a way passes on to another would look as if it had been covered.
					ASSERT_TRUE(went_its_way(result, input, w));
				}
			}
		}
	}
}

// Tests fields at and around FIELD_BUFFER_SIZE, a limit on each field and not on the line. These
// inputs are kept out of the table because its split test would convert each of them more than a
// million times. Each case is fed whole and then with a few chosen cuts.
TEST(scanner, long_fields)
{
	SKIP_UNLESS_PLAIN();
	const std::string title(200, 't');
	// The longest text that is kept entire. The expected warnings spell the limit out as 1048576,
	// so a change of FIELD_BUFFER_SIZE needs a change of those texts too.
	const std::string at_limit(FIELD_BUFFER_SIZE, 'd');
	// Five bytes too long, with letters that occur nowhere in at_limit: if even one byte past the
	// limit is kept, it shows in the output. The same text as a fifth field gives no warning,
	// because that field is dropped anyway.
	const std::string past_limit = at_limit + "EXTRA";
	// The quotes around a field do not count towards the limit: a field of 1048576 bytes between
	// quotes closes, and one byte more makes it read as written, where the opening quote takes one
	// of the places and one letter fewer is kept. A line break inside quotes counts as one byte
	// although it is written as two: 524287 + 1 + 524288 bytes are just the limit.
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
		{"a quoted field at the limit closes", "\"" + at_limit + "\"\t1.2.2024\t10:00\tB\n",
		 event(at_limit, "20240201T100000", "20240201T130000", "B"), ""},
		{"a quote that does not close within the limit is read as written",
		 "\"" + at_limit + "x\"\t1.2.2024\t10:00\tB\n",
		 event("\"" + at_limit.substr(1), "20240201T100000", "20240201T130000", "B"),
		 "quintaro: line 1: field 1 longer than 1048576 bytes; cut\n"
		 "quintaro: line 1: the quote that starts field 1 does not close; the field read as written from it "
		 "on\n"},
		{"a quoted description of the limit's size with line breaks in it",
		 "A\t1.2.2024\t10:00\t\"" + std::string(FIELD_BUFFER_SIZE / 2 - 1, 'a') + "\n" +
			 std::string(FIELD_BUFFER_SIZE / 2, 'b') + "\"\nB\tbad\t11:00\n",
		 event("A", "20240201T100000", "20240201T130000",
		       std::string(FIELD_BUFFER_SIZE / 2 - 1, 'a') + "\\n" + std::string(FIELD_BUFFER_SIZE / 2, 'b')) +
			 event("B", "20240201T110000", "20240201T140000"),
		 "quintaro: line 3: not a valid date (day.month.year or YYYY-MM-DD); used 01.02.2024 from line 1\n"},
	};
	for (const auto &c : cases) {
		const std::string expected = calendar(c.events);
		// First without any cut, to tell a fault in the limit itself from one in carrying a long
		// field from piece to piece.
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
		// Cuts at each multiple of 4093, so that a long field arrives in hundreds of pieces: an
		// input slightly longer than 1048576 bytes gets 256 cuts. An input no longer than 4093
		// bytes gets none, and the list stays empty.
		std::vector<std::size_t> blocks;
		for (std::size_t at = 4093; at < c.input.size(); at += 4093)
			blocks.push_back(at);
		splits.push_back(blocks);
		for (const auto &cuts : splits) {
			// The fixed offsets suit the long inputs, but the 200-byte title makes a line of only
			// 216 bytes. Of the lists above, only 1, 2 and 100 and the cut before the last byte,
			// at 215, fall inside it.
			std::vector<std::size_t> valid;
			for (std::size_t cut : cuts) {
				// A cut has to lie before the end of the input. The order is kept, so the offsets
				// that remain still rise.
				if (cut < c.input.size())
					valid.push_back(cut);
			}
			const conversion split = convert(c.input, valid);
			// A case shorter than every cut is fed whole.
			const std::size_t first_cut = valid.empty() ? c.input.size() : valid.front();
			// The first cut is enough to recognise the list in a failure, as the lists begin at
			// different offsets. When no cut remained, the message shows the size of the input.
			EXPECT_EQ(split.output, expected) << c.name << ", cut at " << first_cut;
			EXPECT_EQ(split.warnings, c.warnings) << c.name << ", cut at " << first_cut;
		}
	}
}

// Checks that a list full of bad lines does not flood the user: 100 warnings are shown, and one
// last line counts the rest.
TEST(scanner, warnings_are_bounded)
{
	SKIP_UNLESS_PLAIN();
	std::string input;
	// One field and no tab, so each of the 150 lines is skipped with exactly one warning. That
	// keeps the count simple: 150 warnings less the 100 shown leave 50.
	for (int i = 0; i < 150; ++i)
		input += "x\n";
	// The good line stands after all the bad ones, so it is read when the limit has long been
	// reached. Its event must still be written: the bound applies to the warnings, not to the
	// conversion. It adds no warning and leaves the count at 50.
	const conversion result = convert(input + "A\t1.2.2024\t10:00\n");
	EXPECT_EQ(result.output, calendar(event("A", "20240201T100000", "20240201T130000")));
	std::string expected;
	// The first hundred are shown and not the last, so the numbers run from 1 to 100 without a
	// gap.
	for (int line = 1; line <= 100; ++line)
		expected += "quintaro: line " + std::to_string(line) + ": fewer than three fields; line skipped\n";
	// The closing line has no line number, as it speaks for many lines, and it comes after all the
	// others, when the total is known.
	EXPECT_EQ(result.warnings, expected + "quintaro: 50 more warnings not shown\n");
}

} // namespace
