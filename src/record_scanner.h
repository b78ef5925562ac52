// The record scanner: cuts the input into lines and tab-separated fields and
// drives the calendar output. It does no I/O of its own: it takes bytes in
// pieces of any size, so the same input gives the same output however it is
// split.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calendar_output.h"
#include "diagnostics.h"

// The size of field_buffer: the most bytes of one field's text that are
// kept (1 MiB); the rest of a longer field is cut off.
constexpr std::size_t FIELD_BUFFER_SIZE = std::size_t{1024} * 1024;

struct record_scanner {
	calendar_output *out;
	diagnostics *diag;
	std::uint64_t line_number;
	// Fields of the current line that have ended: 0 while in field 1.
	int fields_ended;
	// The current field's bytes when it arrives in more than one piece.
	char field_buffer[FIELD_BUFFER_SIZE];
	// Bytes of the current field kept in field_buffer.
	std::size_t field_kept;
	// Bytes the current field has had so far, kept or cut off.
	std::uint64_t field_seen;
	// Where the current field's first zero byte is; its text ends there.
	std::uint64_t field_zero;
	// An unusual byte (find_separator.h) in the field's earlier pieces.
	bool field_unusual;
	// Field 1, held from the line's first tab to its second: only then is
	// the line sure to be an event. It points into the caller's piece while
	// that is being scanned and into summary_buffer after.
	std::string_view summary;
	bool summary_unusual;
	char summary_buffer[FIELD_BUFFER_SIZE];
	// What the current line's warnings will say, at its end: a byte of
	// FIELD_ bits for each of fields 1 to 4, and the date and time read.
	std::uint32_t line_faults;
	start_readings readings;
	// Bytes of a byte order mark seen at the start of the input; 3 once
	// the input's start is behind.
	unsigned mark_seen;
	// Set by the tests: every line is scanned field by field.
	bool fields_only;
};

// Prepares a run and writes the calendar header.
void scanner_start(record_scanner *scanner, calendar_output *out, diagnostics *diag);
// For the tests: scan every line field by field, never as a whole line, so
// that both ways can be shown to give the same output.
void scanner_take_fields_one_by_one(record_scanner *scanner, bool one_by_one);
// Scans the next piece of input.
void scanner_feed(record_scanner *scanner, const char *data, std::size_t size);
// Ends the input: a last line without a line feed is finished as if it had
// one, then the footer is written and the output flushed.
void scanner_finish(record_scanner *scanner);
