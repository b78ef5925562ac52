// The columns of a list whose line 1 names them, as calendar programs and
// spreadsheets write them (Google Calendar's import format, Outlook's export
// in English and German, home-made sheets): which role each column plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class column_role : unsigned char {
	none,
	title,
	start_date,
	start_time,
	end_date,
	end_time,
	all_day,
	description,
	location,
	categories,
	private_event,
	reminder_on,
	reminder_date,
	reminder_time,
	reminder_minutes,
};

// How many roles there are, none included.
constexpr std::size_t COLUMN_ROLES = static_cast<std::size_t>(column_role::reminder_minutes) + 1;

// The columns that are looked at; any after them are ignored.
constexpr std::size_t NAMED_COLUMNS = 32;

// The role of a column by its name, compared as normal_column_name makes
// it; column_role::none for a name that is none of them.
column_role role_of_column(std::string_view name);

// A header name as it is compared: its ASCII letters lowercased and its
// digits, every other byte dropped (spaces, punctuation, and the letters
// outside ASCII, which a list may hold in UTF-8 or in Windows-1252 alike:
// "Ganztägiges Ereignis" is "ganztgigesereignis" in both). Writes at most
// room bytes at to; returns how many it made.
std::size_t normal_column_name(std::string_view name, char *to, std::size_t room);

// Which column, from 0, plays each role, and the columns whose names play
// none.
struct column_map {
	// The column of each role, by its value; -1 where no column has it.
	std::int16_t column[COLUMN_ROLES];
	// The columns, from 0 (up to NAMED_COLUMNS), whose names play no role,
	// or one an earlier column plays, as bits.
	std::uint32_t ignored;
	// The last column that plays a role, plus 1.
	std::size_t columns;
};

// Maps the names of line 1's fields, count of them: true if they name a
// title column and a start-date column, the columns a list of named columns
// needs. A role named twice is the first column's.
bool map_columns(const std::string_view *names, std::size_t count, column_map *map);
