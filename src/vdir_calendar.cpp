// quintaro-vdir's reader. The calendar it takes is the one quintaro-rfc5545
// writes: BEGIN:VCALENDAR, header properties, events one after another, each
// with exactly one UID of the UUID form and the components nested in it
// (such as VALARM), and END:VCALENDAR; every line ends in CR LF, is UTF-8
// without control characters but tab, and none is longer than RFC 5545's 75
// octets; every content line starts with a property name, and holds a
// colon. The lines that give the structure (BEGIN, END, UID and DTSTAMP)
// may not be folded, so that they are read here as every calendar reader
// reads them.

#include "vdir_calendar.h"

#include <algorithm>
#include <array>

#include "utf8.h"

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

// True if the content line that starts at offset, with the lines that
// continue it, holds a colon.
bool has_colon(std::string_view input, std::size_t offset)
{
	for (;;) {
		const std::size_t feed = input.find('\n', offset);
		const std::string_view line =
			input.substr(offset, feed == std::string_view::npos ? feed : feed - offset);
		if (line.find(':') != std::string_view::npos)
			return true;
		if (feed == std::string_view::npos || !is_continuation(input.substr(feed + 1)))
			return false;
		offset = feed + 1;
	}
}

// What makes a line's octets no text: a zero byte, another control
// character than tab, or octets that are not UTF-8. Each line is whole
// characters, as quintaro-rfc5545 folds between them. Empty if none.
std::string_view text_problem(std::string_view line)
{
	for (const char c : line) {
		if (c == '\0')
			return "a zero byte";
		if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7f')
			return "a control character";
	}
	return is_valid_utf8(line.data(), line.size()) ? std::string_view{} : "invalid UTF-8";
}

// True if line is "BEGIN:name" or "END:name" for the given keyword and
// name, without regard to case.
bool is_delimiter(std::string_view line, std::string_view keyword, std::string_view name)
{
	return line.size() == keyword.size() + 1 + name.size() &&
	       same_ignoring_case(line.substr(0, keyword.size()), keyword) && line[keyword.size()] == ':' &&
	       same_ignoring_case(line.substr(keyword.size() + 1), name);
}

// True if c may be in an iana-token or x-name of RFC 5545.
bool is_name_character(char c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_name(std::string_view name)
{
	return !name.empty() && std::all_of(name.begin(), name.end(), is_name_character);
}

// True if the content line that starts at offset, with the lines that
// continue it, starts with a property name ended by its value's colon or
// its first parameter's semicolon. A line of text that lost its fold
// ("Room 4: upstairs") has none; calendar readers refuse such a line or
// drop it.
bool starts_with_name(std::string_view input, std::size_t offset)
{
	std::size_t length = 0;
	for (bool first = true;; first = false) {
		const std::size_t feed = input.find('\n', offset);
		std::string_view line = input.substr(offset, feed == std::string_view::npos ? feed : feed - offset);
		if (line.ends_with('\r'))
			line.remove_suffix(1);
		if (!first)
			line.remove_prefix(1);
		const std::size_t end = line.find_first_of(":;");
		const std::string_view part = line.substr(0, end);
		if (!std::all_of(part.begin(), part.end(), is_name_character))
			return false;
		length += part.size();
		if (end != std::string_view::npos)
			return length > 0;
		if (feed == std::string_view::npos || !is_continuation(input.substr(feed + 1)))
			return false;
		offset = feed + 1;
	}
}

// True if name may be that of a component nested in an event: a name that
// is neither an event's nor a calendar's.
bool nestable(std::string_view name)
{
	return is_name(name) && !same_ignoring_case(name, "VEVENT") && !same_ignoring_case(name, "VCALENDAR");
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
	// The components begun inside the event and not yet ended, as their
	// BEGIN lines name them.
	std::array<std::string_view, VDIR_NESTING_LIMIT> nested;
	std::size_t depth;
};

// Takes a content line inside an event, the line of input from offset to
// end (its CR LF); returns why it is out of place, or an empty text.
std::string take_event_line(reader *r, std::string_view input, std::size_t offset, std::size_t end, std::size_t number)
{
	const std::string_view line = input.substr(offset, end - offset);
	const std::string_view name = property_name(line);
	const std::string_view open = r->depth == 0 ? "VEVENT" : r->nested[r->depth - 1];
	if (is_delimiter(line, "END", open)) {
		if (r->depth > 0) {
			--r->depth;
			return {};
		}
		if (r->event.uid.empty())
			return at_line(r->event.line, "an event without UID");
		r->event.lines = input.substr(r->event_begin, end + 2 - r->event_begin);
		r->calendar->events.push_back(r->event);
		r->where = place::between;
		return {};
	}
	if (same_ignoring_case(name, "BEGIN") && line.size() > name.size() && line[name.size()] == ':' &&
	    nestable(line.substr(name.size() + 1)) && r->depth < VDIR_NESTING_LIMIT) {
		r->nested[r->depth++] = line.substr(name.size() + 1);
		return {};
	}
	if (same_ignoring_case(name, "BEGIN") || same_ignoring_case(name, "END"))
		return at_line(number, "END:" + std::string(open) + " expected");
	// A UID inside a nested component (an alarm's, RFC 9074) is not the
	// event's.
	if (r->depth == 0 && same_ignoring_case(name, "UID")) {
		if (!r->event.uid.empty())
			return at_line(number, "a second UID in one event");
		const std::string_view value = line.substr(name.size());
		if (value.empty() || value[0] != ':' || !is_uuid(value.substr(1)))
			return at_line(number, "UID is not of the form " + std::string(UUID_PATTERN) +
						       " (x a lower-case hexadecimal digit)");
		r->event.uid = value.substr(1);
	}
	return {};
}

// Takes one line, CR LF left off, that starts at offset; returns why it is
// out of place, or an empty text.
std::string take_line(reader *r, std::string_view input, std::size_t offset, std::size_t end, std::size_t number)
{
	const std::string_view line = input.substr(offset, end - offset);
	if (!is_continuation(line) && !has_colon(input, offset))
		return at_line(number, "a line without a colon");
	if (!is_continuation(line) && !starts_with_name(input, offset))
		return at_line(number, "a line without a property name");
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
				r->depth = 0;
				r->where = place::event;
			}
			return {};
		}
		if (r->where == place::header && !other_structure)
			return {};
		return at_line(number, "BEGIN:VEVENT or END:VCALENDAR expected");
	case place::event:
		return take_event_line(r, input, offset, end, number);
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
	reader r{calendar, place::start, 0, 0, {}, {}, {}, 0};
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
		const std::string_view text = text_problem(input.substr(offset, end - offset));
		if (!text.empty())
			return at_line(number, text);
		std::string problem = take_line(&r, input, offset, end, number);
		if (!problem.empty())
			return problem;
		if (r.where == place::header && feed + 1 - r.header_begin > VDIR_HEADER_LIMIT)
			return at_line(number, "a header longer than " + std::to_string(VDIR_HEADER_LIMIT) + " octets");
		offset = feed + 1;
	}
	if (r.where == place::event)
		return "END:VEVENT missing for the event at line " + std::to_string(r.event.line);
	if (r.where != place::end)
		return "END:VCALENDAR missing";
	return check_unique(&calendar->events);
}
