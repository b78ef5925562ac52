/*
 * Matches the header fields of a list to the roles its columns play. map_columns passes each field
 * to role_of_column, which reduces it with normal_column_name and looks for the result in a fixed
 * table of English and German names. The outcome goes into the caller's column_map, and no state
 * is kept between calls.
 */
#include "column_names.h"

namespace {

struct named_role {
	// An entry spelled with a capital, a space or an umlaut could never match, since the compared
	// text has lost them.
	std::string_view name; // as normal_column_name makes it
	column_role role;
};

// The names each role goes by. Reminder alone is Google's minutes before
// the start; Outlook's reminder is on or off, with a date and a time.
constexpr named_role named_roles[] = {
	{"subject", column_role::title},
	{"title", column_role::title},
	{"summary", column_role::title},
	{"event", column_role::title},
	{"betreff", column_role::title},
	{"titel", column_role::title},
	{"startdate", column_role::start_date},
	{"date", column_role::start_date},
	{"beginntam", column_role::start_date},
	{"datum", column_role::start_date},
	{"startdatum", column_role::start_date},
	{"starttime", column_role::start_time},
	{"time", column_role::start_time},
	{"start", column_role::start_time},
	{"beginntum", column_role::start_time},
	{"uhrzeit", column_role::start_time},
	{"beginn", column_role::start_time},
	{"enddate", column_role::end_date},
	{"endetam", column_role::end_date},
	{"enddatum", column_role::end_date},
	{"endtime", column_role::end_time},
	{"end", column_role::end_time},
	{"endetum", column_role::end_time},
	{"ende", column_role::end_time},
	{"alldayevent", column_role::all_day},
	{"allday", column_role::all_day},
	{"ganztgigesereignis", column_role::all_day},
	{"ganztgig", column_role::all_day},
	{"description", column_role::description},
	{"notes", column_role::description},
	{"details", column_role::description},
	{"beschreibung", column_role::description},
	{"notizen", column_role::description},
	{"location", column_role::location},
	{"where", column_role::location},
	{"place", column_role::location},
	{"ort", column_role::location},
	{"categories", column_role::categories},
	{"category", column_role::categories},
	{"kategorien", column_role::categories},
	{"kategorie", column_role::categories},
	{"private", column_role::private_event},
	{"privat", column_role::private_event},
	{"reminderonoff", column_role::reminder_on},
	{"erinnerungeinaus", column_role::reminder_on},
	{"reminderdate", column_role::reminder_date},
	{"erinnerungam", column_role::reminder_date},
	{"remindertime", column_role::reminder_time},
	{"erinnerungum", column_role::reminder_time},
	{"reminder", column_role::reminder_minutes},
};

// The longest name in the table: a longer one is none of them.
constexpr std::size_t longest_name = [] {
	std::size_t longest = 0;
	// Taken from the table, so a longer name added there also enlarges the buffer in
	// role_of_column.
	for (const named_role &n : named_roles)
		longest = n.name.size() > longest ? n.name.size() : longest;
	return longest;
}();

} // namespace

std::size_t normal_column_name(std::string_view name, char *to, std::size_t room)
{
	std::size_t made = 0;
	for (const char c : name) {
		const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
		if (!letter && !(c >= '0' && c <= '9'))
			continue;
		// A full buffer ends the copy silently: a result equal to room may be a cut name. No
		// terminating zero is written.
		if (made == room)
			break;
		// Setting bit 0x20 lowercases an ASCII letter: 'D' (0x44) becomes 'd' (0x64).
		to[made++] = letter ? static_cast<char>(c | 0x20) : c;
	}
	return made;
}

column_role role_of_column(std::string_view name)
{
	// One byte more than the longest name, so that a longer one differs.
	char normal[longest_name + 1];
	const std::size_t size = normal_column_name(name, normal, sizeof normal);
	const std::string_view made{normal, size};
	for (const named_role &n : named_roles) {
		// The whole text must match. A field with no ASCII letter or digit is reduced to nothing
		// and gets no role, as no entry is empty.
		if (n.name == made)
			return n.role;
	}
	return column_role::none;
}

bool map_columns(const std::string_view *names, std::size_t count, column_map *map)
{
	*map = column_map{};
	// The zeros from the reset would read as column 0, a real column.
	for (std::int16_t &column : map->column)
		column = -1;
	// The bound also keeps the shifts below within the 32 bits of ignored.
	for (std::size_t i = 0; i < count && i < NAMED_COLUMNS; ++i) {
		const column_role role = role_of_column(names[i]);
		auto &column = map->column[static_cast<std::size_t>(role)];
		if (role == column_role::none) {
			map->ignored |= std::uint32_t{1} << i;
			continue;
		}
		// "Subject,Title,Date" keeps column 0 as the title and sets bit 1 of ignored.
		if (column >= 0) {
			map->ignored |= std::uint32_t{1} << i;
			continue;
		}
		column = static_cast<std::int16_t>(i);
		// As i only grows, the last assignment stands; ignored columns at the end don't count.
		map->columns = i + 1;
	}
	// The map is filled in even when this is false, as for "Title,Start", where "start" names a
	// time.
	return map->column[static_cast<std::size_t>(column_role::title)] >= 0 &&
	       map->column[static_cast<std::size_t>(column_role::start_date)] >= 0;
}
