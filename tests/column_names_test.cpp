// The names of a list's columns: each role's names as the programs that
// write such lists spell them, and the maps of their headers.

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <vector>

#include "column_names.h"

namespace {

// Checks how column names become roles, and how a whole header becomes a column_map. The first
// test puts single names through role_of_column; the other two give whole headers to map_columns
// and read the filled map. Column numbers count from 0, and -1 stands for a role that no column
// has. The tests look up a role's column through column_of, while the ignored mask and the columns
// count are read from the map directly.
int column_of(const column_map &map, column_role role)
{
	// The role's enumerator value is the index, so the role asked for must have an entry in the
	// array.
	return map.column[static_cast<std::size_t>(role)];
}

TEST(column_names, each_role_by_its_names_in_any_case_and_spacing)
{
	// The rows expecting none set the limits of a match: "Locations" must not pass for "Location",
	// and neither an empty name nor an overlong one may find a role.
	const struct {
		std::string_view name;
		column_role role;
	} cases[] = {
		{"Subject", column_role::title},
		{"TITLE", column_role::title},
		{"Betreff", column_role::title},
		{"Start Date", column_role::start_date},
		{"start_date", column_role::start_date},
		{"Beginnt am", column_role::start_date},
		{"Datum", column_role::start_date},
		{"Start Time", column_role::start_time},
		{"Beginnt um", column_role::start_time},
		{"End Date", column_role::end_date},
		{"Endet am", column_role::end_date},
		{"End Time", column_role::end_time},
		{"Ende", column_role::end_time},
		{"All Day Event", column_role::all_day},
		{"All day event", column_role::all_day},
		{"Ganzt\xc3\xa4giges Ereignis", column_role::all_day},
		{"Ganzt\xe4giges Ereignis", column_role::all_day}, // Windows-1252
		{"Description", column_role::description},
		{"Notizen", column_role::description},
		{"Location", column_role::location},
		{"Ort", column_role::location},
		{"Categories", column_role::categories},
		{"Kategorien", column_role::categories},
		{"Private", column_role::private_event},
		{"Reminder on/off", column_role::reminder_on},
		{"Erinnerung Ein/Aus", column_role::reminder_on},
		{"Reminder Date", column_role::reminder_date},
		{"Erinnerung um", column_role::reminder_time},
		{"Reminder", column_role::reminder_minutes},
		{"  \"Location\" ", column_role::location},
		{"Meeting Organizer", column_role::none},
		{"Mileage", column_role::none},
		{"", column_role::none},
		{"Locations", column_role::none},
		{"Startdatumxxxxxxxxxxxxxxxxxxxxxxxx", column_role::none},
	};
	// EXPECT_EQ lets the loop go on after a mismatch, and the streamed name tells which row
	// failed.
	for (const auto &c : cases)
		EXPECT_EQ(role_of_column(c.name), c.role) << c.name;
}

TEST(column_names, headers_of_the_lists_people_have)
{
	const std::vector<std::string_view> google = {"Subject",     "Start Date", "Start Time",
						      "End Date",    "End Time",   "All Day Event",
						      "Description", "Location",   "Private"};
	const std::vector<std::string_view> outlook = {"Subject",
						       "Start Date",
						       "Start Time",
						       "End Date",
						       "End Time",
						       "All day event",
						       "Reminder on/off",
						       "Reminder Date",
						       "Reminder Time",
						       "Meeting Organizer",
						       "Required Attendees",
						       "Optional Attendees",
						       "Meeting Resources",
						       "Billing Information",
						       "Categories",
						       "Description",
						       "Location",
						       "Mileage",
						       "Priority",
						       "Private",
						       "Sensitivity",
						       "Show time as"};
	const std::vector<std::string_view> home_made = {"Date",  "Start Time", "End Time",
							 "Title", "Location",   "Description"};
	// One map serves all three headers, so each call has to replace what the call before it left
	// there.
	column_map map{};
	ASSERT_TRUE(map_columns(google.data(), google.size(), &map));
	EXPECT_EQ(column_of(map, column_role::private_event), 8);
	EXPECT_EQ(map.ignored, 0U);
	EXPECT_EQ(map.columns, 9U);

	ASSERT_TRUE(map_columns(outlook.data(), outlook.size(), &map));
	EXPECT_EQ(column_of(map, column_role::reminder_time), 8);
	EXPECT_EQ(column_of(map, column_role::categories), 14);
	EXPECT_EQ(column_of(map, column_role::location), 16);
	// Bit n stands for column n: "Meeting Organizer" is column 9 and sets 1U << 9.
	EXPECT_EQ(map.ignored,
		  (1U << 9 | 1U << 10 | 1U << 11 | 1U << 12 | 1U << 13 | 1U << 17 | 1U << 18 | 1U << 20 | 1U << 21));
	// The count ends after the last column with a role, not at the header's width: "Private" is
	// column 19, which gives 20, though the header has 22 names and the mask still marks columns
	// 20 and 21.
	EXPECT_EQ(map.columns, 20U);

	ASSERT_TRUE(map_columns(home_made.data(), home_made.size(), &map));
	EXPECT_EQ(column_of(map, column_role::title), 3);
	EXPECT_EQ(column_of(map, column_role::start_date), 0);
	EXPECT_EQ(column_of(map, column_role::end_time), 2);
	// The outlook header had put end_date at column 3, so -1 also shows that the old entry was
	// cleared.
	EXPECT_EQ(column_of(map, column_role::end_date), -1);
}

TEST(column_names, a_header_without_a_title_or_a_start_date_names_no_columns)
{
	// Each of the first two headers lacks just one required role: this one has a date but no
	// title, the next a title but no date.
	const std::array<std::string_view, 3> no_title = {"Date", "Time", "Notes"};
	const std::array<std::string_view, 3> no_date = {"Title", "Time", "Notes"};
	const std::array<std::string_view, 4> twice = {"Title", "Date", "Subject", "Time"};
	column_map map{};
	EXPECT_FALSE(map_columns(no_title.data(), no_title.size(), &map));
	EXPECT_FALSE(map_columns(no_date.data(), no_date.size(), &map));
	// A role named twice is the first column's; the other is ignored.
	ASSERT_TRUE(map_columns(twice.data(), twice.size(), &map));
	EXPECT_EQ(column_of(map, column_role::title), 0);
	// "Subject" at column 2 repeats the title role of column 0, so its bit is the only one set, a
	// mask of 4.
	EXPECT_EQ(map.ignored, 1U << 2);
}

} // namespace
