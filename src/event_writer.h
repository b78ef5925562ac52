// The event writer: the lines of one event, from the texts of its line's
// fields, in the order event_parts (event_lines.h) lists them, in the room
// that list gives.
//
// The texts may be read TEXT_READ_AHEAD bytes past their ends; the writer
// reads them at once, so the caller may reuse the storage as soon as a call
// returns.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "calendar_output.h"
#include "event_line.h"
#include "event_lines.h"
#include "event_times.h"
#include "output_buffer.h"
#include "text_property.h"
#include "uid_settling.h"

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
			settle_uids_before(out, event_room(line_size));
		else
			output_reserve(&out->buffer, event_room(line_size));
		return true;
	}
	if constexpr (strict_profile)
		settle_uids_before(out, event_room(line_size));
	else if (out->buffer.length >= OUTPUT_BLOCK_SIZE) [[unlikely]]
		output_make_room(&out->buffer, event_room(line_size));
	return true;
}

// The identity lines and the event's last lines; settle says whether the
// UIDs held may have to be written first.
inline void write_identity_and_end(calendar_output *out, bool settle)
{
	constexpr std::size_t size = identity_lines.size + event_end_lines.size;
	static_assert(!strict_profile || size == part_room<IDENTITY_PART>() + part_room<END_PART>());
	if (settle)
		settle_uids_before(out, size);
	char *to = output_reserve(&out->buffer, size);
	put_identity_lines(out, to);
	std::memcpy(to + identity_lines.size, event_end_lines.bytes, event_end_lines.size);
	output_commit(&out->buffer, to + size);
}

// The rfc5545 profile's identity lines alone, before an event's VALARM.
inline void write_identity(calendar_output *out)
{
	settle_uids_before(out, part_room<IDENTITY_PART>());
	char *to = output_reserve(&out->buffer, identity_lines.size);
	put_identity_lines(out, to);
	output_commit(&out->buffer, to + identity_lines.size);
}

// A VALARM that shows the title minutes before the event's start, each
// part making its own room; returns what writing the title found.
inline unsigned write_alarm(calendar_output *out, const event_line &line)
{
	output_buffer *buffer = &out->buffer;
	if constexpr (strict_profile)
		settle_uids_before(out, part_room<ALARM_PART>(line.title.size()));
	output_put(buffer, alarm_begin_lines.view());
	unsigned found = 0;
	char *to = put_text_property<alarm_description_name, line_end, false>(
		buffer, buffer->bytes + buffer->length, line.title, line.title_unusual, line.title_form, &found);
	output_commit(buffer, to);
	char minutes[ALARM_MINUTE_DIGITS + 1];
	const int size = std::snprintf(minutes, sizeof minutes, "%lld", static_cast<long long>(line.alarm_minutes));
	output_put(buffer, alarm_trigger_name.view());
	output_put(buffer, {minutes, size > 0 ? static_cast<std::size_t>(size) : 0});
	output_put(buffer, alarm_end_lines.view());
	return found;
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

// What writing an event's parts found, by the field (or finding slot) it
// goes to.
struct event_part_findings {
	unsigned title;
	unsigned date;
	unsigned time;
	unsigned description;
	unsigned location;
	unsigned categories;
};

// Notes what the event's parts found; returns whether they found anything,
// with one test for the usual event, which found nothing.
inline __attribute__((always_inline)) bool note_event_findings(event_findings *findings,
							       const event_part_findings &found)
{
	if ((found.title | found.date | found.time | found.description | found.location | found.categories) == 0)
		[[likely]]
		return false;
	note_finding(findings, FIELD_TITLE, found.title);
	note_finding(findings, FIELD_DATE, found.date);
	note_finding(findings, FIELD_TIME, found.time);
	note_finding(findings, FIELD_DESCRIPTION, found.description);
	note_finding(findings, FINDING_LOCATION, found.location);
	note_finding(findings, FINDING_CATEGORIES, found.categories);
	return true;
}

// The most bytes the event of line takes: its parts' rooms with its texts.
inline std::size_t line_event_room(const event_line &line)
{
	const std::size_t described = line.description.data() != nullptr ? 1 : 0;
	return part_room<TITLE_PART>(line.title.size()) + part_room<TIMES_PART>() +
	       described * part_room<DESCRIPTION_PART>(line.description.size()) + part_room<IDENTITY_PART>() +
	       part_room<END_PART>();
}

// The whole event of a line: BEGIN:VEVENT, SUMMARY, DTSTART and DTEND,
// DESCRIPTION if the line has one, and the event's end. ROOM_MADE says that
// reserve_event_room made its room; else every property makes its own. A
// date or time that cannot be used is replaced by the last valid one. What
// it finds goes to findings, and it returns whether it found anything. It
// writes the parts of event_parts in their order, each within the room
// part_room gives it. The event's place in the buffer is kept from line to
// line of it, and the buffer's length set where a part of it needs the
// buffer's own.
template <bool ROOM_MADE>
inline __attribute__((always_inline)) bool write_line_event(calendar_output *out, const event_line &line,
							    event_findings *findings)
{
	output_buffer *buffer = &out->buffer;
#if defined(QUINTARO_ROOM_CHECKS)
	const std::size_t length_before = buffer->length;
#endif
	unsigned title = 0;
	unsigned description = 0;
	const std::string_view title_text = line.title;
	if constexpr (strict_profile) {
		out->title_text = title_text;
		// Up to the DTSTART and DTEND lines.
		if constexpr (!ROOM_MADE)
			settle_uids_before(out, parts_room<TITLE_PART, TIMES_PART>(title_text.size()));
	}
	char *to = put_text_property<event_begin_and_summary, line_end, ROOM_MADE>(
		buffer, buffer->bytes + buffer->length, title_text, line.title_unusual, line.title_form, &title);
	// The DTSTART and DTEND lines (and, in the rfc5545 profile, the UID,
	// derived there so that the look-up of the UIDs written so far overlaps
	// the work on the description).
	if constexpr (strict_profile || !ROOM_MADE) {
		output_commit(buffer, to);
		to = output_reserve(buffer, part_room<TIMES_PART>());
	}
	const start_readings readings = put_start_and_end(&out->times, line.times, line.date_size, to);
	const bool all_day = (readings.time & READ_ALL_DAY) != 0;
	// The end a list's columns name, over the one the start gave.
	unsigned end_reading = 0;
	if constexpr (!ROOM_MADE) {
		if (line.end_date.data() != nullptr)
			end_reading = put_list_end(&out->times, line.end_date, line.end_time, all_day,
						   (readings.date & READ_INVALID) == 0 &&
							   line.end_date == line.times.substr(0, line.date_size),
						   to);
	}
	if constexpr (strict_profile)
		derive_identity(out, all_day ? std::string_view{to + ALL_DAY_VALUE_AT, START_VALUE_SIZE}
					     : std::string_view{to + START_VALUE_AT, START_VALUE_SIZE});
	std::size_t times_size = all_day ? all_day_lines.size : start_and_end_lines.size;
	// With a time zone, the local times in UTC; the UID above was derived
	// from the local start.
	if constexpr (strict_profile) {
		if (out->zone.set && !all_day) [[unlikely]] {
			bool list_end = false;
			if constexpr (!ROOM_MADE)
				list_end = line.end_date.data() != nullptr && end_reading == 0 &&
					   !(is_blank_field(line.end_date) && is_blank_field(line.end_time));
			end_reading |= put_zoned_times(&out->zone, to, list_end);
			times_size = zoned_lines.size;
		}
	}
	to += times_size;
	// The properties a list's named columns add, each making its own room.
	unsigned location = 0;
	unsigned categories = 0;
	if constexpr (!ROOM_MADE) {
		if (line.location.data() != nullptr) {
			output_commit(buffer, to);
			if constexpr (strict_profile)
				settle_uids_before(out, part_room<LOCATION_PART>(line.location.size()));
			to = put_text_property<location_name, line_end, false>(buffer, buffer->bytes + buffer->length,
									       line.location, 0, line.location_form,
									       &location);
		}
		if (line.private_event) {
			output_commit(buffer, to);
			if constexpr (strict_profile)
				settle_uids_before(out, part_room<CLASS_PART>());
			output_put(buffer, private_class_line.view());
			to = buffer->bytes + buffer->length;
		}
		if (line.categories.data() != nullptr) {
			output_commit(buffer, to);
			if constexpr (strict_profile)
				settle_uids_before(out, part_room<CATEGORIES_PART>(line.categories.size()));
			to = put_text_property<categories_name, line_end, false>(buffer, buffer->bytes + buffer->length,
										 line.categories, 0,
										 line.categories_form, &categories);
		}
	}
	// An event with a reminder: its description, the rfc5545 profile's
	// identity lines, the VALARM and the event's end.
	if constexpr (!ROOM_MADE) {
		if (line.alarm_minutes >= 0) [[unlikely]] {
			if (line.description.data() != nullptr) {
				output_commit(buffer, to);
				if constexpr (strict_profile)
					settle_uids_before(out, part_room<DESCRIPTION_PART>(line.description.size()));
				to = put_text_property<description_name, line_end, false>(
					buffer, buffer->bytes + buffer->length, line.description,
					line.description_unusual, line.description_form, &description);
			}
			output_commit(buffer, to);
			if constexpr (strict_profile)
				write_identity(out);
			title |= write_alarm(out, line);
			output_put(buffer, event_end_lines.view());
			return note_event_findings(findings, {title, readings.date, readings.time | end_reading,
							      description, location, categories});
		}
	}
	if (line.description.data() != nullptr) {
		const std::string_view description_text = line.description;
		if constexpr (strict_profile) {
			if constexpr (!ROOM_MADE) {
				output_commit(buffer, to);
				settle_uids_before(out, part_room<DESCRIPTION_PART>(description_text.size()));
			}
			to = put_text_property<description_name, line_end, ROOM_MADE>(
				buffer, to, description_text, line.description_unusual, line.description_form,
				&description);
			output_commit(buffer, to);
			write_identity_and_end(out, !ROOM_MADE);
		} else {
			to = put_text_property<description_name, description_end_and_event_end, ROOM_MADE>(
				buffer, to, description_text, line.description_unusual, line.description_form,
				&description);
			output_commit(buffer, to);
		}
	} else {
		write_event_end<ROOM_MADE>(out, to);
	}
	const bool found = note_event_findings(
		findings, {title, readings.date, readings.time | end_reading, description, location, categories});
#if defined(QUINTARO_ROOM_CHECKS)
	// The tests' builds check that the event kept to its parts' room, where
	// the room is made once and nothing is handed on meanwhile.
	if constexpr (!strict_profile && ROOM_MADE) {
		if (buffer->length - length_before > line_event_room(line))
			output_overrun(buffer->length - length_before, line_event_room(line));
	}
#endif
	return found;
}
