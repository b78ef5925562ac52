// A time zone for the rfc5545 profile: local times of the list turned into
// the UTC instants they name there, by the rules the C library has for the
// zone (zone_setup.h loads them). Each year's changes of offset are found
// once, when a time of that year first comes, and kept; a time is then
// converted by a look at its year's few changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The longest zone name taken (the tz database's longest is 32 bytes).
constexpr std::size_t ZONE_NAME_LIMIT = 64;
// How many years' changes are kept at once, and how many changes of one
// year (the tz database has at most four in a year).
constexpr std::size_t ZONE_YEARS = 64;
constexpr std::size_t ZONE_CHANGES = 8;

// A change of a zone's offset from UTC: the offsets before and after it
// (seconds east of UTC); the local times (seconds since 1970 as if UTC)
// from which the clocks skip to it, if they do, and up to which the offset
// before it holds: where the later of the two clocks reaches it.
struct zone_change {
	std::int64_t skipped_from;
	std::int64_t until;
	std::int32_t before;
	std::int32_t after;
};

// The changes from a little before a year's first local day to a little
// after its last, and the offset before the first.
struct zone_year {
	std::int64_t year;
	// Days from 1 January 1970 to the first day of each month, by its
	// number (1 to 12).
	std::int64_t month_days[13];
	std::int32_t first_offset;
	std::uint32_t changes;
	zone_change change[ZONE_CHANGES];
};

struct time_zone {
	// Whether a zone is used; the floating local times of the list are
	// written as they are without one.
	bool set;
	char name[ZONE_NAME_LIMIT];
	std::size_t name_size;
	zone_year years[ZONE_YEARS];
};

// No zone: the times stay floating.
void time_zone_init(time_zone *zone);
// The zone named name (at most ZONE_NAME_LIMIT bytes), whose rules the C
// library now has (TZ set to it, tzset() called).
void time_zone_use(time_zone *zone, std::string_view name);

// How a local time is read in the zone.
struct zone_reading {
	// Seconds east of UTC.
	std::int32_t offset;
	// The local time does not exist: the clocks skip it. It is read with
	// the offset before the change, as is a time that occurs twice.
	bool skipped;
};

// Finds the changes of a year (1 to 9999) that bear on its local times:
// once a year of the list, out of the way of the events' own work.
__attribute__((noinline, cold)) void find_zone_changes(zone_year *y, std::int64_t year);

// The changes of a year (1 to 9999), found now if they are not kept.
inline const zone_year *zone_year_of(time_zone *zone, std::int64_t year)
{
	zone_year *y = &zone->years[static_cast<std::size_t>(year) % ZONE_YEARS];
	if (y->year != year) [[unlikely]]
		find_zone_changes(y, year);
	return y;
}

// The offset of a local time of year y in the zone: local is its seconds
// since 1 January 1970 00:00 as if it were UTC. Before a change, its local
// times are those of the offset before it, up to where the later of the
// two clocks reaches it: a time the clocks skip, or one they show twice, is
// read with the offset before.
inline zone_reading zone_offset_in_year(const zone_year *y, std::int64_t local)
{
	for (std::uint32_t i = 0; i < y->changes; ++i) {
		const zone_change &c = y->change[i];
		if (local < c.until)
			return {c.before, local >= c.skipped_from};
	}
	return {y->changes > 0 ? y->change[y->changes - 1].after : y->first_offset, false};
}

// The same, for a local time of the given year.
zone_reading zone_offset_of_local(time_zone *zone, std::int64_t local, std::int64_t year);

// The zone's offset at a UTC instant, as the C library gives it.
std::int32_t zone_offset_at(std::int64_t instant);
