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
#include <string_view>

#include "byte_sink.h"
#include "event_times.h"
#include "event_uid.h"
#include "line_templates.h"
#include "output_buffer.h"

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

void write_calendar_header(calendar_output *out);
void write_event_begin(calendar_output *out);
// unusual says that the text may hold bytes that need more than a copy
// (see find_separator.h); false promises there are none. They return what
// they found in the text (TEXT_ bits).
unsigned write_summary(calendar_output *out, std::string_view text, bool unusual);
unsigned write_description(calendar_output *out, std::string_view text, bool unusual);
void write_event_end(calendar_output *out);
void write_calendar_footer(calendar_output *out);

// Reads the date field. Its DTSTART line is written with the time's, when
// it is known whether the date can be used: an event late on the last day
// of 9999 would end past what a DATE-TIME can hold.
void write_start_date(calendar_output *out, std::string_view text);
// Reads the time field and writes the DTSTART line and the DTEND line
// EVENT_LENGTH_HOURS later (and, in the rfc5545 profile, derives the UID
// that write_event_end writes with DTSTAMP).
// A date or time that cannot be used is replaced by the last valid one;
// the readings say which (READ_ bits).
start_readings write_start_time_and_end(calendar_output *out, std::string_view text);

// The start of the current event: the last valid date and time.
const std::tm &event_start(const calendar_output *out);
