// Runs the converter in-process on a string, fed in the pieces given, as
// the program feeds it: through the input decoder into the scanner.
#pragma once

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.h"
#include "calendar_output.h"
#include "diagnostics.h"
#include "input_decoder.h"
#include "line_templates.h"
#include "record_scanner.h"

struct conversion {
	std::string output;
	std::string warnings;
	// The lines the scanner handed on whole from their pieces, and those
	// it gathered first.
	std::uint64_t whole_lines = 0;
	std::uint64_t gathered_lines = 0;
};

inline bool append_to_string(void *context, const char *data, std::size_t size)
{
	static_cast<std::string *>(context)->append(data, size);
	return true;
}

// The run's start for the rfc5545 profile's DTSTAMP in the tests:
// 2024-01-01T12:00:00Z.
constexpr std::int64_t TEST_STAMP = 1704110400;

// Output lines as the plain profile ends them: with a line feed, not the
// profile's line end.
inline std::string plain_lines(std::string_view text)
{
	std::string lines;
	for (std::size_t at = 0; at < text.size();) {
		const std::size_t end = text.find(line_end.view(), at);
		if (end == std::string_view::npos) {
			lines += text.substr(at);
			break;
		}
		lines += text.substr(at, end - at);
		lines += '\n';
		at = end + line_end.size;
	}
	return lines;
}

// For tests of one output profile's lines.
#define SKIP_UNLESS_PLAIN()                                                                                            \
	do {                                                                                                           \
		if constexpr (strict_profile)                                                                          \
			GTEST_SKIP() << "the plain profile's lines";                                                   \
	} while (false)
#define SKIP_UNLESS_RFC5545()                                                                                          \
	do {                                                                                                           \
		if constexpr (!strict_profile)                                                                         \
			GTEST_SKIP() << "the rfc5545 profile's lines";                                                 \
	} while (false)

// How a test feeds the converter.
struct feeding {
	// Offsets at which the input is cut into pieces (ascending, each within
	// the input).
	std::vector<std::size_t> cuts;
	// Bytes put into the output after the header, so that what follows
	// meets the output buffer's end where a test wants it.
	std::size_t preface = 0;
};

// Cuts after every byte: no line is whole in its piece, so every line is
// gathered.
inline std::vector<std::size_t> every_byte_of(std::string_view input)
{
	std::vector<std::size_t> cuts;
	for (std::size_t i = 1; i < input.size(); ++i)
		cuts.push_back(i);
	return cuts;
}

// The padding after each piece is filled with separators, which a scan that
// looked past the piece's end would take for the line's.
inline constexpr char PADDING_BYTES[] = "\t\n";

inline constexpr char PREFACE_BYTE = '~';

inline conversion convert(std::string_view input, const feeding &how)
{
	conversion result;
	// Large, and set up by the init calls: kept from one call to the next.
	static const auto out = std::make_unique<calendar_output>();
	static const auto scanner = std::make_unique<record_scanner>();
	static const auto decoder = std::make_unique<input_decoder>();
	diagnostics diag{};
	calendar_output_init(out.get(), {append_to_string, &result.output}, TEST_STAMP);
	diagnostics_init(&diag, {append_to_string, &result.warnings});
	scanner_start(scanner.get(), out.get(), &diag);
	decoder_start(decoder.get(), &diag);
	output_put(&out->buffer, std::string(how.preface, PREFACE_BYTE));
	// Each piece is copied into a buffer of exactly its size and the
	// padding, so that the sanitizers see any read past them, and the copy
	// is overwritten after the call, so nothing may keep pointing into a
	// piece once it is scanned.
	const auto feed = [&](std::string_view bytes) {
		const std::size_t size = bytes.size() + INPUT_PADDING;
		const auto piece = std::make_unique<char[]>(size);
		for (std::size_t i = 0; i < INPUT_PADDING; ++i)
			piece[bytes.size() + i] = PADDING_BYTES[i % 2];
		std::memcpy(piece.get(), bytes.data(), bytes.size());
		decoder_feed(decoder.get(), scanner.get(), piece.get(), bytes.size());
		std::memset(piece.get(), '#', size);
	};
	std::size_t from = 0;
	for (std::size_t cut : how.cuts) {
		feed(input.substr(from, cut - from));
		from = cut;
	}
	feed(input.substr(from));
	decoder_finish(decoder.get(), scanner.get());
	scanner_finish(scanner.get());
	finish_warnings(&diag);
	result.whole_lines = scanner_whole_lines(scanner.get());
	result.gathered_lines = scanner_gathered_lines(scanner.get());
	return result;
}

// Feeds input cut at the given offsets (ascending, each within the input).
inline conversion convert(std::string_view input, const std::vector<std::size_t> &cuts = {})
{
	return convert(input, feeding{cuts});
}

// The lines that the scanner takes whole and gathers when the input comes
// in one piece: it takes whole a line of three or four fields ended by a
// line feed, with nothing at or below the carriage return but its tabs,
// short enough for its event's room to be made at once, and gathers every
// other, and line 1, which may be a header row. A byte order mark at the
// start is dropped first.
struct line_routes {
	std::uint64_t whole = 0;
	std::uint64_t gathered = 0;
};

inline line_routes routes_in_one_piece(std::string_view input)
{
	constexpr std::string_view mark = "\xef\xbb\xbf";
	if (input.starts_with(mark))
		input.remove_prefix(mark.size());
	line_routes routes;
	for (std::size_t at = 0; at < input.size();) {
		const std::size_t end = input.find('\n', at);
		if (end == std::string_view::npos) {
			++routes.gathered;
			break;
		}
		const std::string_view line = input.substr(at, end - at);
		std::size_t tabs = 0;
		bool other = false;
		for (const char c : line) {
			tabs += c == '\t' ? 1 : 0;
			other = other || (c != '\t' && static_cast<unsigned char>(c) <= '\r');
		}
		const bool whole = (tabs == 2 || tabs == 3) && !other && line.size() <= LINE_ROOM_LIMIT && at > 0;
		++(whole ? routes.whole : routes.gathered);
		at = end + 1;
	}
	return routes;
}

// The two ways a test feeds an input: in one piece, where the scanner hands
// on whole the lines it can (routes_in_one_piece), and byte by byte, where
// it gathers every line first.
enum class way { one_piece, byte_by_byte };
inline constexpr way both_ways[] = {way::one_piece, way::byte_by_byte};

inline const char *name_of(way w)
{
	return w == way::one_piece ? "in one piece" : "byte by byte";
}

inline conversion convert(std::string_view input, way w, std::size_t preface = 0)
{
	return convert(input,
		       feeding{w == way::one_piece ? std::vector<std::size_t>{} : every_byte_of(input), preface});
}

// Whether the lines of a conversion went the way they were fed.
inline testing::AssertionResult went_its_way(const conversion &result, std::string_view input, way w)
{
	const line_routes routes = routes_in_one_piece(input);
	const line_routes expected = w == way::one_piece ? routes : line_routes{0, routes.whole + routes.gathered};
	if (result.whole_lines == expected.whole && result.gathered_lines == expected.gathered)
		return testing::AssertionSuccess();
	return testing::AssertionFailure()
	       << name_of(w) << ": " << result.whole_lines << " lines whole and " << result.gathered_lines
	       << " gathered, not " << expected.whole << " and " << expected.gathered;
}

inline const std::string calendar_header = "BEGIN:VCALENDAR\n"
					   "VERSION:2.0\n"
					   "PRODID:-//" +
					   std::string(publisher_domain) +
					   "//Quintaro 1.0//EN\n"
					   "CALSCALE:GREGORIAN\n"
					   "METHOD:PUBLISH\n"
					   "ORGANIZER:Vellamor\n"
					   "\n";
inline const std::string calendar_footer = "END:VCALENDAR\n";

// The whole document around the given event lines.
inline std::string calendar(std::string_view events)
{
	return calendar_header + std::string(events) + calendar_footer;
}
