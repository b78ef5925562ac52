// The input decoder in front of the scanner, in-process: a UTF-16 list
// gives the calendar its UTF-8 form gives, and a list whose lines end in
// carriage returns alone the calendar its form with line feeds gives,
// however it is cut into pieces; any other input reaches the scanner as it
// is.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "convert.h"
#include "input_decoder.h"
#include "utf16_text.h"

namespace {

using namespace std::string_literals;

struct decoder_case {
	std::string name;
	std::string input;
	// The same list in UTF-8 with line feeds, as the scanner is to get it.
	std::string utf8;
	// The warnings, the decoder's among the scanner's.
	std::string warnings;
};

// The scanner on its own, given the whole list in one piece: what the
// decoder is to hand it.
conversion scan_alone(std::string_view input)
{
	conversion result;
	static const auto out = std::make_unique<calendar_output>();
	static const auto scanner = std::make_unique<record_scanner>();
	diagnostics diag{};
	calendar_output_init(out.get(), {append_to_string, &result.output}, TEST_STAMP);
	diagnostics_init(&diag, {append_to_string, &result.warnings});
	scanner_start(scanner.get(), out.get(), &diag);
	std::string piece(input);
	piece.append(INPUT_PADDING, '\n');
	scanner_feed(scanner.get(), piece.data(), input.size());
	scanner_finish(scanner.get());
	finish_warnings(&diag);
	return result;
}

const std::string carriage_returns_note = "quintaro: lines end in carriage returns alone; each is read as a line end\n";
// The warning of line 1's title, which is not UTF-8, as this build's
// profile gives it.
const std::string title_not_utf8 =
	strict_profile
		? "quintaro: line 1: field 1 is not valid UTF-8: read as Windows-1252 from here on, without more "
		  "warnings (to be sure, convert the list first: iconv -f windows-1252 -t utf-8)\n"
		: "quintaro: line 1: field 1 is not valid UTF-8 (a Windows-1252 list? convert it with iconv -f "
		  "windows-1252 -t utf-8)\n";

// Every carriage return a line end, a CR LF one: the list as its lines
// would end in line feeds.
std::string with_line_feeds(std::string_view list)
{
	std::string lines;
	for (std::size_t i = 0; i < list.size(); ++i) {
		if (list[i] != '\r')
			lines += list[i];
		else if (i + 1 == list.size() || list[i + 1] != '\n')
			lines += '\n';
	}
	return lines;
}

// A case written as UTF-16 code units, with bytes to add after them.
struct utf16_case {
	const char *name;
	std::u16string units;
	std::string tail;
	std::string utf8;
	std::string warnings;
};

constexpr char16_t HIGH = 0xD83D; // U+1F600 is D83D DE00
constexpr char16_t LOW = 0xDE00;
const std::string replacement = "\xef\xbf\xbd";

std::string unpaired(int line)
{
	return "quintaro: line " + std::to_string(line) + ": unpaired UTF-16 surrogate written as U+FFFD\n";
}

std::string odd_byte(int line)
{
	return "quintaro: line " + std::to_string(line) + ": odd byte at the end of UTF-16 input written as U+FFFD\n";
}

const utf16_case utf16_cases[] = {
	{"ASCII lines with CR LF", u"Meeting\t15.01.2024\t19:30\tRoom 4\r\nB\t1.2.2024\t8:00\r\n", "",
	 "Meeting\t15.01.2024\t19:30\tRoom 4\r\nB\t1.2.2024\t8:00\r\n", ""},
	{"characters of two and three UTF-8 bytes", u"Caf\u00e9 \u2713\t1.1.2024\t10:00\tZ\u00fcrich \u20ac\n", "",
	 "Caf\xc3\xa9 \xe2\x9c\x93\t1.1.2024\t10:00\tZ\xc3\xbcrich \xe2\x82\xac\n", ""},
	{"characters past the BMP", u"\U0001F600\t1.1.2024\t10:00\t\U0001D11E\U0010FFFF\n", "",
	 "\xf0\x9f\x98\x80\t1.1.2024\t10:00\t\xf0\x9d\x84\x9e\xf4\x8f\xbf\xbf\n", ""},
	{"the last characters before and after the surrogates", u"\uD7FF\uE000\uFFFF\t1.1.2024\t10:00\n", "",
	 "\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\t1.1.2024\t10:00\n", ""},
	{"a zero code unit is a zero byte", u"Mee\0ting\t1.1.2024\t10:00\n"s, "", "Mee\0ting\t1.1.2024\t10:00\n"s,
	 "quintaro: line 1: zero byte in field 1; the rest of the field dropped\n"},
	{"a high surrogate before a character", u"A\t1.1.2024\t10:00\n"s + HIGH + u"x\t1.1.2024\t10:00\n", "",
	 "A\t1.1.2024\t10:00\n" + replacement + "x\t1.1.2024\t10:00\n", unpaired(2)},
	{"two high surrogates, the second paired", u"x"s + HIGH + HIGH + LOW + u"\t1.1.2024\t10:00\n", "",
	 "x" + replacement + "\xf0\x9f\x98\x80\t1.1.2024\t10:00\n", unpaired(1)},
	{"a lone low surrogate", u"x"s + LOW + u"\t1.1.2024\t10:00\n", "", "x" + replacement + "\t1.1.2024\t10:00\n",
	 unpaired(1)},
	{"a low surrogate before a high one", u"x"s + LOW + HIGH + u"\t1.1.2024\t10:00\n", "",
	 "x" + replacement + replacement + "\t1.1.2024\t10:00\n", unpaired(1) + unpaired(1)},
	{"a high surrogate before a line feed", u"x\t1.1.2024\t10:00\t"s + HIGH + u"\nB\t1.1.2024\t10:00\n", "",
	 "x\t1.1.2024\t10:00\t" + replacement + "\nB\t1.1.2024\t10:00\n", unpaired(1)},
	{"a high surrogate at the end of the input", u"x\t1.1.2024\t10:00\n"s + HIGH, "",
	 "x\t1.1.2024\t10:00\n" + replacement,
	 unpaired(2) + "quintaro: line 2: fewer than three fields; line skipped\n"},
	// The scanner's warnings of earlier lines come first, those of the
	// surrogate's own line after it, as they would for U+FFFD in UTF-8.
	{"warnings in line order", u"x\t31.4.2024\t10:00\nA\t1.1.2024\t"s + LOW + u"\n", "",
	 "x\t31.4.2024\t10:00\nA\t1.1.2024\t" + replacement + "\n",
	 "quintaro: line 1: not a valid date (day.month.year or YYYY-MM-DD); used 1.1.1970: no valid date before\n" +
		 unpaired(2) + "quintaro: line 2: not a valid time (hour:minute); used 10:00 from line 1\n"},
	{"an odd byte at the end", u"x\t1.1.2024\t10:00\n", "A", "x\t1.1.2024\t10:00\n" + replacement,
	 odd_byte(2) + "quintaro: line 2: fewer than three fields; line skipped\n"},
	{"a high surrogate and an odd byte at the end", u"x\t1.1.2024\t10:00\t"s + HIGH, "\xde",
	 "x\t1.1.2024\t10:00\t" + replacement + replacement, unpaired(1) + odd_byte(1)},
	{"the byte order mark alone", u"", "", "", ""},
	{"an odd byte after the byte order mark", u"", "x", replacement,
	 odd_byte(1) + "quintaro: line 1: fewer than three fields; line skipped\n"},
	// Some programs repeat the byte order mark inside the text: U+FEFF is
	// dropped wherever it stands.
	{"U+FEFF inside the text",
	 u"\uFEFF\uFEFFA\t1.1.2024\t10:00\n\uFEFFB\uFEFF\u00e9\uFEFF\U0001F600\t1.1\uFEFF.2024\t10:00\uFEFF\n\uFEFF",
	 "", "A\t1.1.2024\t10:00\nB\xc3\xa9\xf0\x9f\x98\x80\t1.1.2024\t10:00\n", ""},
	{"U+FEFF after a high surrogate", u"x"s + HIGH + u"\uFEFF\t1.1.2024\t10:00\n", "",
	 "x" + replacement + "\t1.1.2024\t10:00\n", unpaired(1)},
	// Lines that end in carriage returns alone: the U+FFFD of an unpaired
	// surrogate held with them has its warning in line order, one before
	// the first carriage return before the note.
	{"lines ended by carriage returns", u"A\t1.1.2024\t10:00\rB\t2.1.2024\t11:00\r\rC\t3.1.2024\t12:00", "",
	 "A\t1.1.2024\t10:00\nB\t2.1.2024\t11:00\n\nC\t3.1.2024\t12:00", carriage_returns_note},
	{"lines ended by carriage returns, with unpaired surrogates",
	 u"A"s + LOW + u"\t1.1.2024\t10:00\rB\t2.1.2024\t11:00\r" + LOW + u"C\t3.1.2024\t31:00\t" + HIGH + u"\r" + HIGH,
	 "A",
	 "A" + replacement + "\t1.1.2024\t10:00\nB\t2.1.2024\t11:00\n" + replacement + "C\t3.1.2024\t31:00\t" +
		 replacement + "\n" + replacement + replacement,
	 unpaired(1) + carriage_returns_note + unpaired(3) + unpaired(3) +
		 "quintaro: line 3: not a valid time (hour:minute); used 11:00 from line 2\n" + unpaired(4) +
		 odd_byte(4) + "quintaro: line 4: fewer than three fields; line skipped\n"},
};

// Input without a UTF-16 byte order mark: the scanner gets it as it is.
const decoder_case unchanged_cases[] = {
	{"no byte order mark", "Meeting\t15.01.2024\t19:30\tRoom 4\n", "Meeting\t15.01.2024\t19:30\tRoom 4\n", ""},
	{"a UTF-8 byte order mark", "\xef\xbb\xbfMeeting\t15.01.2024\t19:30\n",
	 "\xef\xbb\xbfMeeting\t15.01.2024\t19:30\n", ""},
	{"FF not followed by FE", "\xff\xffx\t1.1.2024\t10:00\n", "\xff\xffx\t1.1.2024\t10:00\n", title_not_utf8},
	{"FE not followed by FF",
	 "\xfe"
	 "A\t1.1.2024\t10:00\n",
	 "\xfe"
	 "A\t1.1.2024\t10:00\n",
	 title_not_utf8},
	{"FF alone", "\xff", "\xff", "quintaro: line 1: fewer than three fields; line skipped\n"},
	{"a mark after the start is text", "x\xff\xfe\t1.1.2024\t10:00\n", "x\xff\xfe\t1.1.2024\t10:00\n",
	 title_not_utf8},
	{"a UTF-8 byte order mark inside the list stays",
	 "A\t1.1.2024\t10:00\n\xef\xbb\xbf\xef\xbb\xbf\t1.1.2024\t10:00\n",
	 "A\t1.1.2024\t10:00\n\xef\xbb\xbf\xef\xbb\xbf\t1.1.2024\t10:00\n", ""},
	{"empty input", "", "", ""},
	{"CR LF line ends", "A\t1.1.2024\t10:00\tx\r\nB\t2.1.2024\t11:00\r\n\r\nC\t3.1.2024\t12:00\r",
	 "A\t1.1.2024\t10:00\tx\r\nB\t2.1.2024\t11:00\r\n\r\nC\t3.1.2024\t12:00\r", ""},
	// A line feed after carriage returns: they end no line.
	{"carriage returns before a line feed",
	 "A\t1.1.2024\t10:00\tx\rB\t2.1.2024\t11:00\ty\r\nC\t3.1.2024\t12:00\rD\r",
	 "A\t1.1.2024\t10:00\tx\rB\t2.1.2024\t11:00\ty\r\nC\t3.1.2024\t12:00\rD\r",
	 "quintaro: line 1: carriage return inside field 4 written as a space (if lines end in carriage returns, "
	 "convert them first: tr '\\r' '\\n')\n"
	 "quintaro: line 2: carriage return in field 3 before the end of its line (if lines end in carriage returns, "
	 "convert them first: tr '\\r' '\\n')\n"
	 "quintaro: line 2: time read as 12:00; the rest of the field ignored\n"},
	{"a line without a line end", "A\t1.1.2024\t10:00", "A\t1.1.2024\t10:00", ""},
};

// Lines that end in carriage returns alone, as old Macintosh programs and
// Excel's "CSV (Macintosh)" write them: the scanner gets the list with
// line feeds, and a note comes before the lines' warnings.
const decoder_case carriage_return_cases[] = {
	{"lines ended by carriage returns", "A\t1.1.2024\t10:00\tx\rB\t2.1.2024\t11:00\ty\rC\t3.1.2024\t12:00\tz\r",
	 "A\t1.1.2024\t10:00\tx\nB\t2.1.2024\t11:00\ty\nC\t3.1.2024\t12:00\tz\n", carriage_returns_note},
	{"a header row and blank lines", "Title\tDate\tTime\r\rA\t1.1.2024\t10:00\r\r\rB\t2.1.2024\t11:00",
	 "Title\tDate\tTime\n\nA\t1.1.2024\t10:00\n\n\nB\t2.1.2024\t11:00",
	 carriage_returns_note + "quintaro: line 1: no date and no time: a header row; line skipped\n"},
	{"warnings name the lines", "A\t1.1.2024\t10:00\rB\t31.4.2024\t11:00\rnote\rC\t3.1.2024\t25:00\r",
	 "A\t1.1.2024\t10:00\nB\t31.4.2024\t11:00\nnote\nC\t3.1.2024\t25:00\n",
	 carriage_returns_note +
		 "quintaro: line 2: not a valid date (day.month.year or YYYY-MM-DD); used 01.01.2024 from line 1\n"
		 "quintaro: line 3: fewer than three fields; line skipped\n"
		 "quintaro: line 4: not a valid time (hour:minute); used 11:00 from line 2\n"},
	{"after a UTF-8 byte order mark", "\xef\xbb\xbf\rA\t1.1.2024\t10:00\rB\t2.1.2024\t11:00\r",
	 "\xef\xbb\xbf\nA\t1.1.2024\t10:00\nB\t2.1.2024\t11:00\n", carriage_returns_note},
	{"after a first byte that may begin a UTF-16 mark", "\xfe\t1.1.2024\t10:00\rB\t2.1.2024\t11:00\r",
	 "\xfe\t1.1.2024\t10:00\nB\t2.1.2024\t11:00\n", carriage_returns_note + title_not_utf8},
	{"a carriage return alone", "\r", "\n", carriage_returns_note},
};

std::vector<decoder_case> all_cases()
{
	std::vector<decoder_case> cases(std::begin(unchanged_cases), std::end(unchanged_cases));
	cases.insert(cases.end(), std::begin(carriage_return_cases), std::end(carriage_return_cases));
	for (const utf16_case &c : utf16_cases) {
		for (const bool little_endian : {true, false})
			cases.push_back({std::string(c.name) + (little_endian ? ", UTF-16LE" : ", UTF-16BE"),
					 utf16(c.units, little_endian) + c.tail, c.utf8, c.warnings});
	}
	return cases;
}

class decoder_table : public testing::TestWithParam<decoder_case> {};

void PrintTo(const decoder_case &c, std::ostream *os)
{
	*os << c.name;
}

// Whole, byte by byte and cut once at every offset: the calendar is the
// one the scanner makes of the UTF-8 list on its own, and the warnings
// are the same every time.
TEST_P(decoder_table, gives_the_calendar_of_the_utf8_list)
{
	const decoder_case &c = GetParam();
	const std::string expected = scan_alone(c.utf8).output;
	const conversion whole = convert(c.input);
	EXPECT_EQ(whole.output, expected) << "whole";
	EXPECT_EQ(whole.warnings, c.warnings) << "whole";
	std::vector<std::size_t> every_byte;
	for (std::size_t i = 1; i < c.input.size(); ++i)
		every_byte.push_back(i);
	const conversion by_bytes = convert(c.input, every_byte);
	EXPECT_EQ(by_bytes.output, expected) << "byte by byte";
	EXPECT_EQ(by_bytes.warnings, c.warnings) << "byte by byte";
	for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
		const conversion result = convert(c.input, std::vector<std::size_t>{cut});
		ASSERT_EQ(result.output, expected) << "cut at " << cut;
		ASSERT_EQ(result.warnings, c.warnings) << "cut at " << cut;
	}
}

INSTANTIATE_TEST_SUITE_P(inputs, decoder_table, testing::ValuesIn(all_cases()),
			 [](const testing::TestParamInfo<decoder_case> &info) {
				 std::string name = info.param.name;
				 for (char &c : name) {
					 if (!std::isalnum(static_cast<unsigned char>(c)))
						 c = '_';
				 }
				 return name;
			 });

// Runs of ASCII are copied 8 code units at a time: a character that is not
// ASCII, a surrogate and a line feed at every place in and around those 8,
// and the line numbers of the warnings after them.
TEST(decoder, ascii_runs_at_every_offset)
{
	const struct {
		std::u16string units;
		std::string utf8;
		bool unpaired;
	} breaks[] = {
		{u"\u00e9", "\xc3\xa9", false}, {u"\U0001F600", "\xf0\x9f\x98\x80", false},
		{u"\u0100", "\xc4\x80", false}, {u"\u0080", "\xc2\x80", false},
		{u"\n", "\n", false},           {std::u16string{LOW}, replacement, true},
		{u"\uFEFF", "", false},
	};
	for (const auto &b : breaks) {
		for (std::size_t before = 0; before <= 24; ++before) {
			const std::u16string title_start(before, u'x');
			const std::u16string units = u"A\t1.1.2024\t10:00\nB\t1.1.2024\t10:00\n" + title_start +
						     b.units + u"yyyyyyyyyyyyyyyyy\t1.1.2024\t10:00\t" + title_start +
						     b.units + u"\n";
			const std::string title(before, 'x');
			const std::string utf8 = "A\t1.1.2024\t10:00\nB\t1.1.2024\t10:00\n" + title + b.utf8 +
						 "yyyyyyyyyyyyyyyyy\t1.1.2024\t10:00\t" + title + b.utf8 + "\n";
			const conversion expected = convert(utf8);
			const std::string warnings = b.unpaired ? unpaired(3) + unpaired(3) : expected.warnings;
			for (const bool little_endian : {true, false}) {
				const std::string input = utf16(units, little_endian);
				for (const std::size_t cut :
				     {std::size_t{0}, std::size_t{3}, 2 * before + 37, input.size()}) {
					const conversion result =
						convert(input, std::vector<std::size_t>{std::min(cut, input.size())});
					ASSERT_EQ(result.output, expected.output)
						<< before << " before, " << (little_endian ? "UTF-16LE" : "UTF-16BE")
						<< ", cut at " << cut;
					ASSERT_EQ(result.warnings, warnings)
						<< before << " before, " << (little_endian ? "UTF-16LE" : "UTF-16BE")
						<< ", cut at " << cut;
				}
			}
		}
	}
}

// Long UTF-16 texts fill the decoder's block many times over: runs of
// ASCII, of characters of two UTF-8 bytes and of three, which the block's
// room is made for, and a mix with surrogate pairs meet its end at every
// offset.
TEST(decoder, long_texts_across_its_blocks)
{
	const struct {
		std::u16string characters;
		std::string utf8;
	} texts[] = {
		{u"abcdefghijklmnopq", "abcdefghijklmnopq"},
		{u"\u00e9\u00fc", "\xc3\xa9\xc3\xbc"},
		{u"\u2713\u20ac", "\xe2\x9c\x93\xe2\x82\xac"},
		{u"a\u00e9\u2713\U0001F600", "a\xc3\xa9\xe2\x9c\x93\xf0\x9f\x98\x80"},
		// As gnumeric writes them, U+FEFF every so often.
		{u"abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz\uFEFF",
		 "abcdefghijklmnopqrstuvwxyz abcdefghijklmnopqrstuvwxyz"},
	};
	for (const auto &text : texts) {
		for (std::size_t shift = 0; shift < 16; ++shift) {
			std::u16string units = std::u16string(shift, u'x') + u"\t1.1.2024\t10:00\t";
			std::string utf8 = std::string(shift, 'x') + "\t1.1.2024\t10:00\t";
			while (utf8.size() < 3 * DECODED_BLOCK_SIZE) {
				units += text.characters;
				utf8 += text.utf8;
			}
			units += u"\nB\t2.1.2024\t11:00\n";
			utf8 += "\nB\t2.1.2024\t11:00\n";
			const std::string expected = convert(utf8).output;
			for (const bool little_endian : {true, false}) {
				const std::string input = utf16(units, little_endian);
				for (const std::vector<std::size_t> &cuts :
				     {std::vector<std::size_t>{},
				      std::vector<std::size_t>{input.size() / 3, input.size() / 2 + 1}}) {
					const conversion result = convert(input, cuts);
					ASSERT_EQ(result.output, expected)
						<< text.utf8.substr(0, 8) << ", shift " << shift
						<< (little_endian ? ", UTF-16LE" : ", UTF-16BE") << ", " << cuts.size()
						<< " cuts";
					ASSERT_EQ(result.warnings, "");
				}
			}
		}
	}
}

// Lists of lines ended by carriage returns longer than the window, and
// lists whose first line feed comes near its end: with the window's 64 KiB
// holding a carriage return and no line feed, every carriage return ends a
// line, and a CR LF or a line feed after it one; else the list is read as
// it is.
TEST(decoder, line_ends_told_by_the_window)
{
	const auto line = [](std::size_t n) {
		return "Event " + std::to_string(n) + "\t" + std::to_string(n % 28 + 1) + ".1.2024\t10:00\tabout " +
		       std::to_string(n);
	};
	// Text up to the window's end: lines ended by carriage returns, the
	// last filled out to size bytes.
	const auto lines_to = [&line](std::size_t size) {
		std::string text;
		for (std::size_t n = 0; text.size() + 64 < size; ++n)
			text += line(n) + "\r";
		text += "x\t1.1.2024\t10:00\t";
		text.append(size - text.size(), 'd');
		return text;
	};
	std::string after_window;
	for (std::size_t n = 0; n < 600; ++n)
		after_window += line(n) + (n % 3 == 0 ? "\r" : n % 3 == 1 ? "\r\n" : "\n");
	// Its warning names its line, which counts each line end once.
	after_window += "Last\t31.4.2024\t10:00\r";
	const std::string mark = "\xef\xbb\xbf";
	const struct {
		const char *name;
		std::string input;
		bool carriage_returns;
	} lists[] = {
		{"longer than the window", lines_to(LINE_END_WINDOW) + "\r" + after_window, true},
		{"a CR LF across the window's end", lines_to(LINE_END_WINDOW - 1) + "\r\n" + after_window, true},
		{"the first line feed just past the window", lines_to(LINE_END_WINDOW) + "\n" + after_window, true},
		{"the first line feed the window's last byte", lines_to(LINE_END_WINDOW - 1) + "\n" + after_window,
		 false},
		{"a UTF-8 byte order mark, the line feed just past the window",
		 mark + lines_to(LINE_END_WINDOW) + "\n" + after_window, true},
		{"a UTF-8 byte order mark, the line feed the window's last byte",
		 mark + lines_to(LINE_END_WINDOW - 1) + "\n" + after_window, false},
		{"the first carriage return just past the window",
		 std::string(LINE_END_WINDOW, 'x') + "\r" + after_window, false},
		{"CR LF lines, the first longer than the window",
		 "x\t1.1.2024\t10:00\t" + std::string(LINE_END_WINDOW, 'd') + "\r\n" + with_line_feeds(after_window),
		 false},
	};
	for (const auto &list : lists) {
		const std::string &input = list.input;
		const conversion expected =
			list.carriage_returns ? scan_alone(with_line_feeds(input)) : scan_alone(input);
		const std::string warnings = (list.carriage_returns ? carriage_returns_note : "") + expected.warnings;
		std::vector<std::vector<std::size_t>> splits = {{}, every_byte_of(input)};
		for (const std::size_t cut : {LINE_END_WINDOW - 1, LINE_END_WINDOW, LINE_END_WINDOW + 1,
					      LINE_END_WINDOW + 3, LINE_END_WINDOW + 4})
			splits.push_back({cut});
		splits.emplace_back();
		for (std::size_t cut = 4093; cut < input.size(); cut += 4093)
			splits.back().push_back(cut);
		for (const std::vector<std::size_t> &cuts : splits) {
			const conversion result = convert(input, cuts);
			ASSERT_EQ(result.output, expected.output) << list.name << ", " << cuts.size() << " cuts";
			ASSERT_EQ(result.warnings, warnings) << list.name << ", " << cuts.size() << " cuts";
		}
	}
}

// The window in UTF-16 is of the UTF-8 made of it: its 64 KiB of ASCII are
// 128 KiB of input, and an unpaired surrogate's U+FFFD 3 of its bytes. The
// warnings of those held with the window come in line order.
TEST(decoder, utf16_line_ends_told_by_the_window)
{
	for (const std::size_t first_line_feed : {LINE_END_WINDOW - 1, LINE_END_WINDOW}) {
		// The list in UTF-16 and in UTF-8, its lines ended by carriage
		// returns, and in UTF-16 with line feeds.
		std::u16string units;
		std::string utf8;
		std::u16string line_feeds;
		for (std::size_t n = 0; utf8.size() < first_line_feed; ++n) {
			std::u16string line = u"Event\t1.1.2024\t10:00\t";
			std::string utf8_line = "Event\t1.1.2024\t10:00\t";
			if (n % 500 == 7) {
				line += LOW;
				utf8_line += replacement;
			}
			// Lines of 100 bytes, the last of what is left.
			const std::size_t size = std::min<std::size_t>(100, first_line_feed - utf8.size() - 1);
			if (size < utf8_line.size()) {
				line.clear();
				utf8_line.clear();
			}
			line.append(size - utf8_line.size(), u'd');
			utf8_line.append(size - utf8_line.size(), 'd');
			units += line + u"\r";
			utf8 += utf8_line + "\r";
			line_feeds += line + u"\n";
		}
		units += u"\nB\t2.1.2024\t11:00\rC"s + HIGH + u"\t3.1.2024\t12:00\r\n";
		utf8 += "\nB\t2.1.2024\t11:00\rC" + replacement + "\t3.1.2024\t12:00\r\n";
		line_feeds += u"B\t2.1.2024\t11:00\nC"s + HIGH + u"\t3.1.2024\t12:00\n";
		const bool told = first_line_feed == LINE_END_WINDOW;
		const std::string expected = scan_alone(told ? with_line_feeds(utf8) : utf8).output;
		for (const bool little_endian : {true, false}) {
			const std::string input = utf16(units, little_endian);
			const std::string warnings =
				told ? carriage_returns_note + convert(utf16(line_feeds, little_endian)).warnings
				     : convert(input).warnings;
			ASSERT_NE(warnings.find("unpaired"), std::string::npos);
			ASSERT_EQ(warnings.find(carriage_returns_note), told ? 0 : std::string::npos);
			for (const std::vector<std::size_t> &cuts :
			     {std::vector<std::size_t>{}, std::vector<std::size_t>{input.size() / 2 + 1},
			      std::vector<std::size_t>{1001, 2 * LINE_END_WINDOW + 1, 2 * LINE_END_WINDOW + 3}}) {
				const conversion result = convert(input, cuts);
				ASSERT_EQ(result.output, expected)
					<< first_line_feed << (little_endian ? ", UTF-16LE" : ", UTF-16BE");
				ASSERT_EQ(result.warnings, warnings)
					<< first_line_feed << (little_endian ? ", UTF-16LE" : ", UTF-16BE");
			}
		}
	}
}

// A run fed piece by piece, to see what the scanner has read between the
// pieces.
struct stream {
	calendar_output out;
	record_scanner scanner;
	input_decoder decoder;
	diagnostics diag;
	std::string output;
	std::string warnings;
};

std::unique_ptr<stream> start_stream()
{
	auto s = std::make_unique<stream>();
	calendar_output_init(&s->out, {append_to_string, &s->output}, TEST_STAMP);
	diagnostics_init(&s->diag, {append_to_string, &s->warnings});
	scanner_start(&s->scanner, &s->out, &s->diag);
	decoder_start(&s->decoder, &s->diag);
	return s;
}

void feed(stream *s, std::string_view bytes)
{
	std::string piece(bytes);
	piece.append(INPUT_PADDING, '\t');
	decoder_feed(&s->decoder, &s->scanner, piece.data(), bytes.size());
}

// Lines that end in line feeds go on as they come; lines that end in
// carriage returns alone wait for the window's end, or the input's.
TEST(decoder, holds_lines_no_longer_than_the_window)
{
	const std::string event = "A\t1.1.2024\t10:00";
	{
		const auto s = start_stream();
		feed(s.get(), event + "\r");
		feed(s.get(), "\n");
		EXPECT_EQ(s->scanner.line_number, 2U) << "CR LF";
		feed(s.get(), event);
		feed(s.get(), "\r");
		EXPECT_EQ(s->scanner.line_number, 2U);
		feed(s.get(), "\n");
		EXPECT_EQ(s->scanner.line_number, 3U);
	}
	{
		const auto s = start_stream();
		std::size_t fed = 0;
		std::size_t lines = 0;
		while (fed + event.size() + 1 < LINE_END_WINDOW) {
			feed(s.get(), event + "\r");
			fed += event.size() + 1;
			++lines;
		}
		feed(s.get(), std::string(LINE_END_WINDOW - 1 - fed, 'x'));
		EXPECT_EQ(s->scanner.line_number, 1U) << "held";
		EXPECT_EQ(s->warnings, "");
		feed(s.get(), "x");
		EXPECT_EQ(s->scanner.line_number, lines + 1) << "at the window's end";
		EXPECT_EQ(s->warnings, carriage_returns_note);
	}
	{
		const auto s = start_stream();
		feed(s.get(), event + "\r" + event + "\r");
		EXPECT_EQ(s->scanner.line_number, 1U) << "held";
		decoder_finish(&s->decoder, &s->scanner);
		EXPECT_EQ(s->scanner.line_number, 3U) << "at the input's end";
	}
}

} // namespace
