// The calendar output: the operations that write every line of the
// iCalendar document, in the order the record scanner calls them: the
// header, one event for each line of three or more fields, the footer.
//
// An event is handed over as views of its line's fields, which may be read
// TEXT_READ_AHEAD bytes past their ends; the operations read them at once,
// so the caller may reuse the storage as soon as a call returns. What a line
// looks like depends on the build's output profile (build_settings.h): the
// plain profile copies text byte for byte and ends lines in a line feed; the
// rfc5545 profile escapes, folds and ends lines in CR LF, and gives every
// event a UID and a time stamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

#include "byte_sink.h"
#include "event_times.h"
#include "event_uid.h"
#include "line_templates.h"
#include "output_buffer.h"
#include "text_property.h"

// The fields of a line that make its event, numbered from 1 as the
// warnings name them. A line of fewer than EVENT_MIN_FIELDS makes none;
// fields after the last are dropped.
constexpr int FIELD_TITLE = 1;
constexpr int FIELD_DATE = 2;
constexpr int FIELD_TIME = 3;
constexpr int FIELD_DESCRIPTION = 4;
constexpr int EVENT_MIN_FIELDS = FIELD_TIME;
constexpr int EVENT_FIELDS = FIELD_DESCRIPTION;

// What writing an event found in each of its fields, for its line's
// warnings: TEXT_ bits for the texts, READ_ bits for the date and time,
// field n at field[n - 1]; any is set once anything is. It is kept by the
// caller, and written only when something is found, so the usual event
// leaves it alone.
struct event_findings {
	unsigned field[EVENT_FIELDS];
	bool any;
};

inline void note_finding(event_findings *findings, int field, unsigned found)
{
	if (found != 0) [[unlikely]] {
		findings->field[field - 1] |= found;
		findings->any = true;
	}
}

// One line's event: the texts of its fields as the line reader gives them.
// The date, the tab after it and the time stand together, as in the line,
// and may be read LINE_TIMES_READ bytes from their start however short they
// are; a line without a description has no data for it. The unusual masks
// tell what the writer's copy does not find (text_property.h): a carriage
// return in the plain profile.
struct event_line {
	std::string_view title;
	std::string_view times;
	std::size_t date_size;
	std::string_view description;
	std::uint64_t title_unusual;
	std::uint64_t description_unusual;
};

// The rfc5545 profile's lines before END:VEVENT: the UID and the time
// stamp.
constexpr auto identity_lines = literal("UID:") + "uuuuuuuu-uuuu-uuuu-uuuu-uuuuuuuuuuuu" + line_end +
				"DTSTAMP:" + "YYYYMMDDTHHMMSSZ" + line_end;
constexpr std::size_t UID_AT = identity_lines.find("uuuu");
constexpr std::size_t STAMP_AT = identity_lines.find("YYYYMMDDTHHMMSSZ");
static_assert(identity_lines.view().find(line_end.view(), UID_AT) - UID_AT == UID_SIZE);
// The UID is derived from the DTSTART value as event times writes it.
static_assert(UID_START_SIZE == START_VALUE_SIZE);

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
void write_calendar_footer(calendar_output *out);

// The rfc5545 profile's UID, derived from the title and the start's value
// as DTSTART has it (START_VALUE_SIZE bytes); then its UID and DTSTAMP
// lines, at to.
void derive_identity(calendar_output *out, std::string_view start);
void put_identity_lines(calendar_output *out, char *to);

// The start of the current event: the last valid date and time.
const std::tm &event_start(calendar_output *out);

// The fixed lines of an event, in the order they are written.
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
// An event starts with one store of its first line and the title's name,
// and the plain profile's description's line ends with one store of that
// line end and the event's end.
inline constexpr auto event_begin_and_summary = event_begin_line + summary_name;
inline constexpr auto description_end_and_event_end = line_end + event_end_lines;

// The bytes of an event's lines in the plain profile besides its texts.
inline constexpr std::size_t EVENT_LINES_SIZE = event_begin_and_summary.size + line_end.size + START_LINES_LIMIT +
						description_name.size + description_end_and_event_end.size;
// The longest line whose event reserve_event_room makes room for.
constexpr std::size_t LINE_ROOM_LIMIT = OUTPUT_BUFFER_SIZE - EVENT_LINES_SIZE;

// The rfc5545 profile writes the UIDs of the last events late (late_uids),
// into their lines in the buffer, which must not be handed on or moved
// before: ahead of anything that writes up to size bytes, the UIDs are
// written at once if the buffer may be emptied meanwhile. No write then
// empties it as long as it holds less than OUTPUT_BLOCK_SIZE bytes.
inline void settle_uids_before(calendar_output *out, std::size_t size)
{
	if (out->buffer.length + size >= OUTPUT_BLOCK_SIZE) [[unlikely]]
		settle_event_uids(&out->uids, &out->uid);
}

// The most bytes the rfc5545 profile writes for a text property besides
// four for each byte of its text: a byte may take three when it is escaped
// or replaced, and the folds less than one.
constexpr std::size_t TEXT_LINES_LIMIT = line_end.size + 1 + line_end.size;

// The most bytes the rfc5545 profile writes for the event of a line of
// line_size bytes: its texts, with TEXT_LINES_LIMIT each, and its fixed
// lines.
constexpr std::size_t strict_event_size_limit(std::size_t line_size)
{
	return 4 * line_size + 2 * TEXT_LINES_LIMIT + event_begin_and_summary.size + START_LINES_LIMIT +
	       description_name.size + identity_lines.size + event_end_lines.size;
}

// Makes room for the event of a line of line_size bytes, so that none of
// its operations needs to look again (write_line_event<true>); false if the
// line is too long for that. The rfc5545 profile makes no room, but writes
// the UIDs held at once if the event might empty the buffer. The usual line
// is short enough that only a full block can leave too little room
// (OUTPUT_SMALL_SIZE): one test of its size, one of the buffer's.
inline bool reserve_event_room(calendar_output *out, std::size_t line_size)
{
	if (line_size > OUTPUT_SMALL_SIZE - EVENT_LINES_SIZE) [[unlikely]] {
		if (line_size > LINE_ROOM_LIMIT)
			return false;
		if constexpr (strict_profile)
			settle_uids_before(out, strict_event_size_limit(line_size));
		else
			output_reserve(&out->buffer, line_size + EVENT_LINES_SIZE);
		return true;
	}
	if constexpr (strict_profile)
		settle_uids_before(out, strict_event_size_limit(line_size));
	else if (out->buffer.length >= OUTPUT_BLOCK_SIZE) [[unlikely]]
		output_make_room(&out->buffer, line_size + EVENT_LINES_SIZE);
	return true;
}

// The identity lines and the event's last lines; settle says whether the
// UIDs held may have to be written first.
inline void write_identity_and_end(calendar_output *out, bool settle)
{
	constexpr std::size_t size = identity_lines.size + event_end_lines.size;
	if (settle)
		settle_uids_before(out, size);
	char *to = output_reserve(&out->buffer, size);
	put_identity_lines(out, to);
	std::memcpy(to + identity_lines.size, event_end_lines.bytes, event_end_lines.size);
	output_commit(&out->buffer, to + size);
}

// The last lines of an event without a description, at to, the end of the
// buffer's bytes.
template <bool ROOM_MADE> inline void write_event_end(calendar_output *out, char *to)
{
	output_buffer *buffer = &out->buffer;
	if constexpr (strict_profile) {
		output_commit(buffer, to);
		write_identity_and_end(out, true);
	} else if constexpr (ROOM_MADE) {
		std::memcpy(to, event_end_lines.bytes, event_end_lines.size);
		output_commit(buffer, to + event_end_lines.size);
	} else {
		output_commit(buffer, to);
		output_put_fixed(buffer, event_end_lines.bytes);
	}
}

// The whole event of a line: BEGIN:VEVENT, SUMMARY, DTSTART and DTEND,
// DESCRIPTION if the line has one, and the event's end. ROOM_MADE says that
// reserve_event_room made its room; else every property makes its own. A
// date or time that cannot be used is replaced by the last valid one. What
// it finds goes to findings. The event's place in the buffer is kept from line to line of it, and the
// buffer's length set where a part of it needs the buffer's own.
template <bool ROOM_MADE>
inline __attribute__((always_inline)) void write_line_event(calendar_output *out, const event_line &line,
							    event_findings *findings)
{
	output_buffer *buffer = &out->buffer;
	unsigned title = 0;
	unsigned description = 0;
	const std::string_view title_text = line.title;
	if constexpr (strict_profile) {
		out->title_text = title_text;
		// Up to the DTSTART and DTEND lines.
		if constexpr (!ROOM_MADE)
			settle_uids_before(out, 4 * title_text.size() + event_begin_and_summary.size +
							TEXT_LINES_LIMIT + START_LINES_LIMIT);
	}
	char *to = put_text_property<event_begin_and_summary, line_end, ROOM_MADE>(
		buffer, buffer->bytes + buffer->length, title_text, line.title_unusual, &title);
	// The DTSTART and DTEND lines (and, in the rfc5545 profile, the UID,
	// derived there so that the look-up of the UIDs written so far overlaps
	// the work on the description).
	if constexpr (strict_profile || !ROOM_MADE) {
		output_commit(buffer, to);
		to = output_reserve(buffer, START_LINES_LIMIT);
	}
	const start_readings readings = put_start_and_end(&out->times, line.times, line.date_size, to);
	const bool all_day = (readings.time & READ_ALL_DAY) != 0;
	if constexpr (strict_profile)
		derive_identity(out, all_day ? std::string_view{to + ALL_DAY_VALUE_AT, START_VALUE_SIZE}
					     : std::string_view{to + START_VALUE_AT, START_VALUE_SIZE});
	to += all_day ? all_day_lines.size : start_and_end_lines.size;
	if (line.description.data() != nullptr) {
		const std::string_view description_text = line.description;
		if constexpr (strict_profile) {
			if constexpr (!ROOM_MADE) {
				output_commit(buffer, to);
				settle_uids_before(out, 4 * description_text.size() + description_name.size +
								TEXT_LINES_LIMIT);
			}
			to = put_text_property<description_name, line_end, ROOM_MADE>(
				buffer, to, description_text, line.description_unusual, &description);
			output_commit(buffer, to);
			write_identity_and_end(out, !ROOM_MADE);
		} else {
			to = put_text_property<description_name, description_end_and_event_end, ROOM_MADE>(
				buffer, to, description_text, line.description_unusual, &description);
			output_commit(buffer, to);
		}
	} else {
		write_event_end<ROOM_MADE>(out, to);
	}
	note_finding(findings, FIELD_TITLE, title);
	note_finding(findings, FIELD_DATE, readings.date);
	note_finding(findings, FIELD_TIME, readings.time);
	note_finding(findings, FIELD_DESCRIPTION, description);
}
