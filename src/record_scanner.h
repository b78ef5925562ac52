// The record scanner: cuts the input into lines and tab-separated fields and
// hands each line's event to the calendar output. It does no I/O of its own:
// it takes bytes in pieces of any size, so the same input gives the same
// output however it is split.
//
// There is one reader of a line (line_reader.h). A line that lies whole in
// its piece is read where it stands. A line cut by a piece's end is carried:
// its bytes are copied into the padded carry buffer until its line feed
// arrives, and it is read there by the same reader. Only a long line has its
// fields cut to their kept size on the way, in the form the reader gives
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "column_names.h"
#include "diagnostics.h"
#include "event_writer.h"
#include "line_reader.h"

// A carried line's kept fields: fields 1 to EVENT_FIELDS, each with its
// separator, and the field still open: what the carry buffer holds at most
// (keep_carried_fields cuts the line to them as it grows).
constexpr std::size_t CARRY_LIMIT = (EVENT_FIELDS + 1) * (KEPT_FIELD_SIZE + 1);

// A run of lines, first to last, that gave no valid date (or time); empty
// before line 1.
struct lines_without {
	std::uint64_t first;
	std::uint64_t last;
};

// While the order of the list's dates written with slashes is not known,
// the lines are held, at most this many bytes and lines of them.
constexpr std::size_t HOLD_LIMIT = FIELD_BUFFER_SIZE;
constexpr std::uint64_t HOLD_LINES = 10000;
// A line 1 longer than this is no list of dates to wait for: the hold ends,
// so that a list of one long line does not hold HOLD_LIMIT bytes of it.
constexpr std::size_t HOLD_FIRST_LINE_LIMIT = std::size_t{64} * 1024;

struct record_scanner {
	calendar_output *out;
	diagnostics *diag;
	std::uint64_t line_number;
	// Lines read from the carry buffer; the others were read where they
	// stood in their pieces. For the tests, which show that both ways ran.
	std::uint64_t carried_lines;
	// The current line while it is carried: its bytes so far, and the
	// padding the reader reads into.
	char carry[CARRY_LIMIT + INPUT_PADDING];
	std::size_t carry_size;
	// The size at which the carried line is cut to its kept fields: a field
	// more than its last cut, so that a long field's bytes are not all
	// carried before they are dropped.
	std::size_t carry_cut_at;
	bool carrying;
	// Whether the carried line was cut in a quoted field, which no line feed
	// can end before a quote comes; and whether its quotes are read as
	// written, as they did not close before the carry buffer filled.
	bool carry_in_quote;
	bool quotes_off;
	// While the rest of a field too long for the carry buffer is dropped:
	// the separator that ends the dropping, a tab (or the line end) for a
	// field that makes the event, the line end for one after them; else 0.
	char dropping_to;
	// What the carry buffer held past a line whose quote did not close: read
	// again from here as the lines that follow it.
	char replay[CARRY_LIMIT + INPUT_PADDING];
	// Set while the lines are held, from line 1 on, until a date written
	// with slashes that is not ambiguous tells their order, a date of
	// another form comes before any ambiguous one, or the hold is full; the
	// lines held, their bytes, and how far they have been looked at.
	bool holding;
	char held[HOLD_LIMIT + INPUT_PADDING];
	std::size_t held_size;
	std::size_t held_looked;
	std::uint64_t held_lines;
	// The first line held with an ambiguous date written with slashes, 0 if
	// none; and the order the locale has for them.
	std::uint64_t ambiguous_line;
	slash_order locale_order;
	const char *locale_name;
	// Warnings for replaced bytes in lines not yet taken: their lines and
	// what was replaced, first to last. As many as can be shown; any more
	// are only counted.
	struct deferred_warning {
		std::uint64_t line;
		const char *what;
	} deferred_warnings[WARNING_LIMIT];
	std::size_t deferred;
	std::uint64_t deferred_more;
	// Whether line 1 named the list's columns, in another layout than the
	// event's fields have, and which column plays which role: the lines are
	// then read by their columns' names.
	bool named;
	column_map columns;
	// The list's separator, a tab, a comma or a semicolon, as line 1 told
	// it (once it has been looked at).
	char separator;
	bool separator_chosen;
	// The tests' switch: every line is carried, wherever it stands.
	bool carry_every_line;
	// A date cut short in its field, with the tab and the time after it, as
	// the reader of the date and time reads them.
	char cut_times[2 * FIELD_BUFFER_SIZE + 1 + INPUT_PADDING];
	// What the current line's fields showed, for its warnings: what the
	// reader found, and what the writer found.
	event_findings findings;
	// The latest lines that gave no valid date, and no valid time: the
	// warnings name the line where the one used instead came from.
	lines_without without_date;
	lines_without without_time;
	// Set until line 1 has ended, which may be a header row; and whether
	// it was skipped as one.
	bool first_line;
	bool header_row;
	// Bytes of a byte order mark seen at the start of the input; 3 once
	// the input's start is behind.
	unsigned mark_seen;
	// Whether the input's first byte has come, and was a zero byte, as a
	// UTF-16BE list's is (a UTF-16LE list starts with text).
	bool first_byte_seen;
	bool first_byte_zero;
	// Whether a field that is not UTF-8 has been warned of: the hint to
	// convert the list is given once.
	bool not_utf8_warned;
};

// Prepares a run and writes the calendar header.
void scanner_start(record_scanner *scanner, calendar_output *out, diagnostics *diag);
// Scans the next piece of input: size bytes at data, after which
// INPUT_PADDING more bytes must be there to be read and written over.
void scanner_feed(record_scanner *scanner, char *data, std::size_t size);
// The warning for bytes of the input written as U+FFFD ("WHAT written as
// U+FFFD"), for the bytes that come next: given once the scanner has taken
// the lines before them, so that it names their line and comes after those
// lines' warnings however the input was cut. The hold for the order of
// slashed dates ends first; a line that its quotes keep open waits.
void scanner_warn_replacement(record_scanner *scanner, const char *what);
// Ends the input: a last line without a line feed is finished as if it had
// one, then the footer is written and the output flushed.
void scanner_finish(record_scanner *scanner);
// The locale whose order dates written with slashes follow where the list
// does not tell it (its name, as LC_ALL, LC_TIME or LANG give it), before
// the first piece.
void scanner_set_locale(record_scanner *scanner, const char *name);
// The order of dates written with slashes, known before the first piece:
// no line is held to learn it.
void scanner_set_slash_order(record_scanner *scanner, slash_order order);
// For the tests: every line is carried, as if each were cut by its piece's
// end.
void scanner_carry_every_line(record_scanner *scanner, bool carry);
// How many lines were read from the carry buffer, and how many where they
// stood in their pieces.
std::uint64_t scanner_carried_lines(const record_scanner *scanner);
std::uint64_t scanner_whole_lines(const record_scanner *scanner);
// Whether line 1 was skipped as a header row.
bool scanner_skipped_header_row(const record_scanner *scanner);
