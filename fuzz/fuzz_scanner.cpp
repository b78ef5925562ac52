// Fuzz target: the input decoder, the scanner and the calendar output,
// in-process. For every input the document must be a well-formed calendar
// of the build's output profile (see calendar_check.h), with one event for
// each input line of three fields or more and a DESCRIPTION for each of
// four or more (in a UTF-16 list, lines and fields of code units). The
// output and the warnings must be the same when the input arrives in two
// pieces, byte by byte, and with every line carried (the scanner's switch)
// rather than read where it stands in its piece.
// The first two bytes choose where the input is cut; the rest is the input.
// The run's time stamp, for the rfc5545 profile's DTSTAMP, is a hash of the
// input, so that it too varies.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "calendar_check.h"
#include "calendar_output.h"
#include "diagnostics.h"
#include "input_decoder.h"
#include "record_scanner.h"
#include "run_stamp.h"

namespace {

bool append(void *context, const char *data, std::size_t size)
{
	static_cast<std::string *>(context)->append(data, size);
	return true;
}

// Large: in static storage, and set up by the init calls for every run.
calendar_output out;
record_scanner scanner;
input_decoder decoder;

struct conversion {
	std::string output;
	std::string warnings;
	std::uint64_t whole_lines;
	bool header_row;
};

// The input fed in pieces of piece bytes (the last may be shorter), or
// cut once at cut if piece is 0.
conversion convert(const char *data, std::size_t size, std::size_t cut, std::size_t piece, std::int64_t stamp,
		   bool carry = false)
{
	conversion result;
	diagnostics diag{};
	calendar_output_init(&out, {append, &result.output}, stamp);
	diagnostics_init(&diag, {append, &result.warnings});
	scanner_start(&scanner, &out, &diag);
	scanner_carry_every_line(&scanner, carry);
	decoder_start(&decoder, &diag);
	// Each piece is a copy of its own with the scanner's padding, so
	// nothing may point into it later.
	const auto feed = [](const char *bytes, std::size_t count) {
		std::string copy(bytes, count);
		copy.append(INPUT_PADDING, '\n');
		decoder_feed(&decoder, &scanner, copy.data(), count);
		copy.assign(copy.size(), '#');
	};
	if (piece == 0) {
		feed(data, cut);
		feed(data + cut, size - cut);
	} else {
		for (std::size_t at = 0; at < size; at += piece)
			feed(data + at, size - at < piece ? size - at : piece);
	}
	decoder_finish(&decoder, &scanner);
	scanner_finish(&scanner);
	finish_warnings(&diag);
	result.whole_lines = scanner_whole_lines(&scanner);
	result.header_row = scanner_skipped_header_row(&scanner);
	return result;
}

// The lines of the input with at least three and at least four fields,
// where a row of blank cells is none.
struct line_counts {
	std::size_t events = 0;
	std::size_t descriptions = 0;
	// The tabs of line 1, which may be a header row.
	int first_line_tabs = -1;
	// A quote, whose field may hold tabs and line feeds, a line 1 without a
	// tab, which may make commas or semicolons the separator, or a carriage
	// return: the counts above are not the fields'.
	bool uncounted = false;
};

// A list with a UTF-16 byte order mark is counted in code units, where a tab
// and a line feed are units of their own.
line_counts count_lines(const char *data, std::size_t size)
{
	const auto *bytes = reinterpret_cast<const unsigned char *>(data);
	const bool little_endian = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
	const bool big_endian = size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
	const std::size_t unit_size = little_endian || big_endian ? 2 : 1;
	const std::size_t start = unit_size == 2 ? 2 : 0;
	const std::size_t units = (size - start) / unit_size + (unit_size == 2 ? (size - start) % 2 : 0);
	line_counts counts;
	int tabs = 0;
	bool blank = true;
	for (std::size_t i = 0; i <= units; ++i) {
		unsigned unit = 0;
		if (i < units) {
			const std::size_t at = start + i * unit_size;
			if (unit_size == 1)
				unit = bytes[at];
			else if (at + 1 == size)
				unit = 0xFFFD; // the odd last byte
			else
				unit = little_endian ? bytes[at] | bytes[at + 1] << 8 : bytes[at] << 8 | bytes[at + 1];
		}
		if (i == units || unit == '\n') {
			if (counts.first_line_tabs < 0) {
				counts.first_line_tabs = tabs;
				counts.uncounted |= tabs == 0;
			}
			if (!blank) {
				counts.events += tabs >= 2 ? 1 : 0;
				counts.descriptions += tabs >= 3 ? 1 : 0;
			}
			tabs = 0;
			blank = true;
		} else if (unit == '\t') {
			++tabs;
		} else {
			// A carriage return may end lines of a list that has no line
			// feeds.
			counts.uncounted |= unit == '"' || unit == '\r';
			blank = blank && (unit == ' ' || unit == '\r');
		}
	}
	return counts;
}

std::int64_t stamp_of(const char *data, std::size_t size)
{
	std::uint64_t hash = 0xcbf29ce484222325; // FNV-1a
	for (std::size_t i = 0; i < size; ++i)
		hash = (hash ^ static_cast<unsigned char>(data[i])) * 0x100000001b3;
	return static_cast<std::int64_t>(hash % (static_cast<std::uint64_t>(LAST_STAMP) + 1));
}

[[noreturn]] void fault(const std::string &what)
{
	std::fprintf(stderr, "fuzz_scanner: %s\n", what.c_str());
	std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
	if (size < 2)
		return 0;
	const char *data = reinterpret_cast<const char *>(bytes) + 2;
	size -= 2;
	const std::size_t cut = size == 0 ? 0 : (static_cast<std::size_t>(bytes[0]) << 8 | bytes[1]) % (size + 1);
	const std::int64_t stamp = stamp_of(data, size);
	const conversion whole = convert(data, size, size, 0, stamp);
	const calendar_check check = check_document(whole.output);
	if (!check.error.empty())
		fault(check.error);
	line_counts lines = count_lines(data, size);
	// Line 1 taken for a header row writes no event; only a line of three
	// fields or more can be one.
	if (whole.header_row) {
		if (!lines.uncounted && lines.first_line_tabs < 2)
			fault("a line 1 of fewer than three fields taken for a header row");
		lines.events -= 1;
		lines.descriptions -= lines.first_line_tabs >= 3 ? 1 : 0;
	}
	if (!lines.uncounted && check.events != lines.events)
		fault(std::to_string(check.events) + " events from " + std::to_string(lines.events) +
		      " lines of three fields or more");
	if (!lines.uncounted && check.descriptions != lines.descriptions)
		fault(std::to_string(check.descriptions) + " descriptions from " + std::to_string(lines.descriptions) +
		      " lines of four fields or more");
	const conversion split = convert(data, size, cut, 0, stamp);
	if (split.output != whole.output)
		fault("the output depends on where the input was cut, at " + std::to_string(cut));
	if (split.warnings != whole.warnings)
		fault("the warnings depend on where the input was cut, at " + std::to_string(cut));
	const conversion bytes_apart = convert(data, size, 0, 1, stamp);
	if (bytes_apart.output != whole.output)
		fault("the output differs when the input comes byte by byte");
	if (bytes_apart.warnings != whole.warnings)
		fault("the warnings differ when the input comes byte by byte");
	const conversion carried = convert(data, size, size, 0, stamp, true);
	if (carried.whole_lines != 0)
		fault("a line was read where it stood with every line carried");
	if (carried.output != whole.output)
		fault("the output differs when every line is carried");
	if (carried.warnings != whole.warnings)
		fault("the warnings differ when every line is carried");
	return 0;
}
