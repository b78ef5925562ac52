// An event as the line reader hands it to the writer: the texts of its
// line's fields, and what writing it found in each of them for the line's
// warnings. The contract between the scanner and the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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
// The properties a list's named columns add have findings of their own,
// after the fields'.
constexpr int FINDING_LOCATION = EVENT_FIELDS + 1;
constexpr int FINDING_CATEGORIES = EVENT_FIELDS + 2;
constexpr int FINDING_SLOTS = FINDING_CATEGORIES;

struct event_findings {
	unsigned field[FINDING_SLOTS];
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
	// How each text is written (TEXT_LITERAL, TEXT_LINE_BREAKS).
	unsigned title_form;
	unsigned description_form;
	// A list's end date and end time, where its columns name them; without
	// data otherwise.
	std::string_view end_date;
	std::string_view end_time;
	// A list's location, where its columns name one, and how it is
	// written; without data otherwise.
	std::string_view location;
	unsigned location_form;
	// Whether a list's private column says so.
	bool private_event;
	// A list's categories, their names separated by commas, where its
	// columns name them; without data otherwise.
	std::string_view categories;
	unsigned categories_form;
	// The minutes before the start that a list's reminder columns ask a
	// VALARM for, or -1 for none.
	std::int64_t alarm_minutes;
};
