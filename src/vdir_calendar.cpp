// quintaro-vdir's reader. The calendar it takes is the one quintaro-rfc5545
// writes: BEGIN:VCALENDAR, header properties, events one after another, each
// with exactly one UID of the UUID form, and END:VCALENDAR; every line ends
// in CR LF and none is longer than RFC 5545's 75 octets. The lines that
// give the structure (BEGIN, END, UID and DTSTAMP) may not be folded, so
// that they are read here as every calendar reader reads them.

#include "vdir_calendar.h"

#include <algorithm>

namespace {

char ascii_lower(char c)
{
	return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b)
{
	return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
						  [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// A property's name ends at its value's colon or its first parameter's
// semicolon.
std::string_view property_name(std::string_view line)
{
	return line.substr(0, line.find_first_of(":;"));
}

bool is_continuation(std::string_view line)
{
	return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

std::string at_line(std::size_t number, std::string_view what)
{
	return "line " + std::to_string(number) + ": " + std::string(what);
}

enum class place { start, header, event, between, end };

struct reader {
	vdir_calendar *calendar;
	place where;
	std::size_t header_begin;
	std::size_t event_begin;
	vdir_event event;
	// The name of the last content line if it may not be continued, else
	// empty.
	std::string_view unfoldable;
};

// Takes one line, CR LF left off, that starts at offset; returns why it is
// out of place, or an empty text.
std::string take_line(reader *r, std::string_view input, std::size_t offset, std::size_t end, std::size_t number)
{
	const std::string_view line = input.substr(offset, end - offset);
	if (is_continuation(line)) {
		if (!r->unfoldable.empty())
			return at_line(number, "a folded " + std::string(r->unfoldable) + " line");
		if (r->where == place::event || r->where == place::header)
			return {};
	}
	const std::string_view name = property_name(line);
	r->unfoldable = {};
	for (const std::string_view structural : {"BEGIN", "END", "UID", "DTSTAMP"}) {
		if (same_ignoring_case(name, structural))
			r->unfoldable = structural;
	}
	const bool begins_event = same_ignoring_case(line, "BEGIN:VEVENT");
	const bool ends_calendar = same_ignoring_case(line, "END:VCALENDAR");
	const bool other_structure = same_ignoring_case(name, "BEGIN") || same_ignoring_case(name, "END");
	switch (r->where) {
	case place::start:
		if (!same_ignoring_case(line, "BEGIN:VCALENDAR"))
			return at_line(number, "BEGIN:VCALENDAR expected");
		r->header_begin = offset;
		r->where = place::header;
		return {};
	case place::header:
	case place::between:
		if (begins_event || ends_calendar) {
			if (r->where == place::header)
				r->calendar->header = input.substr(r->header_begin, offset - r->header_begin);
			if (ends_calendar) {
				r->calendar->footer = input.substr(offset, end + 2 - offset);
				r->where = place::end;
			} else {
				r->event_begin = offset;
				r->event = {{}, {}, number};
				r->where = place::event;
			}
			return {};
		}
		if (r->where == place::header && !other_structure)
			return {};
		return at_line(number, "BEGIN:VEVENT or END:VCALENDAR expected");
	case place::event:
		if (same_ignoring_case(line, "END:VEVENT")) {
			if (r->event.uid.empty())
				return at_line(r->event.line, "an event without UID");
			r->event.lines = input.substr(r->event_begin, end + 2 - r->event_begin);
			r->calendar->events.push_back(r->event);
			r->where = place::between;
			return {};
		}
		if (other_structure)
			return at_line(number, "END:VEVENT expected");
		if (same_ignoring_case(name, "UID")) {
			if (!r->event.uid.empty())
				return at_line(number, "a second UID in one event");
			const std::string_view value = line.substr(name.size());
			if (value.empty() || value[0] != ':' || !is_uuid(value.substr(1)))
				return at_line(number, "UID is not of the form " + std::string(UUID_PATTERN) +
							       " (x a lower-case hexadecimal digit)");
			r->event.uid = value.substr(1);
		}
		return {};
	case place::end:
		break;
	}
	return at_line(number, "text after END:VCALENDAR");
}

// Two events with the same UID would be written to the same file.
std::string check_unique(std::vector<vdir_event> *events)
{
	std::sort(events->begin(), events->end(), [](const vdir_event &a, const vdir_event &b) {
		return a.uid != b.uid ? a.uid < b.uid : a.line < b.line;
	});
	const auto twice = std::adjacent_find(events->begin(), events->end(),
					      [](const vdir_event &a, const vdir_event &b) { return a.uid == b.uid; });
	if (twice == events->end())
		return {};
	return at_line(twice[1].line, "the same UID as the event at line " + std::to_string(twice[0].line));
}

} // namespace

bool is_uuid(std::string_view text)
{
	return text.size() == UUID_PATTERN.size() &&
	       std::equal(text.begin(), text.end(), UUID_PATTERN.begin(), [](char c, char pattern) {
		       return pattern == 'x' ? (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') : c == pattern;
	       });
}

bool is_property(std::string_view line, std::string_view name)
{
	return !is_continuation(line) && same_ignoring_case(property_name(line), name);
}

std::string split_calendar(std::string_view input, vdir_calendar *calendar)
{
	*calendar = {};
	if (input.empty())
		return "no calendar on standard input";
	reader r{calendar, place::start, 0, 0, {}, {}};
	std::size_t number = 0;
	for (std::size_t offset = 0; offset < input.size();) {
		++number;
		const std::size_t feed = input.find('\n', offset);
		if (feed == std::string_view::npos || feed == offset || input[feed - 1] != '\r')
			return at_line(number, "does not end in CR LF");
		const std::size_t end = feed - 1;
		if (input.substr(offset, end - offset).find('\r') != std::string_view::npos)
			return at_line(number, "a carriage return inside the line");
		if (end - offset > VDIR_LINE_LIMIT)
			return at_line(number, "longer than " + std::to_string(VDIR_LINE_LIMIT) + " octets");
		if (end == offset)
			return at_line(number, "an empty line");
		std::string problem = take_line(&r, input, offset, end, number);
		if (!problem.empty())
			return problem;
		offset = feed + 1;
	}
	if (r.where == place::event)
		return "END:VEVENT missing for the event at line " + std::to_string(r.event.line);
	if (r.where != place::end)
		return "END:VCALENDAR missing";
	return check_unique(&calendar->events);
}
