// The input decoder: what comes before the record scanner. A list that
// starts with a UTF-16 byte order mark (FF FE little-endian, FE FF
// big-endian), as spreadsheets write their "Unicode text" exports, is
// converted to UTF-8 as it streams, without the U+FEFF that some of them
// repeat inside the text. A list whose lines end in carriage returns alone,
// as old Macintosh programs write them, has a line feed handed on for each
// carriage return. Any other input is handed on as it is, in the caller's
// own pieces. It does no I/O of its own: it takes bytes in pieces of any
// size, and the same input gives the same bytes on, and the same warnings,
// however it is split.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diagnostics.h"
#include "record_scanner.h"

enum class input_encoding : unsigned char {
	start, // nothing, or only a byte that may begin a UTF-16 mark, seen
	utf8,  // no UTF-16 mark, and the line ends not known or carriage returns
	// No UTF-16 mark, and the lines end in line feeds: every byte is
	// handed on as it is.
	unchanged,
	utf16le,
	utf16be,
};

// How the lines end. The first LINE_END_WINDOW bytes of the text (after a
// byte order mark; in UTF-16, of the UTF-8 made of it) tell: when they hold
// a carriage return and no line feed, every carriage return ends a line,
// and a line feed right after one is part of the same line end.
enum class line_ends : unsigned char {
	unknown,
	line_feeds,
	carriage_returns,
};

constexpr std::size_t LINE_END_WINDOW = std::size_t{64} * 1024;

// The UTF-8 converted from UTF-16 is handed on in blocks of this size at
// most, and whatever is converted when a piece ends.
constexpr std::size_t DECODED_BLOCK_SIZE = std::size_t{64} * 1024;

struct input_decoder {
	diagnostics *diag;
	input_encoding encoding;
	line_ends ends;
	// The input's first byte, held while it may begin a UTF-16 mark; or
	// in UTF-16, a code unit's first byte from the end of a piece.
	unsigned char held;
	bool has_held;
	// A high surrogate whose low one is still to come, or 0.
	std::uint16_t high_surrogate;
	// UTF-8 converted and not yet handed on, with the padding that the
	// scanner reads and writes past every piece.
	std::size_t converted_size;
	char converted[DECODED_BLOCK_SIZE + INPUT_PADDING];

	// While the line ends are unknown: the text's bytes seen, and where
	// the window ends, past a UTF-8 byte order mark if the text starts
	// with one. The text before its first carriage return is handed on as
	// it comes; from that carriage return on it is held, with the padding.
	std::size_t window_seen;
	std::size_t window_end;
	std::size_t held_size;
	bool holding;
	char window[LINE_END_WINDOW + INPUT_PADDING];
	// In UTF-16, the places in the held text where U+FFFD replaces an
	// unpaired surrogate, a bit for each byte: their warnings are given as
	// the text is handed on, in line order.
	std::uint64_t replaced[LINE_END_WINDOW / 64];
	// With carriage returns: the last byte handed on was one, and a line
	// feed straight after it is dropped.
	bool after_carriage_return;
};

// Prepares a run; warnings go to diag.
void decoder_start(input_decoder *decoder, diagnostics *diag);
// What the decoder makes of the input goes to the scanner given with each
// call, always the same one: passed in rather than kept, so that where the
// program has one scanner the compiler sees which, in the scanner's own
// code too.
//
// Decodes the next piece of input and hands on to scanner_feed what it
// makes of it. As for scanner_feed, INPUT_PADDING bytes after the piece
// must be there to be read and written over.
void decoder_feed(input_decoder *decoder, record_scanner *scanner, char *data, std::size_t size);
// Ends the input: what is held is handed on, an unpaired surrogate or an
// odd byte at the end of UTF-16 input as U+FFFD with a warning. The
// scanner's own end (scanner_finish) is the caller's to call after.
void decoder_finish(input_decoder *decoder, record_scanner *scanner);
