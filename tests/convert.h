// Runs the converter in-process on a string, fed in the pieces given.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.h"
#include "calendar_output.h"
#include "diagnostics.h"
#include "line_templates.h"
#include "record_scanner.h"

struct conversion {
	std::string output;
	std::string warnings;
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
	// Every line field by field, never as a whole line.
	bool fields_only = false;
	// Bytes put into the output after the header, so that what follows
	// meets the output buffer's end where a test wants it.
	std::size_t preface = 0;
};

inline constexpr char PREFACE_BYTE = '~';

inline conversion convert(std::string_view input, const feeding &how)
{
	conversion result;
	// Large, and set up by the init calls: kept from one call to the next.
	static const auto out = std::make_unique<calendar_output>();
	static const auto scanner = std::make_unique<record_scanner>();
	diagnostics diag{};
	calendar_output_init(out.get(), {append_to_string, &result.output}, TEST_STAMP);
	diagnostics_init(&diag, {append_to_string, &result.warnings});
	scanner_start(scanner.get(), out.get(), &diag);
	scanner_take_fields_one_by_one(scanner.get(), how.fields_only);
	output_put(&out->buffer, std::string(how.preface, PREFACE_BYTE));
	// Each piece is copied into a buffer of exactly its size, so that the
	// sanitizers see any read past its end, and the copy is overwritten
	// after the call, so nothing may keep pointing into a piece once it is
	// scanned.
	const auto feed = [&](std::string_view bytes) {
		const auto piece = std::make_unique<char[]>(bytes.size());
		std::memcpy(piece.get(), bytes.data(), bytes.size());
		scanner_feed(scanner.get(), piece.get(), bytes.size());
		std::memset(piece.get(), '#', bytes.size());
	};
	std::size_t from = 0;
	for (std::size_t cut : how.cuts) {
		feed(input.substr(from, cut - from));
		from = cut;
	}
	feed(input.substr(from));
	scanner_finish(scanner.get());
	finish_warnings(&diag);
	return result;
}

// Feeds input cut at the given offsets (ascending, each within the input).
inline conversion convert(std::string_view input, const std::vector<std::size_t> &cuts = {})
{
	return convert(input, feeding{cuts});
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
