// The calendar output: the operations that write every line of the
// iCalendar document, in the order the record scanner calls them.
//
// Field text is passed as a view of its bytes; the operations read it at
// once, so the caller may reuse the storage as soon as a call returns. What
// a line looks like depends on the build's output profile (build_settings.h):
// the plain profile copies text byte for byte and ends lines in a line
// feed; the rfc5545 profile escapes, folds and ends lines in CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "byte_sink.h"
#include "event_times.h"
#include "event_uid.h"
#include "line_templates.h"
#include "output_buffer.h"
#include "utf8.h"

// What writing a text found, for the warnings: a bit set of these.
// A carriage return followed by more of its field, written as a space:
// readers take a lone carriage return for a line end, so it could start a
// property of the text's choosing.
constexpr unsigned TEXT_CARRIAGE_RETURN = 1;
// Bytes that are not UTF-8 (RFC 3629): kept in the plain profile, written
// as U+FFFD in the rfc5545 profile.
constexpr unsigned TEXT_INVALID_UTF8 = 2;
// Another control character, which RFC 5545 text cannot hold: dropped
// (rfc5545 profile only).
constexpr unsigned TEXT_CONTROL = 4;

// The rfc5545 profile's lines before END:VEVENT: the UID and the time
// stamp.
constexpr auto identity_lines = literal("UID:") + "uuuuuuuu-uuuu-uuuu-uuuu-uuuuuuuuuuuu" + line_end +
				"DTSTAMP:" + "YYYYMMDDTHHMMSSZ" + line_end;
constexpr std::size_t UID_AT = identity_lines.find("uuuu");
constexpr std::size_t STAMP_AT = identity_lines.find("YYYYMMDDTHHMMSSZ");
static_assert(identity_lines.find("-uuuuuuuuuuuu") + 13 - UID_AT == UID_SIZE);

struct calendar_output {
	// The rfc5545 profile's UIDs written so far. Never touched in the
	// plain profile, so its pages are never mapped.
	uid_registry uids;
	output_buffer buffer;
	event_times times;
	// The rfc5545 profile's hash of the current event's title, from its
	// SUMMARY to its start, and its UID, from its start to its end.
	title_hash title;
	pending_uid uid;
	// identity_lines with this run's DTSTAMP filled in.
	char identity[identity_lines.size];
};

// Starts a document written to sink. stamp is the run's start in seconds
// since 1970 (UTC), for the rfc5545 profile's DTSTAMP; see run_stamp.h.
void calendar_output_init(calendar_output *out, byte_sink sink, std::int64_t stamp);
// Hands what is buffered to the sink; false if that failed, now or before.
bool calendar_flush(calendar_output *out);
// True if bytes are buffered that the sink has not had.
bool calendar_pending(const calendar_output *out);
// True, with errno's value, once the sink refused bytes.
bool calendar_failed(const calendar_output *out);
int calendar_write_error(const calendar_output *out);

// The fixed lines and the names of the text properties.
inline constexpr auto event_begin_line = literal("BEGIN:VEVENT") + line_end;
// The plain profile leaves an empty line after each event; RFC 5545 has
// no empty lines.
inline constexpr auto event_end_lines = [] {
	if constexpr (strict_profile)
		return literal("END:VEVENT") + line_end;
	else
		return literal("END:VEVENT") + line_end + line_end;
}();
inline constexpr auto summary_name = literal("SUMMARY:");
inline constexpr auto description_name = literal("DESCRIPTION:");

// RFC 5545 section 3.1: lines of at most 75 octets, not counting the line
// end; a longer one goes on after a line end and one space.
constexpr std::size_t FOLD_LIMIT = 75;

// A text property that is more than a copy (calendar_writer.cpp): one
// whose text may hold unusual bytes, one that must be folded, or one that
// does not fit the buffer's room.
unsigned put_other_property(output_buffer *out, std::string_view name, std::string_view text, std::uint64_t unusual);

// The unusual bytes a text may hold (see find_separator.h), for
// write_summary and write_description: bit i for its byte i, or
// UNUSUAL_ANYWHERE if they may be anywhere in it. A bit may be set for a
// byte that is not unusual, but no unusual byte may go without one; 0
// promises there are none.
constexpr std::uint64_t UNUSUAL_ANYWHERE = ~std::uint64_t{0};

// The plain profile's checks on a text with unusual bytes, once it is
// copied into the output buffer (calendar_writer.cpp): a carriage return
// inside it becomes a space, and bytes that are not UTF-8 are found.
unsigned check_plain_text(char *text, std::size_t size, std::uint64_t unusual);

void write_calendar_header(calendar_output *out);
// The operations for an event's lines are small and run for every line of
// the input: they are inline, below.
inline void write_event_begin(calendar_output *out);
// unusual says where the text may hold bytes that need more than a copy
// (UNUSUAL_ANYWHERE, above). They return what they found in the text
// (TEXT_ bits).
inline unsigned write_summary(calendar_output *out, std::string_view text, std::uint64_t unusual);
inline unsigned write_description(calendar_output *out, std::string_view text, std::uint64_t unusual);
inline void write_event_end(calendar_output *out);
void write_calendar_footer(calendar_output *out);

// Reads the date field. Its DTSTART line is written with the time's, when
// it is known whether the date can be used: an event late on the last day
// of 9999 would end past what a DATE-TIME can hold.
inline void write_start_date(calendar_output *out, std::string_view text);
// Reads the time field and writes the DTSTART line and the DTEND line
// EVENT_LENGTH_HOURS later (and, in the rfc5545 profile, derives the UID
// that write_event_end writes with DTSTAMP, so that the look-up of the UIDs
// written so far overlaps the work on the description). A date or time that
// cannot be used is replaced by the last valid one; the readings say which
// (READ_ bits).
inline start_readings write_start_time_and_end(calendar_output *out, std::string_view text);
// Both of the above at once, for a line whose date and time are at hand
// together.
inline start_readings write_start_and_end(calendar_output *out, std::string_view date, std::string_view time);
// The rfc5545 profile's UID, derived from the DTSTART and DTEND lines at
// start_lines; then its UID and DTSTAMP lines, at to.
void derive_identity(calendar_output *out, const char *start_lines);
void put_identity_lines(calendar_output *out, char *to);

// The start of the current event: the last valid date and time.
const std::tm &event_start(calendar_output *out);

// In the rfc5545 profile, true if the text's unusual bytes (bit i for byte
// i) are all parts of valid UTF-8 characters, which are copied as they are:
// the usual unusual text, a word such as "café" in a short title.
inline bool only_characters(std::string_view text, std::uint64_t unusual)
{
	if (unusual == UNUSUAL_ANYWHERE || text.size() > 64)
		return false;
	while (unusual != 0) {
		const auto at = static_cast<std::size_t>(__builtin_ctzll(unusual));
		if (static_cast<unsigned char>(text[at]) < 0x80)
			return false;
		const std::size_t size = utf8_sequence_at(text.data() + at, text.size() - at);
		if (size == 0)
			return false;
		unusual &= ~(((std::uint64_t{1} << size) - 1) << at);
	}
	return true;
}

// One text property: name, the text and a line end. The usual one, a short
// text without unusual bytes, is copied in place with one check for room.
template <std::size_t N>
inline unsigned put_property(output_buffer *out, const fixed_text<N> &name, std::string_view text,
			     std::uint64_t unusual)
{
	const bool copy = strict_profile
				  ? text.size() <= FOLD_LIMIT - N && (unusual == 0 || only_characters(text, unusual))
				  : true;
	const std::size_t size = N + text.size() + line_end.size;
	if (!copy || size > OUTPUT_BUFFER_SIZE - out->length) [[unlikely]]
		return put_other_property(out, name.view(), text, unusual);
	char *to = out->bytes + out->length;
	std::memcpy(to, name.bytes, N);
	output_copy_text(to + N, text.data(), text.size());
	std::memcpy(to + N + text.size(), line_end.bytes, line_end.size);
	out->length += size;
	if (!strict_profile && unusual != 0) [[unlikely]] {
		// One two-byte sequence, the usual unusual text in a Latin script.
		const auto at = static_cast<unsigned>(__builtin_ctzll(unusual));
		const char *pair = to + N + at;
		if (unusual == std::uint64_t{3} << at && at + 1 < text.size() &&
		    static_cast<unsigned char>(pair[0]) - 0xC2U <= 0xDFU - 0xC2U &&
		    (static_cast<unsigned char>(pair[1]) & 0xC0U) == 0x80U)
			return 0;
		return check_plain_text(to + N, text.size(), unusual);
	}
	return 0;
}

inline void write_event_begin(calendar_output *out)
{
	output_put_fixed(&out->buffer, event_begin_line.bytes);
}

inline unsigned write_summary(calendar_output *out, std::string_view text, std::uint64_t unusual)
{
	if constexpr (strict_profile)
		out->title = hash_title(&out->uids, text);
	return put_property(&out->buffer, summary_name, text, unusual);
}

inline unsigned write_description(calendar_output *out, std::string_view text, std::uint64_t unusual)
{
	return put_property(&out->buffer, description_name, text, unusual);
}

inline void write_event_end(calendar_output *out)
{
	if constexpr (strict_profile) {
		constexpr std::size_t size = identity_lines.size + event_end_lines.size;
		char *to = output_reserve(&out->buffer, size);
		put_identity_lines(out, to);
		std::memcpy(to + identity_lines.size, event_end_lines.bytes, event_end_lines.size);
		output_commit(&out->buffer, to + size);
	} else {
		output_put_fixed(&out->buffer, event_end_lines.bytes);
	}
}

inline void write_start_date(calendar_output *out, std::string_view text)
{
	read_start_date(&out->times, text);
}

inline start_readings write_start_time_and_end(calendar_output *out, std::string_view text)
{
	char *to = output_reserve(&out->buffer, start_and_end_lines.size);
	const start_readings readings = put_start_and_end(&out->times, text, to);
	if constexpr (strict_profile)
		derive_identity(out, to);
	output_commit(&out->buffer, to + start_and_end_lines.size);
	return readings;
}

inline start_readings write_start_and_end(calendar_output *out, std::string_view date, std::string_view time)
{
	char *to = output_reserve(&out->buffer, start_and_end_lines.size);
	const start_readings readings = put_start_and_end_of(&out->times, date, time, to);
	if constexpr (strict_profile)
		derive_identity(out, to);
	output_commit(&out->buffer, to + start_and_end_lines.size);
	return readings;
}
