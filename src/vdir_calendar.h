// quintaro-vdir's reader: a calendar as quintaro-rfc5545 writes it, checked
// whole and taken apart into its header, its events and its footer. Nothing
// is copied: every part is a view into the input.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A physical line may hold this many octets before its CR LF: the length
// RFC 5545 folds at, as quintaro-rfc5545 does.
constexpr std::size_t VDIR_LINE_LIMIT = 75;
// The header, copied into every event's file, may hold this many octets
// with its line ends; quintaro-rfc5545's holds about a hundred.
constexpr std::size_t VDIR_HEADER_LIMIT = 4096;
// An event may hold components (such as VALARM) nested this deep.
constexpr std::size_t VDIR_NESTING_LIMIT = 8;
// The UID form, which every event's UID must have: x is a lower-case
// hexadecimal digit.
constexpr std::string_view UUID_PATTERN = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";

struct vdir_event {
	std::string_view uid;
	std::string_view lines; // from BEGIN:VEVENT to END:VEVENT's CR LF, with
				// the components inside it
	std::size_t line;       // the number of its BEGIN:VEVENT line
};

struct vdir_calendar {
	std::string_view header;        // from BEGIN:VCALENDAR to the first event
	std::string_view footer;        // END:VCALENDAR and its CR LF
	std::vector<vdir_event> events; // sorted by UID
};

// Checks input and fills calendar with its parts. Returns what makes input
// no such calendar, or an empty text if it is one.
std::string split_calendar(std::string_view input, vdir_calendar *calendar);
// True if text has the UUID form.
bool is_uuid(std::string_view text);
// True if the content line is a property called name (names are not case
// sensitive).
bool is_property(std::string_view line, std::string_view name);
