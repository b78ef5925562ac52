// The time zone: local times read by the rules the C library loads for a
// zone of the system's tz database, against offsets worked out from the
// zones' published rules; and the DTSTART and DTEND lines of an event
// written over in UTC.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "event_times.h"
#include "line_templates.h"
#include "time_zone.h"
#include "zone_setup.h"

namespace {

// The seconds since 1970 of "YYYY-MM-DD HH:MM:SS" as if it were UTC, by the
// standard library's calendar, and its year.
struct local_time {
	std::int64_t seconds;
	std::int64_t year;
};

local_time local_of(std::string_view text)
{
	const auto number = [&](std::size_t at, std::size_t size) {
		return std::stoi(std::string(text.substr(at, size)));
	};
	const std::chrono::year_month_day day{std::chrono::year{number(0, 4)},
					      std::chrono::month{static_cast<unsigned>(number(5, 2))},
					      std::chrono::day{static_cast<unsigned>(number(8, 2))}};
	const std::int64_t days = std::chrono::sys_days{day}.time_since_epoch().count();
	return {days * 86400 + number(11, 2) * 3600 + number(14, 2) * 60 + number(17, 2), number(0, 4)};
}

// A zone loaded for the C library and for the writer.
void load(time_zone *zone, const char *name)
{
	ASSERT_TRUE(load_zone_rules(name)) << name;
	time_zone_use(zone, name);
}

struct zone_case {
	const char *zone;
	const char *local;
	std::int32_t offset;
	bool skipped;
};

// A time the clocks skip and a time they show twice are read with the
// offset before the change.
const zone_case zone_cases[] = {
	{"Europe/Berlin", "2024-03-31 01:59:59", 3600, false},
	{"Europe/Berlin", "2024-03-31 02:00:00", 3600, true},
	{"Europe/Berlin", "2024-03-31 02:30:00", 3600, true},
	{"Europe/Berlin", "2024-03-31 03:00:00", 7200, false},
	{"Europe/Berlin", "2024-10-27 01:59:00", 7200, false},
	{"Europe/Berlin", "2024-10-27 02:30:00", 7200, false},
	{"Europe/Berlin", "2024-10-27 03:00:00", 3600, false},
	// Past 2037, where the rules come from the zone file's rule for later
	// years.
	{"Europe/Berlin", "2040-07-15 12:00:00", 7200, false},
	{"Europe/Berlin", "2040-01-15 12:00:00", 3600, false},
	{"Europe/Berlin", "2099-03-29 02:30:00", 3600, true},
	// Local mean time, before the zone's first change: 0:53:28.
	{"Europe/Berlin", "1890-06-01 12:00:00", 3208, false},
	{"America/New_York", "2024-03-10 02:30:00", -18000, true},
	{"America/New_York", "2024-03-10 03:00:00", -14400, false},
	{"America/New_York", "2024-11-03 01:30:00", -14400, false},
	{"America/New_York", "2024-11-03 02:00:00", -18000, false},
	{"Australia/Sydney", "2024-04-07 02:30:00", 39600, false},
	{"Australia/Sydney", "2024-10-06 02:30:00", 36000, true},
	// A change of 30 minutes.
	{"Australia/Lord_Howe", "2024-04-07 01:45:00", 39600, false},
	{"Australia/Lord_Howe", "2024-10-06 02:15:00", 37800, true},
	// The rules say winter is the negative saving; the offsets are those of
	// everyone else's reading.
	{"Europe/Dublin", "2024-03-31 01:30:00", 0, true},
	{"Europe/Dublin", "2024-10-27 01:30:00", 3600, false},
	{"Europe/Dublin", "2024-07-01 12:00:00", 3600, false},
	// An hour back for Ramadan.
	{"Africa/Casablanca", "2024-03-10 02:30:00", 3600, false},
	{"Africa/Casablanca", "2024-03-20 12:00:00", 0, false},
	{"Africa/Casablanca", "2024-04-14 02:30:00", 0, true},
	{"Africa/Casablanca", "2024-06-01 12:00:00", 3600, false},
	// No summer time after 2019; the change at midnight before it.
	{"America/Sao_Paulo", "2020-01-15 12:00:00", -10800, false},
	{"America/Sao_Paulo", "2018-11-04 00:30:00", -10800, true},
	{"America/Sao_Paulo", "2019-02-16 23:30:00", -7200, false},
	{"Asia/Tehran", "2021-03-22 00:30:00", 12600, true},
	{"Asia/Tehran", "2021-09-21 23:30:00", 16200, false},
	{"Asia/Tehran", "2024-06-01 12:00:00", 12600, false},
	{"UTC", "2024-06-01 12:00:00", 0, false},
};

TEST(time_zone, local_times_read_with_the_offset_before_a_change)
{
	for (const zone_case &c : zone_cases) {
		time_zone zone{};
		load(&zone, c.zone);
		const local_time local = local_of(c.local);
		const zone_reading reading = zone_offset_of_local(&zone, local.seconds, local.year);
		EXPECT_EQ(reading.offset, c.offset) << c.zone << " " << c.local;
		EXPECT_EQ(reading.skipped, c.skipped) << c.zone << " " << c.local;
	}
}

// Years whose changes share a place among those kept read as they do alone.
TEST(time_zone, years_kept_and_found_again)
{
	time_zone zone{};
	load(&zone, "Europe/Berlin");
	for (int round = 0; round < 3; ++round) {
		for (const char *local : {"2024-07-01 12:00:00", "2088-01-01 12:00:00", "2152-07-01 12:00:00"}) {
			const local_time t = local_of(local);
			const bool summer = std::string_view(local).substr(5, 2) == "07";
			EXPECT_EQ(zone_offset_of_local(&zone, t.seconds, t.year).offset, summer ? 7200 : 3600) << local;
		}
	}
}

TEST(time_zone, names_that_are_no_zone)
{
	for (const char *name : {"", "Mars/Olympus", "/usr/share/zoneinfo/UTC", "../zoneinfo/UTC", "Europe/../UTC",
				 "Europe//Berlin", "Europe/", "Europe", "zone.tab", "-UTC", "UTC ", "Europe/Berlin\n"})
		EXPECT_FALSE(load_zone_rules(name)) << name;
	for (const char *name : {"UTC", "Etc/GMT+5", "America/Argentina/Buenos_Aires", "US/Eastern"})
		EXPECT_TRUE(load_zone_rules(name)) << name;
}

// The lines of an event's start and end, as put_start_and_end writes them,
// with these local digits.
std::string local_lines(std::string_view start, std::string_view end)
{
	return "DTSTART:" + std::string(start) + std::string(line_end.view()) + "DTEND:" + std::string(end) +
	       std::string(line_end.view());
}

TEST(time_zone, start_and_end_written_in_utc)
{
	const struct {
		const char *zone;
		const char *start;
		const char *end;
		bool list_end;
		const char *utc_start;
		const char *utc_end;
		unsigned found;
	} cases[] = {
		// Without a list's end, 3 hours of elapsed time, across a change.
		{"Europe/Berlin", "20240331T010000", "20240331T040000", false, "20240331T000000Z", "20240331T030000Z",
		 0},
		{"Europe/Berlin", "20240331T023000", "20240331T053000", false, "20240331T013000Z", "20240331T043000Z",
		 READ_START_SKIPPED},
		// A list's end, read as its start is.
		{"Europe/Berlin", "20241027T013000", "20241027T023000", true, "20241026T233000Z", "20241027T003000Z",
		 0},
		{"America/New_York", "20240309T230000", "20240310T023000", true, "20240310T040000Z", "20240310T073000Z",
		 READ_END_SKIPPED},
		// Days, months and years turned over.
		{"Pacific/Kiritimati", "20240101T050000", "20240101T080000", false, "20231231T150000Z",
		 "20231231T180000Z", 0},
		{"America/Los_Angeles", "20241231T200000", "20241231T230000", false, "20250101T040000Z",
		 "20250101T070000Z", 0},
		// Seconds of the local mean time, on the first of a month and on
		// another day.
		{"Europe/Berlin", "18900601T120000", "18900601T150000", false, "18900601T110632Z", "18900601T140632Z",
		 0},
		{"Europe/Berlin", "18900615T000500", "18900615T030500", false, "18900614T231132Z", "18900615T021132Z",
		 0},
		// Before the first instant DTSTART can write (Tokyo's local mean time
		// is 9:18:59 ahead): the first one, for the end too.
		{"Asia/Tokyo", "00010101T003000", "00010101T033000", false, "00010101T000000Z", "00010101T000000Z", 0},
		{"Asia/Tokyo", "00010101T103000", "00010101T133000", false, "00010101T011101Z", "00010101T041101Z", 0},
	};
	for (const auto &c : cases) {
		time_zone zone{};
		load(&zone, c.zone);
		std::string lines = local_lines(c.start, c.end);
		lines.resize(START_LINES_LIMIT);
		const unsigned found = put_zoned_times(&zone, lines.data(), c.list_end);
		EXPECT_EQ(lines.substr(0, zoned_lines.size), local_lines(c.utc_start, c.utc_end))
			<< c.zone << " " << c.start;
		EXPECT_EQ(found, c.found) << c.zone << " " << c.start;
	}
}

} // namespace
