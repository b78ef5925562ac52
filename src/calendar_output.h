// The calendar output: the writer's state, and the operations that write
// the calendar's own lines, the header and the footer, and hand its bytes
// on. Each event's lines are written by write_line_event (event_writer.h).
//
// What a line looks like depends on the build's output profile
// (build_settings.h): the plain profile copies text byte for byte and ends
// lines in a line feed; the rfc5545 profile escapes, folds and ends lines in
// CR LF, and gives every event a UID and a time stamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "byte_sink.h"
#include "event_lines.h"
#include "event_times.h"
#include "event_uid.h"
#include "output_buffer.h"
#include "time_zone.h"

struct calendar_output {
	// The rfc5545 profile's UIDs written so far. Never touched in the
	// plain profile, so its pages are never mapped.
	uid_registry uids;
	output_buffer buffer;
	event_times times;
	// The rfc5545 profile's current title, from its SUMMARY to its start,
	// where it is hashed for its UID; and the UIDs written late.
	std::string_view title_text;
	late_uids uid;
	// identity_lines with this run's DTSTAMP filled in.
	char identity[identity_lines.size];
	// The rfc5545 profile's time zone, if one is given: the times are
	// written in UTC.
	time_zone zone;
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

// From now on the start and end of each timed event are local times of
// the zone named name, whose rules the C library has, and are written in
// UTC; the header names the zone.
void calendar_use_time_zone(calendar_output *out, std::string_view name);

void write_calendar_header(calendar_output *out);
void write_calendar_footer(calendar_output *out);

// The rfc5545 profile's UID, derived from the title and the start's value
// as DTSTART has it (START_VALUE_SIZE bytes); then its UID and DTSTAMP
// lines, at to.
void derive_identity(calendar_output *out, std::string_view start);
void put_identity_lines(calendar_output *out, char *to);

// The start of the current event: the last valid date and time.
const std::tm &event_start(calendar_output *out);
