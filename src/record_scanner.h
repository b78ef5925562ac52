// The record scanner: cuts the input into lines and tab-separated fields and
// hands each line's event to the calendar output. It does no I/O of its own:
// it takes bytes in pieces of any size, so the same input gives the same
// output however it is split.
//
// A line that lies whole in its piece is handed on as views into the piece.
// Any other line (cut by the piece's end, or holding bytes that need more
// than a look for its separators: a zero byte, a carriage return, another
// control byte, a fifth field, a field too long for the output's room) is
// gathered into line_buffer first, in the same layout, and handed on from
// there. Either way the same code writes it: write_line_event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calendar_output.h"
#include "diagnostics.h"
#include "find_separator.h"

// The most bytes of one field's text that are kept (1 MiB); the rest of a
// longer field is cut off.
constexpr std::size_t FIELD_BUFFER_SIZE = std::size_t{1024} * 1024;

// Bytes past the end of every piece handed to scanner_feed that the scanner
// may read and write: it puts a stop byte at the piece's end, so that the
// search for a whole line's separators needs no test of the piece's end, and
// reads its 64-byte windows and the texts' read-ahead into the rest.
constexpr std::size_t INPUT_PADDING = SEPARATOR_WINDOW + TEXT_READ_AHEAD;

// The gathered line: its fields 1 to EVENT_FIELDS, each cut at
// FIELD_BUFFER_SIZE, with the separators after them, and the read-ahead
// that a line whole in its piece has.
constexpr std::size_t LINE_BUFFER_SIZE = EVENT_FIELDS * (FIELD_BUFFER_SIZE + 1) + INPUT_PADDING;

// What a gathered line's fields showed besides what the writer finds, for
// the line's warnings: bits of the same word as the TEXT_ and READ_ bits.
// A field cut at FIELD_BUFFER_SIZE; a zero byte that ends a field's text,
// and one between bytes of text as in UTF-16; a carriage return with more
// of its line after it.
constexpr unsigned FIELD_LONG = 16;
constexpr unsigned FIELD_ZERO = 32;
constexpr unsigned FIELD_ZERO_ALTERNATING = 64;
constexpr unsigned FIELD_CARRIAGE_RETURN = 128;
constexpr unsigned GATHERING_FINDINGS = FIELD_LONG | FIELD_ZERO | FIELD_ZERO_ALTERNATING | FIELD_CARRIAGE_RETURN;
static_assert((GATHERING_FINDINGS & (TEXT_FINDINGS | READ_FINDINGS | READ_ALL_DAY)) == 0);

// A run of lines, first to last, that gave no valid date (or time); empty
// before line 1.
struct lines_without {
	std::uint64_t first;
	std::uint64_t last;
};

struct record_scanner {
	calendar_output *out;
	diagnostics *diag;
	std::uint64_t line_number;
	// The piece being scanned.
	const char *piece;
	// Lines that went through line_buffer; the others were whole in their
	// pieces. For the tests, which show that both ways ran.
	std::uint64_t gathered_lines;
	// The current line while it is gathered: its bytes, and where each of
	// its fields that have ended ends (at its separator).
	char line_buffer[LINE_BUFFER_SIZE];
	std::size_t line_kept;
	std::size_t field_end[EVENT_FIELDS];
	// Fields of the current line that have ended: 0 while in field 1.
	int fields_ended;
	// Whether any byte of the current line has been seen, and whether its
	// first field was empty or only a carriage return.
	bool line_started;
	bool blank;
	// The current field: bytes it has had so far, kept or cut off; whether
	// a zero byte has ended its text; whether it holds an unusual byte
	// (find_separator.h).
	std::uint64_t field_seen;
	bool field_zero;
	// How the bytes after its first zero byte go (keep_zero).
	unsigned char zero_text;
	bool field_unusual;
	// What the current line's fields showed, for its warnings: what the
	// writer found, and what gathering it found. Which fields of a gathered
	// line hold an unusual byte.
	event_findings findings;
	bool unusual[EVENT_FIELDS];
	// The latest lines that gave no valid date, and no valid time: the
	// warnings name the line where the one used instead came from.
	lines_without without_date;
	lines_without without_time;
	// Set until line 1 has ended: it is gathered, to be looked at as a
	// header row; and whether it was skipped as one.
	bool first_line;
	bool header_row;
	// Bytes of a byte order mark seen at the start of the input; 3 once
	// the input's start is behind.
	unsigned mark_seen;
};

// Prepares a run and writes the calendar header.
void scanner_start(record_scanner *scanner, calendar_output *out, diagnostics *diag);
// Scans the next piece of input: size bytes at data, after which
// INPUT_PADDING more bytes must be there to be read and written over.
void scanner_feed(record_scanner *scanner, char *data, std::size_t size);
// Ends the input: a last line without a line feed is finished as if it had
// one, then the footer is written and the output flushed.
void scanner_finish(record_scanner *scanner);
// How many lines went through line_buffer, and how many were handed on
// whole from their pieces.
std::uint64_t scanner_gathered_lines(const record_scanner *scanner);
std::uint64_t scanner_whole_lines(const record_scanner *scanner);
// Whether line 1 was skipped as a header row.
bool scanner_skipped_header_row(const record_scanner *scanner);
