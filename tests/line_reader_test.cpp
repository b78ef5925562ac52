// The reader of a simple line, 64 bytes at a time (read_simple_record),
// against a byte-at-a-time account of what a simple line is, and, where it
// takes a line, against the field-at-a-time reader (read_record_by_fields):
// on generated lines whose bytes fall on both sides of its blocks' edges,
// and on a table of lines that are simple and lines that are not.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "line_reader.h"

// Without SSE2 the reader takes no line as simple, and every line is read a
// field at a time.
#if defined(__SSE2__)

namespace {

using namespace std::literals;

constexpr std::size_t BLOCK = 64;

// A stretch of input as the scanner hands it to the reader: bytes before
// the line, the line and what follows it up to stop, the stop byte at stop,
// and exactly INPUT_PADDING bytes from stop on (the rest of the text, then
// bytes that would change any line they were read into).
class placed_input {
      public:
	placed_input(std::string_view before, std::string_view text, std::size_t stop)
	    : bytes(before.size() + stop + INPUT_PADDING), offset(before.size()), stop_offset(stop)
	{
		const std::string_view tail = "\"\n\r,;\t\0\""sv;
		for (std::size_t i = 0; i < bytes.size(); ++i)
			bytes[i] = tail[i % tail.size()];
		std::copy(before.begin(), before.end(), bytes.data());
		std::copy_n(text.begin(), std::min(text.size(), stop + INPUT_PADDING), bytes.data() + offset);
		bytes[offset + stop] = STOP_BYTE;
	}
	const char *start() const
	{
		return bytes.data() + offset;
	}
	const char *stop() const
	{
		return start() + stop_offset;
	}

      private:
	std::vector<char> bytes;
	std::size_t offset;
	std::size_t stop_offset;
};

// Whether the line from start on is simple, read a byte at a time: at most
// N fields, each of them quoted (a quote, text without a quote, a quote
// followed by the separator or the line end) or without a quote; no zero
// byte; no carriage return but one just before the line feed, and none in
// quotes; its line feed before stop, and within SIMPLE_RECORD_LIMIT bytes.
template <char SEPARATOR, std::size_t N> bool is_simple_line(const char *start, const char *stop)
{
	std::size_t fields = 1;
	bool field_start = true;
	bool in_quotes = false;
	bool after_closing_quote = false;
	for (const char *p = start; p < stop && static_cast<std::size_t>(p - start) < SIMPLE_RECORD_LIMIT; ++p) {
		const char c = *p;
		const bool line_end_return = c == '\r' && p + 1 < stop && p[1] == '\n';
		if (c == '\0' || (c == '\r' && !line_end_return))
			return false;
		if (in_quotes) {
			if (c == '\n' || c == '\r')
				return false;
			if (c == QUOTE) {
				in_quotes = false;
				after_closing_quote = true;
			}
			continue;
		}
		if (after_closing_quote && c != SEPARATOR && c != '\n' && c != '\r')
			return false;
		after_closing_quote = false;
		if (c == '\n')
			return fields <= N;
		if (c == SEPARATOR) {
			++fields;
			field_start = true;
			continue;
		}
		if (c == QUOTE) {
			if (!field_start)
				return false;
			in_quotes = true;
		}
		field_start = false;
	}
	return false;
}

// A line's bytes for a message: a control byte or one above ASCII as an
// escape.
std::string shown(std::string_view bytes)
{
	static constexpr char hex[] = "0123456789abcdef";
	std::string text;
	for (const char c : bytes) {
		const auto b = static_cast<unsigned char>(c);
		if (c == '\n')
			text += "\\n";
		else if (c == '\r')
			text += "\\r";
		else if (c == '\t')
			text += "\\t";
		else if (b < 0x20 || b >= 0x7f)
			text += "\\x"s + hex[b >> 4] + hex[b & 15];
		else
			text += c;
	}
	return text;
}

template <std::size_t N> struct reading {
	bool simple;
	fields_up_to<N> f;
	quotes_up_to<N> q;
};

// The simple reader's account of the line, into fields that hold what it
// must not leave there (a field read before: no zero, and a line not
// simple, cut in a quote), so that one it does not set shows.
template <char SEPARATOR, std::size_t N> reading<N> read_simple(const placed_input &input)
{
	reading<N> r{};
	std::memset(&r.f, 0x5a, sizeof r.f);
	std::memset(&r.q, 0x5a, sizeof r.q);
	r.q.simple = false;
	r.q.cut_in_quote = true;
	r.simple = read_simple_record<SEPARATOR>(input.start(), input.stop(), &r.f, &r.q);
	return r;
}

// Where the field-at-a-time reader's account of a line differs from the
// simple reader's r, or finds the line not simple: "" if nowhere.
template <char SEPARATOR, std::size_t N> std::string differences(const placed_input &input, const reading<N> &r)
{
	const char *start = input.start();
	const auto at = [start](const char *p) { return p == nullptr ? -1 : p - start; };
	std::ostringstream out;
	if (!r.q.simple || r.f.odd != 0 || r.f.quoted != 0 || r.q.escaped != 0 || r.q.unclosed != 0 ||
	    r.q.text_after != 0 || r.q.cut_in_quote)
		out << "the simple reader's line is not marked simple and plain; ";
	for (const bool input_ends : {false, true}) {
		fields_up_to<N> f{};
		quotes_up_to<N> q{};
		const line_kind kind = read_record_by_fields<SEPARATOR>(start, input.stop(), input_ends, &f, &q);
		const char *way = input_ends ? "(the input ending at stop) " : "";
		if (kind != line_kind::other) {
			out << way << "by fields the line is cut; ";
			continue;
		}
		if (q.escaped != 0 || q.text_after != 0 || q.unclosed != 0)
			out << way << "by fields the line has a \"\", text after a quote or an unclosed quote; ";
		if (f.start != r.f.start || f.end != r.f.end || f.fields != r.f.fields) {
			out << way << "line end " << at(r.f.end) << " against " << at(f.end) << ", fields "
			    << r.f.fields << " against " << f.fields << "; ";
			continue;
		}
		for (std::size_t i = 0; i < std::min(f.fields, N); ++i) {
			if (f.separator[i] != r.f.separator[i])
				out << way << "field " << i + 1 << " ends at " << at(r.f.separator[i]) << " against "
				    << at(f.separator[i]) << "; ";
			else if (closing_quote(f, q, i) != closing_quote(r.f, r.q, i))
				out << way << "field " << i + 1 << " closes at " << at(closing_quote(r.f, r.q, i))
				    << " against " << at(closing_quote(f, q, i)) << "; ";
		}
	}
	return out.str();
}

// What the generated lines taken as simple held at the edges of their
// blocks: each a way through the reader's carries from one block to the
// next.
struct edge_counts {
	std::size_t closing_quote_last = 0;   // a closing quote as a block's last byte
	std::size_t quote_across = 0;         // a quoted field across an edge
	std::size_t quoted_field_first = 0;   // a quoted field starting a block
	std::size_t return_last = 0;          // the line end's CR as a block's last byte
	std::size_t line_feed_last = 0;       // the line feed as a block's last byte
	std::size_t line_feed_first = 0;      // the line feed as a block's first byte
	std::size_t stop_after_line_feed = 0; // stop just after the line feed
};

template <std::size_t N> void count_edges(const char *start, const char *stop, const reading<N> &r, edge_counts *c)
{
	const auto at = [start](const char *p) { return static_cast<std::size_t>(p - start); };
	const std::size_t end = at(r.f.end);
	c->line_feed_last += end % BLOCK == BLOCK - 1 ? 1U : 0U;
	c->line_feed_first += end > 0 && end % BLOCK == 0 ? 1U : 0U;
	c->return_last += end % BLOCK == 0 && end > 0 && r.f.end[-1] == '\r' ? 1U : 0U;
	c->stop_after_line_feed += stop == r.f.end + 1 ? 1U : 0U;
	for (std::size_t i = 0; i < std::min(r.f.fields, N); ++i) {
		const char *close = closing_quote(r.f, r.q, i);
		if (close == nullptr)
			continue;
		const std::size_t open = i == 0 ? 0 : at(r.f.separator[i - 1]) + 1;
		c->closing_quote_last += at(close) % BLOCK == BLOCK - 1 ? 1U : 0U;
		c->quote_across += open / BLOCK != at(close) / BLOCK ? 1U : 0U;
		c->quoted_field_first += open > 0 && open % BLOCK == 0 ? 1U : 0U;
	}
}

// Lines shaped as a list's: fields of letters, blanks, a tab and a two-byte
// character, some of them quoted (with the separators in them), ended by a
// line feed or CR LF; in half of them bytes changed to or put in from those
// the reader looks at, and some lines made of such bytes alone.
class line_maker {
      public:
	explicit line_maker(unsigned seed) : random(seed)
	{
	}

	template <char SEPARATOR> std::string line()
	{
		std::string unquoted(TEXT_BYTES);
		unquoted.erase(unquoted.find(SEPARATOR), 1);
		if (below(10) == 0)
			return noise<SEPARATOR>(1 + below(300));
		std::string line;
		const std::size_t fields = below(4) == 0 ? 1 + below(12) : 1 + below(5);
		for (std::size_t i = 0; i < fields && line.size() < 280; ++i) {
			if (i > 0)
				line += SEPARATOR;
			const std::size_t size = below(4) == 0 ? below(120) : below(40);
			if (below(3) == 0)
				line += QUOTE + text(size, TEXT_BYTES) + QUOTE;
			else
				line += text(size, unquoted);
		}
		line += below(3) == 0 ? "\r\n" : "\n";
		if (below(2) == 0) {
			for (std::size_t changes = 1 + below(3); changes > 0; --changes) {
				const std::size_t at = below(line.size());
				if (below(2) == 0)
					line[at] = odd_byte<SEPARATOR>();
				else
					line.insert(at, 1, odd_byte<SEPARATOR>());
			}
		}
		return line;
	}

	std::size_t below(std::size_t n)
	{
		return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
	}

      private:
	// A quoted field's bytes; an unquoted one's are those but the separator.
	static constexpr std::string_view TEXT_BYTES = "abc xyz\t\xc3\xa9,;";

	std::string text(std::size_t size, std::string_view alphabet)
	{
		std::string t;
		while (t.size() < size) {
			const char c = alphabet[below(alphabet.size())];
			if (c == '\xc3')
				t += "\xc3\xa9";
			else if (c != '\xa9')
				t += c;
		}
		return t;
	}

	// The bytes the reader looks at, the separator and the quote the most.
	template <char SEPARATOR> char odd_byte()
	{
		const char bytes[] = {SEPARATOR, SEPARATOR, SEPARATOR, QUOTE, QUOTE, QUOTE, QUOTE, '\r',
				      '\r',      '\n',      '\n',      '\0',  'a',   '\t',  '\xc3'};
		return bytes[below(sizeof bytes)];
	}

	template <char SEPARATOR> std::string noise(std::size_t size)
	{
		std::string t;
		for (std::size_t i = 0; i < size; ++i)
			t += below(3) == 0 ? odd_byte<SEPARATOR>() : 'a';
		return t + "\n";
	}

	std::mt19937 random;
};

// A generated line, with a generated line after it, read with stop past
// both, just after the first line's line feed and on it: where the simple
// reader takes the line it must be simple and read as by fields, and where
// it is simple the reader must take it.
template <char SEPARATOR, std::size_t N> void agree_on_generated_lines(unsigned seed, std::size_t lines)
{
	line_maker maker(seed);
	std::size_t taken = 0;
	edge_counts edges;
	for (std::size_t round = 0; round < lines; ++round) {
		const std::string line = maker.line<SEPARATOR>();
		const std::string text = line + maker.line<SEPARATOR>();
		const std::string before(maker.below(BLOCK), 'p');
		std::vector<std::size_t> stops{text.size()};
		if (const auto line_feed = line.find('\n'); line_feed != std::string::npos) {
			stops.push_back(line_feed + 1);
			stops.push_back(line_feed);
		}
		for (const std::size_t stop : stops) {
			const placed_input input(before, text, stop);
			const reading<N> r = read_simple<SEPARATOR, N>(input);
			const bool simple = is_simple_line<SEPARATOR, N>(input.start(), input.stop());
			const std::string context = "line \"" + shown(text.substr(0, stop)) + "\", stop " +
						    std::to_string(stop) + ", separator '" +
						    shown(std::string(1, SEPARATOR)) + "', N " + std::to_string(N);
			if (!r.simple) {
				EXPECT_FALSE(simple) << "a simple line not taken: " << context;
				continue;
			}
			EXPECT_TRUE(simple) << "taken, but not simple: " << context;
			const std::string d = differences<SEPARATOR>(input, r);
			EXPECT_EQ(d, "") << context;
			if (!simple || !d.empty())
				return;
			++taken;
			count_edges(input.start(), input.stop(), r, &edges);
		}
	}
	// A good share of the lines was taken, and those went through every
	// carry from one block to the next.
	EXPECT_GT(taken, lines / 3) << "of " << lines << " lines";
	for (const std::size_t count :
	     {edges.closing_quote_last, edges.quote_across, edges.quoted_field_first, edges.return_last,
	      edges.line_feed_last, edges.line_feed_first, edges.stop_after_line_feed})
		EXPECT_GE(count, 20U);
}

TEST(simple_record, agrees_with_the_field_reader_on_comma_lines)
{
	agree_on_generated_lines<',', 4>(1, 20000);
	agree_on_generated_lines<',', 32>(2, 20000);
}

TEST(simple_record, agrees_with_the_field_reader_on_semicolon_lines)
{
	agree_on_generated_lines<';', 4>(3, 20000);
	agree_on_generated_lines<';', 32>(4, 20000);
}

TEST(simple_record, agrees_with_the_field_reader_on_tab_lines)
{
	agree_on_generated_lines<'\t', 4>(5, 20000);
	agree_on_generated_lines<'\t', 32>(6, 20000);
}

struct simple_case {
	const char *name;
	std::string text;
	bool simple;
	char separator = ',';
	std::size_t n = 4;
	// Where stop is; npos: at the text's end.
	std::size_t stop = std::string::npos;
};

void PrintTo(const simple_case &c, std::ostream *os)
{
	*os << c.name;
}

std::string letters(std::size_t n)
{
	return std::string(n, 'a');
}

std::string fields(std::size_t n)
{
	std::string line = "a";
	for (std::size_t i = 1; i < n; ++i)
		line += ",a";
	return line + "\n";
}

// Offsets in the names count from the line's start, where its first block
// begins.
std::vector<simple_case> simple_cases()
{
	return {
		{"quote_all_line", "\"a\",\"b c\",\"1\",\"d\"\n", true},
		{"quoted_and_unquoted_fields", "a,\"b c\",d,\"e\"\n", true},
		{"empty_quoted_field", "a,\"\",b\n", true},
		{"crlf_after_closing_quote", "a,\"b\"\r\n", true},
		{"crlf_after_unquoted_field", "a,b\r\n", true},
		{"empty_line", "\n", true},
		{"crlf_empty_line", "\r\n", true},
		{"line_feed_as_64th_byte", letters(30) + ",\"" + letters(30) + "\"\n", true},
		{"line_feed_as_65th_byte", letters(31) + ",\"" + letters(30) + "\"\n", true},
		{"crlf_as_64th_and_65th_bytes", letters(20) + "," + letters(42) + "\r\n", true},
		{"crlf_as_63rd_and_64th_bytes", letters(20) + ",\"" + letters(39) + "\"\r\n", true},
		{"closing_quote_at_63_separator_at_64", "\"" + letters(62) + "\",b\n", true},
		{"closing_quote_at_63_line_feed_at_64", "\"" + letters(62) + "\"\n", true},
		{"closing_quote_at_63_crlf_at_64", "\"" + letters(62) + "\"\r\n", true},
		{"closing_quote_at_62_crlf_split_at_64", "\"" + letters(61) + "\"\r\n", true},
		{"opening_quote_at_63", letters(62) + ",\"bc\",d\n", true},
		{"quoted_field_starting_at_64", letters(63) + ",\"b\"\n", true},
		{"quoted_separators_across_two_block_edges", "a,\"" + std::string(150, ',') + "\",b\n", true},
		{"quoted_comma", "\"a,b\",c\n", true},
		{"quoted_semicolon", "\"a;b\";c\n", true, ';'},
		{"quoted_tab", "\"a\tb\"\tc\n", true, '\t'},
		{"tab_in_comma_list", "a\tb,c\n", true},
		{"two_byte_character", "\xc3\xa9,\"\xc3\xa9\"\n", true},
		{"n_fields", fields(4), true},
		{"n_fields_of_32", fields(32), true, ',', 32},
		{"next_line_not_simple", "a,b\n\"\0\r\"x\n"s, true},
		{"next_line_cut", "a,b\n\"cd", true},
		{"line_of_the_limit", letters(SIMPLE_RECORD_LIMIT - 1) + "\n", true},

		{"doubled_quote_in_quotes", "\"a\"\"b\",c\n", false},
		{"quote_in_unquoted_field", "ab\"c\",d\n", false},
		{"quote_after_blank", "a, \"b\"\n", false},
		{"text_after_closing_quote", "\"a\"b,c\n", false},
		{"closing_quote_at_63_text_at_64", "\"" + letters(62) + "\"b,c\n", false},
		{"closing_quote_then_lone_carriage_return", "\"a\"\rb\n", false},
		{"zero_byte", "a,b\0c\n"s, false},
		{"zero_byte_in_quotes", "\"a\0\",b\n"s, false},
		{"zero_byte_at_64", letters(64) + "\0\n"s, false},
		{"lone_carriage_return", "a\rb,c\n", false},
		{"carriage_return_before_separator", "a\r,b\n", false},
		{"carriage_return_in_quotes", "\"a\rb\"\n", false},
		{"lone_carriage_return_at_63", letters(63) + "\rb\n", false},
		{"line_feed_in_quotes", "\"a\nb\",c\n", false},
		{"crlf_in_quotes", "\"a\r\nb\"\n", false},
		{"line_feed_in_quotes_at_64", "\"" + letters(63) + "\nb\",c\n", false},
		{"quote_unclosed_before_line_feed", "a,\"b\n", false},
		{"no_line_feed_before_stop", "a,b,c", false},
		{"line_feed_at_stop", "a,b\n", false, ',', 4, 3},
		{"line_feed_at_stop_past_two_blocks", letters(130) + "\n", false, ',', 4, 130},
		{"more_than_n_fields", fields(5), false},
		{"more_than_32_fields", fields(33), false, ',', 32},
		{"longer_than_the_limit", letters(SIMPLE_RECORD_LIMIT) + "\n", false},
	};
}

class simple_table : public testing::TestWithParam<simple_case> {};

template <char SEPARATOR, std::size_t N> void check_case(const simple_case &c)
{
	const std::size_t stop = c.stop == std::string::npos ? c.text.size() : c.stop;
	// The line's place in memory does not matter.
	for (const std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{17}, BLOCK - 1}) {
		const placed_input input(std::string(before, 'p'), c.text, stop);
		ASSERT_EQ((is_simple_line<SEPARATOR, N>(input.start(), input.stop())), c.simple)
			<< "the byte-at-a-time account";
		const reading<N> r = read_simple<SEPARATOR, N>(input);
		ASSERT_EQ(r.simple, c.simple) << before << " bytes before the line";
		if (r.simple) {
			EXPECT_EQ((differences<SEPARATOR, N>(input, r)), "") << before << " bytes before the line";
		}
	}
}

template <char SEPARATOR> void check_case_of_n(const simple_case &c)
{
	if (c.n == 4)
		check_case<SEPARATOR, 4>(c);
	else
		check_case<SEPARATOR, 32>(c);
}

TEST_P(simple_table, taken_as_simple_or_not)
{
	const simple_case &c = GetParam();
	ASSERT_TRUE(c.n == 4 || c.n == 32);
	if (c.separator == ',')
		check_case_of_n<','>(c);
	else if (c.separator == ';')
		check_case_of_n<';'>(c);
	else
		check_case_of_n<'\t'>(c);
}

INSTANTIATE_TEST_SUITE_P(lines, simple_table, testing::ValuesIn(simple_cases()),
			 [](const testing::TestParamInfo<simple_case> &named) {
				 return std::string(named.param.name);
			 });

} // namespace

#endif
