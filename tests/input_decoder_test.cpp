// The input decoder in front of the scanner, in-process: a UTF-16 list
// gives the calendar its UTF-8 form gives, however it is cut into pieces;
// any other input reaches the scanner as it is.

#include <gtest/gtest.h>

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
	// The same list in UTF-8, which the scanner gets on its own.
	std::string utf8;
	// The warnings, the decoder's among the scanner's.
	std::string warnings;
};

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
	// U+FEFF after the mark is the list's start, as for a UTF-8 list.
	{"a second byte order mark", u"\uFEFFA\t1.1.2024\t10:00\n\uFEFFB\t1.1.2024\t10:00\n", "",
	 "\xef\xbb\xbf"
	 "A\t1.1.2024\t10:00\n\xef\xbb\xbf"
	 "B\t1.1.2024\t10:00\n",
	 ""},
};

// Input without a UTF-16 byte order mark: the scanner gets it as it is.
const decoder_case unchanged_cases[] = {
	{"no byte order mark", "Meeting\t15.01.2024\t19:30\tRoom 4\n", "Meeting\t15.01.2024\t19:30\tRoom 4\n", ""},
	{"a UTF-8 byte order mark", "\xef\xbb\xbfMeeting\t15.01.2024\t19:30\n",
	 "\xef\xbb\xbfMeeting\t15.01.2024\t19:30\n", ""},
	{"FF not followed by FE", "\xff\xffx\t1.1.2024\t10:00\n", "\xff\xffx\t1.1.2024\t10:00\n",
	 "quintaro: line 1: field 1 is not valid UTF-8 (a Latin-1 list? convert it with iconv -f latin1 -t utf-8)\n"},
	{"FE not followed by FF",
	 "\xfe"
	 "A\t1.1.2024\t10:00\n",
	 "\xfe"
	 "A\t1.1.2024\t10:00\n",
	 "quintaro: line 1: field 1 is not valid UTF-8 (a Latin-1 list? convert it with iconv -f latin1 -t utf-8)\n"},
	{"FF alone", "\xff", "\xff", "quintaro: line 1: fewer than three fields; line skipped\n"},
	{"a mark after the start is text", "x\xff\xfe\t1.1.2024\t10:00\n", "x\xff\xfe\t1.1.2024\t10:00\n",
	 "quintaro: line 1: field 1 is not valid UTF-8 (a Latin-1 list? convert it with iconv -f latin1 -t utf-8)\n"},
	{"empty input", "", "", ""},
};

std::vector<decoder_case> all_cases()
{
	std::vector<decoder_case> cases(std::begin(unchanged_cases), std::end(unchanged_cases));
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
// one the UTF-8 list gives, and the warnings are the same every time.
TEST_P(decoder_table, gives_the_calendar_of_the_utf8_list)
{
	const decoder_case &c = GetParam();
	const std::string expected = convert(c.utf8).output;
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

} // namespace
