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
#include "event_writer.h"
#include "input_decoder.h"
#include "line_templates.h"
#include "record_scanner.h"

struct conversion {
	std::string output;
	std::string warnings;
	// The lines the scanner read where they stood in their pieces, and
	// those it read from its carry buffer.
	std::uint64_t whole_lines = 0;
	std::uint64_t carried_lines = 0;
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
	// The scanner's switch: every line carried, wherever it stands.
	bool carry_every_line = false;
};

// Cuts after every byte: every line but an empty one is cut by its piece's
// end.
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
	scanner_carry_every_line(scanner.get(), how.carry_every_line);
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
	result.carried_lines = scanner_carried_lines(scanner.get());
	return result;
}

// Feeds input cut at the given offsets (ascending, each within the input).
inline conversion convert(std::string_view input, const std::vector<std::size_t> &cuts = {})
{
	return convert(input, feeding{cuts});
}

// The ways a test feeds an input, each a route the harness chooses: in one
// piece, where every line ended by a line feed is read where it stands; in
// one piece with the scanner's switch set, where every line is carried; and
// byte by byte, where every line (but an empty one) is cut by its piece's
// end, and completed in the carry buffer.
enum class way { whole, carried, byte_by_byte };
inline constexpr way every_way[] = {way::whole, way::carried, way::byte_by_byte};

inline const char *name_of(way w)
{
	switch (w) {
	case way::whole:
		return "whole";
	case way::carried:
		return "carried";
	case way::byte_by_byte:
		return "byte by byte";
	}
	return "";
}

inline conversion convert(std::string_view input, way w, std::size_t preface = 0)
{
	feeding how{{}, preface, w == way::carried};
	if (w == way::byte_by_byte)
		how.cuts = every_byte_of(input);
	return convert(input, how);
}

// Whether the lines of a conversion went the way chosen, as the scanner
// counted them. Whole: no line carried but those cut before the scanner saw
// them, a last line without its line feed, which only the carry buffer can
// complete, and a line 1 whose first bytes may begin a byte order mark,
// which the decoder or the scanner holds back as a piece of their own, and
// left_open lines with a quote that does not close, which only the input's
// end tells. Carried: none read where it stood.
inline testing::AssertionResult went_its_way(const conversion &result, std::string_view input, way w,
					     std::uint64_t left_open = 0)
{
	bool went = true;
	if (w == way::whole) {
		const bool unended = !input.empty() && input.back() != '\n';
		const auto first = static_cast<unsigned char>(input.empty() ? 0 : input[0]);
		const bool held =
			(first == 0xFE || first == 0xFF || first == 0xEF) && !input.starts_with("\xEF\xBB\xBF");
		const std::size_t line_feed = input.find('\n');
		const bool one_line = line_feed == std::string_view::npos || line_feed + 1 == input.size();
		const std::uint64_t cut = unended && held && one_line ? 1 : (unended ? 1 : 0) + (held ? 1 : 0);
		went = result.carried_lines == cut + left_open;
	} else if (w == way::carried) {
		went = result.whole_lines == 0;
	}
	if (went)
		return testing::AssertionSuccess();
	return testing::AssertionFailure()
	       << name_of(w) << ": " << result.whole_lines << " lines whole and " << result.carried_lines << " carried";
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
