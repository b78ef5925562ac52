// The converter's engine as a WebAssembly module, for the web page's worker.
//
// The module does what main does between reading and writing, and nothing
// else: the worker puts each piece of the list into the module's input
// block and calls convert_piece, and the calendar's bytes and the warnings
// come back through the two functions the worker gives the module, in the
// order the program writes them to standard output and standard error. A
// module's instance converts one list: the engine's state is its memory.
//
// The rfc5545 profile's time stamp is read as the program reads it: the
// worker's clock (WASI's clock_time_get), or SOURCE_DATE_EPOCH where the
// worker puts it in the environment (WASI's environ_get).

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

#include "calendar_output.h"
#include "diagnostics.h"
#include "input_decoder.h"
#include "record_scanner.h"
#include "run_stamp.h"

#define IMPORTED(name) __attribute__((import_module("page"), import_name(name)))
#define EXPORTED(name) extern "C" __attribute__((export_name(name), used))

// The page's side: the calendar's bytes, and one message (with its line
// feed) of those the program writes to standard error.
IMPORTED("calendar") void page_calendar(const char *data, std::size_t size);
IMPORTED("message") void page_message(const char *data, std::size_t size);

namespace {

// The largest piece the worker hands over at once.
constexpr std::size_t PIECE_LIMIT = std::size_t{1024} * 1024;
// A locale's name as LC_ALL or LANG would give it ("en_US").
constexpr std::size_t LOCALE_LIMIT = 64;

// An event's first line: each line of the calendar that starts so is one.
constexpr std::string_view EVENT_BEGIN = "BEGIN:VEVENT";

calendar_output out;
diagnostics diag;
record_scanner scanner;
input_decoder decoder;
// The scanner reads and writes INPUT_PADDING bytes past the piece.
char piece[PIECE_LIMIT + INPUT_PADDING];
char locale[LOCALE_LIMIT + 1];
// The events written so far, and how much of an event's first line the
// last bytes written were, from their line's start (-1: in a line that is
// no event's first).
std::uint64_t events;
int begin_matched;

// The first byte of the line that starts after a line feed, from p on,
// if it is B (as the event's first line's is), else nullptr.
const char *next_line_of_b(const char *p, const char *end)
{
#if defined(__wasm_simd128__)
	// A line feed and a B after it, at 16 places at once, and 64 places
	// looked at with one test.
	constexpr std::size_t BLOCKS = 4;
	const auto found_at = [](const char *at) {
		return wasm_v128_and(wasm_i8x16_eq(wasm_v128_load(at), wasm_i8x16_splat('\n')),
				     wasm_i8x16_eq(wasm_v128_load(at + 1), wasm_i8x16_splat('B')));
	};
	for (; static_cast<std::size_t>(end - p) > 16 * BLOCKS; p += 16 * BLOCKS) {
		v128_t found[BLOCKS];
		v128_t any = wasm_i8x16_splat(0);
		for (std::size_t i = 0; i < BLOCKS; ++i) {
			found[i] = found_at(p + 16 * i);
			any = wasm_v128_or(any, found[i]);
		}
		if (!wasm_v128_any_true(any))
			continue;
		for (std::size_t i = 0; i < BLOCKS; ++i) {
			const auto places = static_cast<unsigned>(wasm_i8x16_bitmask(found[i]));
			if (places != 0)
				return p + 16 * i + __builtin_ctz(places) + 1;
		}
	}
	for (; end - p > 16; p += 16) {
		const auto places = static_cast<unsigned>(wasm_i8x16_bitmask(found_at(p)));
		if (places != 0)
			return p + __builtin_ctz(places) + 1;
	}
#endif
	for (; end - p > 1; ++p) {
		if (p[0] == '\n' && p[1] == 'B')
			return p + 1;
	}
	return nullptr;
}

// Counts the event lines that the bytes start or end, however they are
// cut: only a line that starts with B can be one.
void count_events(const char *data, std::size_t size)
{
	const char *p = data;
	const char *end = data + size;
	for (;;) {
		if (begin_matched >= 0) {
			auto matched = static_cast<std::size_t>(begin_matched);
			while (p < end && matched < EVENT_BEGIN.size() && *p == EVENT_BEGIN[matched]) {
				++p;
				++matched;
			}
			if (matched == EVENT_BEGIN.size()) {
				++events;
			} else if (p == end) {
				begin_matched = static_cast<int>(matched);
				return;
			}
			begin_matched = -1;
		}
		const char *next = next_line_of_b(p, end);
		if (next == nullptr)
			break;
		p = next;
		begin_matched = 0;
	}
	// A line feed at the end starts a line in the next bytes.
	if (size > 0 && end[-1] == '\n')
		begin_matched = 0;
}

bool to_calendar(void *, const char *data, std::size_t size)
{
	count_events(data, size);
	page_calendar(data, size);
	return true;
}

bool to_messages(void *, const char *data, std::size_t size)
{
	page_message(data, size);
	return true;
}

} // namespace

// Where the worker puts a piece of the list, and the locale's name, and how
// much each holds at most.
EXPORTED("piece") char *piece_block()
{
	return piece;
}
EXPORTED("piece_limit") std::size_t piece_block_limit()
{
	return PIECE_LIMIT;
}
EXPORTED("locale") char *locale_name()
{
	return locale;
}
EXPORTED("locale_limit") std::size_t locale_name_limit()
{
	return LOCALE_LIMIT;
}

// Starts the calendar: the header is written. The locale (an empty name
// for none) orders dates with slashes where the list does not. False, with
// the program's message, if the time stamp cannot be read.
EXPORTED("start") bool start_calendar()
{
	diagnostics_init(&diag, {to_messages, nullptr});
	std::int64_t stamp = 0;
	if constexpr (strict_profile) {
		if (!read_run_stamp(&stamp)) {
			report(&diag, "SOURCE_DATE_EPOCH is not a plain decimal number of seconds");
			return false;
		}
	}
	events = 0;
	begin_matched = 0;
	calendar_output_init(&out, {to_calendar, nullptr}, stamp);
	scanner_start(&scanner, &out, &diag);
	scanner_set_locale(&scanner, locale[0] != '\0' ? locale : nullptr);
	decoder_start(&decoder, &diag);
	return true;
}

// Converts the piece of size bytes (at most PIECE_LIMIT) in the input block.
EXPORTED("convert_piece") void convert_piece(std::size_t size)
{
	decoder_feed(&decoder, &scanner, piece, size);
}

// Ends the list: the last events, the footer and the count of the warnings
// not shown.
EXPORTED("finish") void finish_calendar()
{
	decoder_finish(&decoder, &scanner);
	scanner_finish(&scanner);
	calendar_flush(&out);
	finish_warnings(&diag);
}

// The events written so far (a double holds any count a list can reach).
EXPORTED("events") double events_written()
{
	return static_cast<double>(events);
}
