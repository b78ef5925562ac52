// The one reader of a line: where its fields end, and the rules that make
// their texts, whichever way the line's bytes reached it (where they stood
// in the input's piece, or in the carry buffer).
//
// A field ends at a tab or at the line feed. Its text is its bytes up to its
// first zero byte, and at most FIELD_BUFFER_SIZE of them. A carriage return
// just before the line feed is the line end's; any other is the text's.
// Other control bytes are the writer's to handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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
static_assert(is_candidate(STOP_BYTE) && ((SEPARATOR_BITS >> STOP_BYTE) & 1) == 0);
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
constexpr unsigned READER_FINDINGS = FIELD_LONG | FIELD_ZERO | FIELD_ZERO_ALTERNATING | FIELD_CARRIAGE_RETURN;
static_assert((READER_FINDINGS & (TEXT_FINDINGS | READ_FINDINGS | READ_ALL_DAY)) == 0);

// Where a line's fields end, as the reader finds them.
struct line_fields {
	const char *start;
	// The separators of fields 1 to EVENT_FIELDS, as far as the line has
	// them.
	const char *separator[EVENT_FIELDS];
	// The line feed, or the stop byte where the line is cut.
	const char *end;
	// The fields of the line, the last one included.
	std::size_t fields;
	// Bit n - 1 for field n (up to EVENT_FIELDS) that holds a zero byte or
	// a carriage return of its own: its text needs the rules' closer look.
	unsigned odd;
};

inline unsigned odd_field_bit(std::size_t field_index)
{
	return field_index < EVENT_FIELDS ? 1U << field_index : 0U;
}

// What the reader found a line to be: cut by the stop byte; the usual line,
// of three or four fields, none of them odd, ended by a line feed or by CR
// LF; or any other whole line.
enum class line_kind { cut, of_three, of_four, of_three_crlf, of_four_crlf, other };

inline line_kind whole_line_kind(std::size_t fields, unsigned odd)
{
	if (odd != 0)
		return line_kind::other;
	if (fields == FIELD_DESCRIPTION)
		return line_kind::of_four;
	return fields == FIELD_TIME ? line_kind::of_three : line_kind::other;
}

// The usual line's end at the candidate c, the separator of its field
// n + 1: a line feed, or a CR LF, whose line feed is taken from the cursor
// (the stop byte is no carriage return of one, whatever follows it). Kept
// in *f with the kind it gives, LF_KIND or CRLF_KIND; line_kind::other if c
// ends no line.
template <line_kind LF_KIND, line_kind CRLF_KIND>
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
	const char *line_feed = take_candidate(cursor);
	f->separator[n] = line_feed;
	f->end = line_feed;
	return CRLF_KIND;
}

// Reads the separators of the line from start on, with the cursor at its
// start (or anywhere before its first candidate), up to its line feed or
// the stop byte at stop. The usual line's tabs and line end (a CR LF one
// too) are taken in order first. Past them, EVERY_FIELD says whether the separators of the
// rest are kept in *f too: the usual line's caller needs only the kind of
// any other line, and reads it again (so that its fields stay in
// registers); take_other_line and the carry buffer need them all.
template <bool EVERY_FIELD>
inline __attribute__((always_inline)) line_kind read_fields(line_cursor *cursor, const char *start, const char *stop,
							    line_fields *f)
{
	f->start = start;
	f->odd = 0;
	std::size_t n = 0;
	const char *c = take_candidate(cursor);
	if (*c == '\t') [[likely]] {
		f->separator[0] = c;
		n = 1;
		c = take_candidate(cursor);
		if (*c == '\t') [[likely]] {
			f->separator[1] = c;
			n = 2;
			c = take_candidate(cursor);
			if (*c == '\t') [[likely]] {
				f->separator[2] = c;
				n = 3;
				c = take_candidate(cursor);
				const line_kind kind = end_usual_line<line_kind::of_four, line_kind::of_four_crlf>(
					cursor, c, stop, n, f);
				if (kind != line_kind::other) [[likely]]
					return kind;
			} else {
				const line_kind kind = end_usual_line<line_kind::of_three, line_kind::of_three_crlf>(
					cursor, c, stop, n, f);
				if (kind != line_kind::other)
					return kind;
			}
		}
	}
	// The rest: the loop keeps its separators only if EVERY_FIELD.
	unsigned odd = 0;
	for (;; c = take_candidate(cursor)) {
		if (*c == '\t') {
			if constexpr (EVERY_FIELD) {
				if (n < EVENT_FIELDS)
					f->separator[n] = c;
			}
			++n;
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
			if (*c != '\n')
				return line_kind::cut;
			return EVERY_FIELD ? whole_line_kind(n + 1, odd) : line_kind::other;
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
