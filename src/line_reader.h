// The one reader of a line: where its fields end, and the rules that make
// their texts, whichever way the line's bytes reached it (where they stood
// in the input's piece, or in the carry buffer).
//
// A field ends at the list's separator (a tab, or a comma or a semicolon)
// or at the line feed. Its text is its bytes up to its first zero byte, and
// at most FIELD_BUFFER_SIZE of them. A carriage return just before the line
// feed is the line end's; any other is the text's. Other control bytes are
// the writer's to handle.
//
// A field that starts with a double quote is quoted: it ends at a quote
// followed by the separator or the line end, "" in it is one quote, and a
// separator or a line break in it is text (read_record, which reads a line
// that has one; the usual line has none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "event_line.h"
#include "event_lines.h"
#include "find_separator.h"
#include "text_property.h"

// The most bytes of one field's text that are kept (1 MiB); the rest of a
// longer field is cut off.
constexpr std::size_t FIELD_BUFFER_SIZE = std::size_t{1024} * 1024;

// What of a field the reader's rules look at: its text, and the two bytes
// after its first zero byte, which tell UTF-16 text apart.
constexpr std::size_t KEPT_FIELD_SIZE = FIELD_BUFFER_SIZE + 2;

// Bytes past the end of every stretch of input handed to the reader that it
// may read and write: a stop byte goes at the end, so that the search for
// the line's separators needs no test of the end, and the search's 64-byte
// windows and the texts' read-ahead reach into the rest.
constexpr std::size_t INPUT_PADDING = SEPARATOR_WINDOW + TEXT_READ_AHEAD;

// The stop byte: a candidate that is no separator, so the search for a
// line's separators stops there.
constexpr char STOP_BYTE = '\r';
static_assert(is_candidate(STOP_BYTE) && !is_list_separator(STOP_BYTE) && STOP_BYTE != '\n');
static_assert(INPUT_PADDING >= SEPARATOR_WINDOW && INPUT_PADDING >= TEXT_READ_AHEAD);
static_assert(TEXT_READ_AHEAD >= LINE_TIMES_READ);
static_assert(LINE_ROOM_LIMIT <= FIELD_BUFFER_SIZE);

// What the reader's rules found in a field, for the line's warnings: bits of
// the same word as the writer's TEXT_ and READ_ bits. A field cut at
// FIELD_BUFFER_SIZE; a zero byte that ends a field's text, and one between
// bytes of text as in UTF-16; a carriage return with more of its line after
// it.
constexpr unsigned FIELD_LONG = 16;
constexpr unsigned FIELD_ZERO = 32;
constexpr unsigned FIELD_ZERO_ALTERNATING = 64;
constexpr unsigned FIELD_CARRIAGE_RETURN = 128;
// A quoted field with text after its closing quote, and one whose quote
// does not close: read as written.
constexpr unsigned FIELD_TEXT_AFTER_QUOTE = 256;
constexpr unsigned FIELD_UNCLOSED_QUOTE = 512;
constexpr unsigned READER_FINDINGS = FIELD_LONG | FIELD_ZERO | FIELD_ZERO_ALTERNATING | FIELD_CARRIAGE_RETURN |
				     FIELD_TEXT_AFTER_QUOTE | FIELD_UNCLOSED_QUOTE;
static_assert((READER_FINDINGS & (TEXT_FINDINGS | READ_FINDINGS | READ_ALL_DAY)) == 0);

// Where a line's fields end, as the reader finds them, as many of them as N.
template <std::size_t N> struct fields_up_to {
	const char *start;
	// The separators of fields 1 to N, as far as the line has them.
	const char *separator[N];
	// The line feed, or the stop byte where the line is cut.
	const char *end;
	// The fields of the line, the last one included.
	std::size_t fields;
	// Bit n - 1 for field n (up to EVENT_FIELDS) that holds a zero byte or
	// a carriage return of its own: its text needs the rules' closer look.
	unsigned odd;
	// Bit n - 1 for field n (up to EVENT_FIELDS) that starts with a double
	// quote, and bit EVENT_FIELDS for any later one.
	unsigned quoted;
};

// The fields of the event's line.
using line_fields = fields_up_to<EVENT_FIELDS>;

constexpr char QUOTE = '"';
constexpr unsigned LATER_FIELD_QUOTED = 1U << EVENT_FIELDS;

inline unsigned odd_field_bit(std::size_t field_index)
{
	return field_index < EVENT_FIELDS ? 1U << field_index : 0U;
}

// What the reader found a line to be: cut by the stop byte; the usual line,
// of three or four fields, none of them odd, ended by a line feed or by CR
// LF; such a line but for a field that starts with a quote or a blank date
// (usual_line_needs_look), whose separators are all kept; or any other
// whole line (the last two the kinds that are not the usual line's, in this
// order).
enum class line_kind { cut, of_three, of_four, of_three_crlf, of_four_crlf, looked, other };

inline line_kind whole_line_kind(std::size_t fields, unsigned odd, unsigned quoted)
{
	if ((odd | quoted) != 0)
		return line_kind::other;
	if (fields == FIELD_DESCRIPTION)
		return line_kind::of_four;
	return fields == FIELD_TIME ? line_kind::of_three : line_kind::other;
}

// The bits of the fields of f, whose first n separators are found, that
// start with a quote (line_fields::quoted).
inline unsigned quoted_fields(const line_fields &f, std::size_t n)
{
	unsigned quoted = *f.start == QUOTE ? 1U : 0U;
	for (std::size_t i = 0; i < n && i < EVENT_FIELDS; ++i) {
		if (f.separator[i][1] == QUOTE)
			quoted |= i + 1 < EVENT_FIELDS ? 1U << (i + 1) : LATER_FIELD_QUOTED;
	}
	return quoted;
}

// True if a line read as the usual line of N + 1 fields, separated by
// SEPARATOR, needs another look: a field of it starts with a quote, or its
// date is empty or starts with a blank (a row of blank cells is no event).
// The usual date starts with a digit; one byte up to the quote is one of
// these or an exclamation mark, which starts no date either. One test of
// each byte, each a branch that is not taken.
template <char SEPARATOR, std::size_t N> inline bool usual_line_needs_look(const line_fields &f)
{
	static_assert(N == 2 || N == 3);
	const auto date = static_cast<unsigned char>(f.separator[0][1]);
	if (*f.start == QUOTE || date <= static_cast<unsigned char>(QUOTE) || f.separator[1][1] == QUOTE)
		return true;
	if constexpr (N == 3) {
		if (f.separator[2][1] == QUOTE)
			return true;
	}
	if constexpr (SEPARATOR > QUOTE)
		return date == static_cast<unsigned char>(SEPARATOR);
	return false;
}

// The usual line's end at the candidate c, the separator of its field
// n + 1: a line feed, or a CR LF, whose line feed is taken from the cursor
// (the stop byte is no carriage return of one, whatever follows it). Kept
// in *f with the kind it gives, LF_KIND or CRLF_KIND; line_kind::other if c
// ends no line.
template <char SEPARATOR, line_kind LF_KIND, line_kind CRLF_KIND>
inline __attribute__((always_inline)) line_kind end_usual_line(line_cursor *cursor, const char *c, const char *stop,
							       std::size_t n, line_fields *f)
{
	f->fields = n + 1;
	if (*c == '\n') [[likely]] {
		f->separator[n] = c;
		f->end = c;
		return LF_KIND;
	}
	if (*c != '\r' || c == stop || c[1] != '\n')
		return line_kind::other;
	const char *line_feed = take_candidate<SEPARATOR>(cursor);
	f->separator[n] = line_feed;
	f->end = line_feed;
	return CRLF_KIND;
}

// The kind of a line read as the usual one of N + 1 fields: kind, or
// line_kind::looked if it needs another look (usual_line_needs_look), which
// its caller gives it out of the way of the usual line.
template <char SEPARATOR, std::size_t N>
inline __attribute__((always_inline)) line_kind looked_usual_line(line_kind kind, const line_fields *f)
{
	if (usual_line_needs_look<SEPARATOR, N>(*f)) [[unlikely]]
		return line_kind::looked;
	return kind;
}

// Reads the separators of the line from start on, with the cursor at its
// start (or anywhere before its first candidate), up to its line feed or
// the stop byte at stop. The usual line's tabs and line end (a CR LF one
// too) are taken in order first. Past them, EVERY_FIELD says whether the separators of the
// rest are kept in *f too: the usual line's caller needs only the kind of
// any other line, and reads it again (so that its fields stay in
// registers); take_other_line and the carry buffer need them all.
template <bool EVERY_FIELD, char SEPARATOR>
inline __attribute__((always_inline)) line_kind read_fields(line_cursor *cursor, const char *start, const char *stop,
							    line_fields *f)
{
	f->start = start;
	f->odd = 0;
	f->quoted = 0;
	std::size_t n = 0;
	const char *c = take_candidate<SEPARATOR>(cursor);
	if (*c == SEPARATOR) [[likely]] {
		f->separator[0] = c;
		n = 1;
		c = take_candidate<SEPARATOR>(cursor);
		if (*c == SEPARATOR) [[likely]] {
			f->separator[1] = c;
			n = 2;
			c = take_candidate<SEPARATOR>(cursor);
			if (*c == SEPARATOR) [[likely]] {
				f->separator[2] = c;
				n = 3;
				c = take_candidate<SEPARATOR>(cursor);
				const line_kind kind =
					end_usual_line<SEPARATOR, line_kind::of_four, line_kind::of_four_crlf>(
						cursor, c, stop, n, f);
				if (kind != line_kind::other) [[likely]]
					return looked_usual_line<SEPARATOR, 3>(kind, f);
			} else {
				const line_kind kind =
					end_usual_line<SEPARATOR, line_kind::of_three, line_kind::of_three_crlf>(
						cursor, c, stop, n, f);
				if (kind != line_kind::other)
					return looked_usual_line<SEPARATOR, 2>(kind, f);
			}
		}
	}
	// The rest: the loop keeps its separators only if EVERY_FIELD.
	unsigned odd = 0;
	unsigned quoted = quoted_fields(*f, n);
	for (;; c = take_candidate<SEPARATOR>(cursor)) {
		if (*c == SEPARATOR) {
			if constexpr (EVERY_FIELD) {
				if (n < EVENT_FIELDS)
					f->separator[n] = c;
			}
			++n;
			if (c[1] == QUOTE)
				quoted |= n < EVENT_FIELDS ? 1U << n : LATER_FIELD_QUOTED;
			continue;
		}
		if (*c == '\n' || c == stop) {
			if constexpr (EVERY_FIELD) {
				if (n < EVENT_FIELDS)
					f->separator[n] = c;
			}
			f->end = c;
			f->fields = n + 1;
			f->odd = odd;
			f->quoted = quoted;
			if (*c != '\n')
				return line_kind::cut;
			return EVERY_FIELD ? whole_line_kind(n + 1, odd, quoted) : line_kind::other;
		}
		if (*c == '\0' || (*c == '\r' && c[1] != '\n'))
			odd |= odd_field_bit(n);
	}
}

// Where field n (from 1) of a line begins.
inline const char *field_begin(const line_fields &f, int field)
{
	return field == FIELD_TITLE ? f.start : f.separator[field - 2] + 1;
}

// The text of field n, which lies whole before its separator, and what the
// rules find in it (FIELD_ bits, into findings), for a field that is odd or
// may be too long: cut at its first zero byte and at FIELD_BUFFER_SIZE.
// zero_cut says whether a zero byte cut it.
std::string_view cut_field_text(const char *begin, const char *separator, int field, event_findings *findings,
				bool *zero_cut);

// True if field 1, up to its separator, is empty or only a carriage return:
// a line of it alone is a blank line.
inline bool is_blank_first_field(const line_fields &f)
{
	const char *end = f.fields > 1 ? f.separator[0] : f.end;
	return end == f.start || (end == f.start + 1 && *f.start == '\r');
}

// Where the first separator or line feed from p on is in a list separated
// by SEPARATOR, or stop: the end of a field read as written.
template <char SEPARATOR> inline const char *field_end_as_written(const char *p, const char *stop)
{
	line_cursor cursor = start_line_cursor<SEPARATOR>(p);
	for (;;) {
		const char *c = take_candidate<SEPARATOR>(&cursor);
		if (*c == SEPARATOR || *c == '\n' || c == stop)
			return c;
	}
}

// The first byte b in the size bytes at p, or nullptr: 16 bytes at a time,
// reading up to 15 past them, as the input's padding or the rest of its
// line allows, so that a short field's look costs no call.
template <char B> inline __attribute__((always_inline)) const char *find_byte(const char *p, std::size_t size)
{
#if defined(__SSE2__)
	const __m128i byte = _mm_set1_epi8(B);
	for (std::size_t at = 0; at < size; at += 16) {
		const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at));
		auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, byte)));
		if (size - at < 16)
			found &= (1U << (size - at)) - 1;
		if (found != 0)
			return p + at + static_cast<std::size_t>(__builtin_ctz(found));
	}
	return nullptr;
#else
	return static_cast<const char *>(std::memchr(p, B, size));
#endif
}

// How a quoted field that starts at a quote ends.
enum class quote_end_kind { closed, cut, unclosed, text_after };

struct quote_end {
	quote_end_kind kind;
	// For a closed field: its closing quote, and what ends the field, the
	// separator or the line feed (of a CR LF too). For a cut one: the quote
	// whose next bytes have not come, or nullptr if the cut is inside the
	// quoted text.
	const char *close;
	const char *end;
	// Whether a "" stands for a quote in it.
	bool escapes;
};

// The end of the quoted field whose quote is at open, in [open, stop): its
// closing quote is followed by the separator or the line end, and stands
// at most FIELD_BUFFER_SIZE bytes after the opening one. Cut if stop comes
// first, unless the input ends there: then the quote does not close, as it
// does not within FIELD_BUFFER_SIZE bytes either. Text after the closing
// quote but the separator or the line end: text_after.
template <char SEPARATOR>
inline __attribute__((always_inline)) quote_end find_quote_end(const char *open, const char *stop, bool input_ends)
{
	const char *window_end = open + 2 + FIELD_BUFFER_SIZE;
	const bool window_cut = stop - open < static_cast<std::ptrdiff_t>(2 + FIELD_BUFFER_SIZE);
	const char *limit = window_cut ? stop : window_end;
	const char *p = open + 1;
	quote_end result{quote_end_kind::unclosed, nullptr, nullptr, false};
	while (p < limit) {
		const char *q = find_byte<QUOTE>(p, static_cast<std::size_t>(limit - p));
		if (q == nullptr)
			break;
		// What follows it may not have come yet.
		if (q + 1 == stop || (q[1] == '\r' && q + 2 == stop))
			return {input_ends ? quote_end_kind::text_after : quote_end_kind::cut, q, nullptr, false};
		if (q[1] == QUOTE) {
			result.escapes = true;
			p = q + 2;
			continue;
		}
		if (q[1] == SEPARATOR || q[1] == '\n')
			return {quote_end_kind::closed, q, q + 1, result.escapes};
		if (q[1] == '\r' && q[2] == '\n')
			return {quote_end_kind::closed, q, q + 2, result.escapes};
		return {quote_end_kind::text_after, nullptr, nullptr, false};
	}
	if (window_cut && !input_ends)
		result.kind = quote_end_kind::cut;
	return result;
}

// What read_record found of a line's quotes, for fields 1 to N.
template <std::size_t N> struct quotes_up_to {
	static_assert(N <= 32);
	// Bit n - 1 for field n read as a quoted field, and for one whose text
	// holds a "" for a quote.
	unsigned quoted;
	unsigned escaped;
	// The closing quotes of the quoted fields.
	const char *close[N];
	// The first field whose quote does not close (find_quote_end), 0 if
	// none: it and the rest of its line are read as written.
	int unclosed;
	// Bit n - 1 for field n with text after its closing quote: read as
	// written.
	unsigned text_after;
	// Whether stop cut the line in a quoted field.
	bool cut_in_quote;
	// Whether the line is simple (read_simple_record): its texts hold no
	// zero byte, no carriage return, no line feed and no "", so that each
	// is its bytes, inside the quotes of a quoted field. Its quoted fields
	// are those that start with a quote, and quoted and close are not set.
	bool simple;
};

// The closing quote of field i, from 0, of a line read by read_record, or
// nullptr for a field it did not read as quoted.
template <std::size_t N>
inline const char *closing_quote(const fields_up_to<N> &f, const quotes_up_to<N> &q, std::size_t i)
{
	if (q.simple) {
		const char *begin = i == 0 ? f.start : f.separator[i - 1] + 1;
		const char *end = f.separator[i];
		// Its last byte but a CR LF's.
		return *begin == QUOTE ? end - 1 - static_cast<std::ptrdiff_t>(end[-1] != QUOTE) : nullptr;
	}
	return (q.quoted & (1U << i)) != 0 ? q.close[i] : nullptr;
}

using record_quotes = quotes_up_to<EVENT_FIELDS>;

// What both readings of a line with quoted fields set first: its start,
// and nothing found yet. The separators and closing quotes past the line's
// fields are not read; a simple line's quoted fields are told by their
// first bytes (closing_quote).
template <std::size_t N>
inline void start_record(const char *start, bool simple, fields_up_to<N> *f, quotes_up_to<N> *q)
{
	f->start = start;
	f->odd = 0;
	f->quoted = 0;
	q->escaped = 0;
	q->unclosed = 0;
	q->text_after = 0;
	q->cut_in_quote = false;
	q->simple = simple;
}

// The longest line read_simple_record reads; a longer one is read a field
// at a time.
constexpr std::size_t SIMPLE_RECORD_LIMIT = 4096;

#if defined(__SSE2__)
// The 64 bytes from p on, for the bits of those that equal a byte.
struct byte_block {
	__m128i part[4];
};

inline __attribute__((always_inline)) byte_block load_block(const char *p)
{
	byte_block b{};
	for (std::size_t i = 0; i < 4; ++i)
		b.part[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
	return b;
}

// Bit i for byte i of the block that is one of BYTES.
template <char... BYTES> inline __attribute__((always_inline)) std::uint64_t bits_of(const byte_block &b)
{
	std::uint64_t bits = 0;
	for (std::size_t i = 0; i < 4; ++i) {
		const __m128i found = (_mm_cmpeq_epi8(b.part[i], _mm_set1_epi8(BYTES)) | ...);
		bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found))) << (16 * i);
	}
	return bits;
}

// Bit i set where an odd number of bits 0 to i of x are: the bytes from an
// opening quote up to its closing one.
inline std::uint64_t prefix_xor(std::uint64_t x)
{
	for (unsigned shift = 1; shift < 64; shift *= 2)
		x ^= x << shift;
	return x;
}
#endif

// Reads a simple line, as read_record would, 64 bytes at a time: one whose
// line feed comes before stop and within SIMPLE_RECORD_LIMIT bytes, in
// which a quote either starts a field or ends one that started with a
// quote, and which holds no zero byte and no carriage return but just
// before its line feed. False for any other line, where *f and *q are left
// for read_record to set.
template <char SEPARATOR, std::size_t N>
bool read_simple_record(const char *start, const char *stop, fields_up_to<N> *f, quotes_up_to<N> *q)
{
#if defined(__SSE2__)
	constexpr std::uint64_t LAST_BIT = std::uint64_t{1} << 63;
	// What one block hands the next: whether its last byte is in quotes,
	// ends a field, is a closing quote, or a zero byte or a carriage return.
	std::uint64_t inside = 0;
	std::uint64_t field_starts_at_0 = 1;
	bool quote_closes_before = false;
	bool special_before = false;
	std::size_t n = 0;
	for (const char *b = start; b < stop && static_cast<std::size_t>(b - start) < SIMPLE_RECORD_LIMIT; b += 64) {
		const byte_block block = load_block(b);
		const auto left = static_cast<std::size_t>(stop - b);
		std::uint64_t kept = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
		const std::uint64_t quotes = bits_of<QUOTE>(block);
		const std::uint64_t in_quotes = prefix_xor(quotes) ^ inside;
		const std::uint64_t line_feeds = bits_of<'\n'>(block);
		const std::uint64_t record_end = line_feeds & ~in_quotes & kept;
		if (record_end != 0)
			kept &= ((record_end & -record_end) << 1) - 1;
		const std::uint64_t ends = (bits_of<SEPARATOR>(block) | line_feeds) & ~in_quotes & kept;
		const std::uint64_t specials = bits_of<'\0', '\r'>(block) & kept;
		// The byte just before the line feed, which may be a line end's
		// carriage return; and the block's last one, before a line feed
		// the next block may start with.
		const std::uint64_t slot = record_end != 0 ? record_end >> 1 : LAST_BIT;
		std::uint64_t end_return = specials & slot & (record_end >> 1);
		if (end_return != 0 && b[__builtin_ctzll(end_return)] != '\r')
			return false;
		if (special_before && ((record_end & 1) == 0 || b[-1] != '\r'))
			return false;
		const std::uint64_t opening = quotes & in_quotes & kept;
		const std::uint64_t closing = quotes & ~in_quotes & kept;
		const std::uint64_t starts = (ends << 1) | field_starts_at_0;
		// A closing quote's carriage return may be the block's last byte,
		// which the next block's line feed makes the line end's.
		const std::uint64_t after_closing = ends | specials;
		if (((specials & ~slot) | (line_feeds & in_quotes & kept) | (opening & ~starts) |
		     ((closing << 1) & ~after_closing)) != 0 ||
		    (quote_closes_before && (after_closing & 1) == 0))
			return false;
		// A line of more fields than N is read a field at a time.
		for (std::uint64_t e = ends; e != 0; e &= e - 1) {
			if (n == N)
				return false;
			f->separator[n] = b + __builtin_ctzll(e);
			++n;
		}
		if (record_end != 0) {
			start_record(start, true, f, q);
			f->end = b + __builtin_ctzll(record_end);
			f->fields = n;
			return true;
		}
		inside = (in_quotes >> 63) != 0 ? ~std::uint64_t{0} : 0;
		field_starts_at_0 = ends >> 63;
		quote_closes_before = (closing >> 63) != 0;
		special_before = (specials >> 63) != 0;
	}
#endif
	return false;
}

// Reads a line with quoted fields from start on, a field at a time, up to
// the line feed that ends its last field (a line feed in a quoted field is
// text), in a list separated by SEPARATOR: where each field ends, in *f,
// and what its quotes are, in *q. Cut if stop comes first, where the input
// goes on.
template <char SEPARATOR, std::size_t N>
line_kind read_record_by_fields(const char *start, const char *stop, bool input_ends, fields_up_to<N> *f,
				quotes_up_to<N> *q)
{
	start_record(start, false, f, q);
	q->quoted = 0;
	const char *p = start;
	std::size_t n = 0;
	bool as_written = false;
	for (;;) {
		const char *end = nullptr;
		const unsigned bit = n < N ? 1U << n : 0U;
		if (!as_written && p < stop && *p == QUOTE) {
			const quote_end e = find_quote_end<SEPARATOR>(p, stop, input_ends);
			if (e.kind == quote_end_kind::cut) {
				q->cut_in_quote = e.close == nullptr;
				return line_kind::cut;
			}
			if (e.kind == quote_end_kind::closed) {
				q->quoted |= bit;
				q->escaped |= e.escapes ? bit : 0U;
				if (n < N)
					q->close[n] = e.close;
				end = e.end;
			} else if (e.kind == quote_end_kind::unclosed) {
				if (q->unclosed == 0)
					q->unclosed = static_cast<int>(n) + 1;
				as_written = true;
			} else {
				q->text_after |= bit;
			}
		}
		if (end == nullptr) {
			end = field_end_as_written<SEPARATOR>(p, stop);
			if (end == stop)
				return line_kind::cut;
		}
		if (n < N)
			f->separator[n] = end;
		++n;
		if (*end == '\n') {
			f->end = end;
			f->fields = n;
			return line_kind::other;
		}
		p = end + 1;
	}
}

// Reads a line with quoted fields, as read_record_by_fields does: a simple
// line 64 bytes at a time.
template <char SEPARATOR, std::size_t N>
line_kind read_record(const char *start, const char *stop, bool input_ends, fields_up_to<N> *f, quotes_up_to<N> *q)
{
	if (read_simple_record<SEPARATOR>(start, stop, f, q))
		return line_kind::other;
	return read_record_by_fields<SEPARATOR>(start, stop, input_ends, f, q);
}

// True if the size bytes at p hold a quote; up to 31 bytes after them are
// read, as the input's padding or the rest of its line allows. The usual
// text takes one look at 32 bytes.
inline __attribute__((always_inline)) bool holds_quote(const char *p, std::size_t size)
{
#if defined(__SSE2__)
	const __m128i quote = _mm_set1_epi8(QUOTE);
	const auto quotes_in_32 = [quote](const char *at) {
		const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
		const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16));
		return static_cast<std::uint64_t>(
			       static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, quote)))) |
		       static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, quote))))
			       << 16;
	};
	std::size_t at = 0;
	for (; size - at > 32; at += 32) {
		if (quotes_in_32(p + at) != 0)
			return true;
	}
	return (quotes_in_32(p + at) & ((std::uint64_t{1} << (size - at)) - 1)) != 0;
#else
	return std::memchr(p, QUOTE, size) != nullptr;
#endif
}

// Takes a field's text out of its quotes where it is simply quoted: a quote
// at its start, another at its end, none between, so that the field ends
// where the reader of unquoted fields found its end. False for any other.
inline __attribute__((always_inline)) bool strip_simple_quotes(std::string_view *text)
{
	const std::size_t size = text->size();
	if (size < 2 || text->back() != QUOTE || holds_quote(text->data() + 1, size - 2))
		return false;
	*text = text->substr(1, size - 2);
	return true;
}

// The text of a quoted field, from its quote at open to its closing quote,
// made in place after the quote: a "" is one quote, and a CR LF one line
// feed.
std::string_view unquote_text(char *open, const char *close);
