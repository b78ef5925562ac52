// Days of the Gregorian calendar, counted from 1 January 1970.
#pragma once

#include <cstdint>

// The days from 1 January 1970 to a date, day of month (1 to 12) of year
// (H. Hinnant's days_from_civil); before 1970, negative.
constexpr std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day)
{
	year -= month <= 2 ? 1 : 0;
	const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
	const std::int64_t of_era = year - era * 400;
	const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
	const std::int64_t day_of_era = of_era * 365 + of_era / 4 - of_era / 100 + day_of_year;
	return era * 146097 + day_of_era - 719468;
}
static_assert(days_from_civil(1970, 1, 1) == 0 && days_from_civil(2000, 3, 1) == 11017 &&
	      days_from_civil(1, 1, 1) == -719162);
