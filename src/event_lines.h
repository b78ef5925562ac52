// The lines of an event, as compile-time texts, and the list of its parts
// in the order they are written, which gives the room an event takes in
// the output buffer: the writer makes its room from this list alone.
#pragma once

#include <cstddef>

#include "event_times.h"
#include "event_uid.h"
#include "line_templates.h"
#include "output_buffer.h"
#include "run_stamp.h"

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
inline constexpr auto location_name = literal("LOCATION:");
inline constexpr auto private_class_line = literal("CLASS:PRIVATE") + line_end;
inline constexpr auto categories_name = literal("CATEGORIES:");
// A reminder: a VALARM that shows the event's title some minutes before
// its start.
inline constexpr auto alarm_begin_lines = literal("BEGIN:VALARM") + line_end + "ACTION:DISPLAY" + line_end;
inline constexpr auto alarm_description_name = literal("DESCRIPTION:");
inline constexpr auto alarm_trigger_name = literal("TRIGGER:-PT");
inline constexpr auto alarm_end_lines = literal("M") + line_end + "END:VALARM" + line_end;
// The most digits of its minutes.
constexpr std::size_t ALARM_MINUTE_DIGITS = 10;
// An event starts with one store of its first line and the title's name,
// and the plain profile's description's line ends with one store of that
// line end and the event's end.
inline constexpr auto event_begin_and_summary = event_begin_line + summary_name;
inline constexpr auto description_end_and_event_end = line_end + event_end_lines;

// The rfc5545 profile's lines before END:VEVENT: the UID and the time
// stamp.
constexpr auto identity_lines =
	literal("UID:") + "uuuuuuuu-uuuu-uuuu-uuuu-uuuuuuuuuuuu" + line_end + "DTSTAMP:" + stamp_form + line_end;
constexpr std::size_t UID_AT = identity_lines.find("uuuu");
constexpr std::size_t STAMP_AT = identity_lines.find(stamp_form.view());
static_assert(identity_lines.view().find(line_end.view(), UID_AT) - UID_AT == UID_SIZE);
// The UID is derived from the DTSTART value as event times writes it.
static_assert(UID_START_SIZE == START_VALUE_SIZE);

// The most bytes a text property takes for one byte of its text: the plain
// profile copies it; in the rfc5545 profile a byte may take three when it
// is escaped or replaced, and the folds less than one.
constexpr std::size_t TEXT_BYTE_LIMIT = strict_profile ? 4 : 1;
// The most bytes a text property takes besides its name and its text: its
// line end, and in the rfc5545 profile what the folds' share past the
// text's own may round up to and a line end more.
constexpr std::size_t TEXT_LINES_LIMIT = strict_profile ? line_end.size + 1 + line_end.size : line_end.size;

// One part of an event: its fixed bytes, and whether a text of the line
// goes into it; some parts are the rfc5545 profile's only.
struct event_part {
	std::size_t fixed;
	bool text;
	bool written;
};

// An event's parts in the order they are written, each named by its place
// in event_parts.
enum event_part_name {
	TITLE_PART,
	TIMES_PART,
	LOCATION_PART,
	CLASS_PART,
	CATEGORIES_PART,
	DESCRIPTION_PART,
	IDENTITY_PART,
	ALARM_PART,
	END_PART,
	EVENT_PARTS
};
inline constexpr event_part event_parts[EVENT_PARTS] = {
	// BEGIN:VEVENT and SUMMARY.
	{event_begin_and_summary.size + TEXT_LINES_LIMIT, true, true},
	// DTSTART and DTEND.
	{START_LINES_LIMIT, false, true},
	// LOCATION, where a list's columns name one.
	{location_name.size + TEXT_LINES_LIMIT, true, true},
	// CLASS:PRIVATE, where a list's private column says so.
	{private_class_line.size, false, true},
	// CATEGORIES, where a list's columns name them.
	{categories_name.size + TEXT_LINES_LIMIT, true, true},
	// DESCRIPTION, where the line has one.
	{description_name.size + TEXT_LINES_LIMIT, true, true},
	// UID and DTSTAMP.
	{identity_lines.size, false, strict_profile},
	// A VALARM, where a list's reminder columns ask for one, with the title
	// again.
	{alarm_begin_lines.size + alarm_description_name.size + TEXT_LINES_LIMIT + alarm_trigger_name.size +
		 ALARM_MINUTE_DIGITS + alarm_end_lines.size,
	 true, true},
	// END:VEVENT, and the plain profile's empty line.
	{event_end_lines.size, false, true},
};

// The fixed bytes of the parts from first to last.
constexpr std::size_t fixed_room(event_part_name first, event_part_name last)
{
	std::size_t room = 0;
	for (int part = first; part <= last; ++part) {
		if (event_parts[part].written)
			room += event_parts[part].fixed;
	}
	return room;
}

// The most bytes PART takes of the output buffer with a text of text_size
// bytes (if it holds one).
template <event_part_name PART> constexpr std::size_t part_room(std::size_t text_size = 0)
{
	constexpr event_part p = event_parts[PART];
	if constexpr (!p.written)
		return 0;
	else if constexpr (p.text)
		return p.fixed + TEXT_BYTE_LIMIT * text_size;
	else
		return p.fixed;
}

// The most bytes the parts from FIRST to LAST take, with texts of text_size
// bytes in all.
template <event_part_name FIRST, event_part_name LAST> constexpr std::size_t parts_room(std::size_t text_size)
{
	constexpr std::size_t fixed = fixed_room(FIRST, LAST);
	return fixed + TEXT_BYTE_LIMIT * text_size;
}

// The bytes of an event's lines besides its texts.
inline constexpr std::size_t EVENT_LINES_SIZE = fixed_room(TITLE_PART, END_PART);

// The most bytes the event of a line of line_size bytes takes: its texts
// are among the line's bytes.
constexpr std::size_t event_room(std::size_t line_size)
{
	return parts_room<TITLE_PART, END_PART>(line_size);
}

// The longest line whose event's room can be made at once.
constexpr std::size_t LINE_ROOM_LIMIT = (OUTPUT_BUFFER_SIZE - EVENT_LINES_SIZE) / TEXT_BYTE_LIMIT;
