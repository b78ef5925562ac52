// The input decoder: what comes before the record scanner. A list that
// starts with a UTF-16 byte order mark (FF FE little-endian, FE FF
// big-endian), as spreadsheets write their "Unicode text" exports, is
// converted to UTF-8 as it streams; any other input is handed on as it
// is, in the caller's own pieces. It does no I/O of its own: it takes
// bytes in pieces of any size, and the same input gives the same bytes on,
// and the same warnings, however it is split.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diagnostics.h"
#include "record_scanner.h"

enum class input_encoding : unsigned char {
	start,     // nothing, or only a byte that may begin a UTF-16 mark, seen
	unchanged, // no UTF-16 mark: every byte is handed on as it is
	utf16le,
	utf16be,
};

// The UTF-8 converted from UTF-16 is handed on in blocks of this size at
// most, and whatever is converted when a piece ends.
constexpr std::size_t DECODED_BLOCK_SIZE = std::size_t{64} * 1024;

struct input_decoder {
	diagnostics *diag;
	input_encoding encoding;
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
