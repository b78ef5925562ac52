#include "time_zone.h"

#include <cstring>
#include <ctime>
#include <limits>

#include "civil_days.h"

namespace {

constexpr std::int64_t DAY = 86400;
// A year's changes are looked for from two days before its first local day
// to two days after its last: no offset is as much as a day.
constexpr std::int64_t MARGIN = 2 * DAY;
// The offset is looked at every two days, and a change found between two
// looks by halving: two changes less than two days apart that come back to
// the same offset would go unseen. The tz database's shortest such stretch
// lasts four days (Africa/Freetown, September 1939); the next, seven
// (Brazil in October 2000, Gaza and Hebron in October 2040).
constexpr std::int64_t STEP = 2 * DAY;
constexpr std::int64_t NO_YEAR = std::numeric_limits<std::int64_t>::min();

// The first instant in (from, to] whose offset is not from_offset, where
// to's is not.
std::int64_t first_instant_after(std::int64_t from, std::int64_t to, std::int32_t from_offset)
{
	while (to - from > 1) {
		const std::int64_t middle = from + (to - from) / 2;
		if (zone_offset_at(middle) == from_offset)
			from = middle;
		else
			to = middle;
	}
	return to;
}

} // namespace

void find_zone_changes(zone_year *y, std::int64_t year)
{
	for (std::size_t month = 1; month <= 12; ++month)
		y->month_days[month] = days_from_civil(year, static_cast<std::int64_t>(month), 1);
	y->year = year;
	y->changes = 0;
	const std::int64_t end = days_from_civil(year + 1, 1, 1) * DAY + MARGIN;
	std::int64_t at = y->month_days[1] * DAY - MARGIN;
	std::int32_t offset = zone_offset_at(at);
	y->first_offset = offset;
	while (at < end) {
		const std::int64_t next = end - at > STEP ? at + STEP : end;
		const std::int32_t next_offset = zone_offset_at(next);
		if (next_offset == offset) {
			at = next;
			continue;
		}
		at = first_instant_after(at, next, offset);
		const std::int32_t after = zone_offset_at(at);
		if (y->changes < ZONE_CHANGES) {
			const std::int64_t until = at + (after > offset ? after : offset);
			y->change[y->changes++] = {after > offset ? at + offset : until, until, offset, after};
		}
		offset = after;
	}
}

std::int32_t zone_offset_at(std::int64_t instant)
{
	const auto t = static_cast<std::time_t>(instant);
	std::tm local{};
	if (localtime_r(&t, &local) == nullptr)
		return 0;
	return static_cast<std::int32_t>(local.tm_gmtoff);
}

void time_zone_init(time_zone *zone)
{
	zone->set = false;
	zone->name_size = 0;
	for (zone_year &y : zone->years)
		y.year = NO_YEAR;
}

void time_zone_use(time_zone *zone, std::string_view name)
{
	time_zone_init(zone);
	zone->set = true;
	zone->name_size = name.size() < ZONE_NAME_LIMIT ? name.size() : ZONE_NAME_LIMIT;
	std::memcpy(zone->name, name.data(), zone->name_size);
}

zone_reading zone_offset_of_local(time_zone *zone, std::int64_t local, std::int64_t year)
{
	return zone_offset_in_year(zone_year_of(zone, year), local);
}
