/*
 * Takes the run's time as seconds since 1970 and writes it as digits into a fixed form. Text out
 * of range is refused and a clock out of range is clamped, so both give the 0 to LAST_STAMP that
 * format_utc_stamp needs. On a false return *seconds is left unwritten.
 */
#include "run_stamp.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

void put_digits(char *to, std::int64_t value, int digits)
{
	for (int i = digits - 1; i >= 0; --i) {
		to[i] = static_cast<char>('0' + value % 10);
		value /= 10;
	}
}

} // namespace

bool parse_epoch_seconds(const char *text, std::int64_t *seconds)
{
	// An epoch variable that is set but empty is thus refused, with no fall back to the clock.
	if (*text == '\0')
		return false;
	std::int64_t value = 0;
	for (const char *p = text; *p != '\0'; ++p) {
		if (*p < '0' || *p > '9')
			return false;
		value = value * 10 + (*p - '0');
		// Tested after each digit, so value cannot overflow however long the text is.
		if (value > LAST_STAMP)
			return false;
	}
	*seconds = value;
	return true;
}

bool read_run_stamp(std::int64_t *seconds)
{
	const char *epoch = std::getenv("SOURCE_DATE_EPOCH");
	if (epoch != nullptr)
		return parse_epoch_seconds(epoch, seconds);
	const std::time_t now = std::time(nullptr);
	*seconds = now < 0 ? 0 : now > LAST_STAMP ? LAST_STAMP : static_cast<std::int64_t>(now);
	return true;
}

void format_utc_stamp(std::int64_t seconds, char *to)
{
	// The civil date of a day number (days since 1970-01-01), after
	// Howard Hinnant's days_from_civil inverse, in eras of 400 years.
	const std::int64_t days = seconds / 86400;
	const std::int64_t second_of_day = seconds % 86400;
	// Days from 1 March of year 0, which puts a leap day last in its year: day 0 gives year_of_era
	// 369, day_of_year 306 and shifted_month 10, so 1 January 1970.
	const std::int64_t z = days + 719468;
	const std::int64_t era = z / 146097;
	const std::int64_t day_of_era = z - era * 146097;
	const std::int64_t year_of_era =
		(day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
	const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
	const std::int64_t shifted_month = (5 * day_of_year + 2) / 153; // March is 0
	const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
	const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
	const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
	// Copied first: the digits then replace the placeholder letters, leaving T and Z.
	std::memcpy(to, stamp_form.bytes, STAMP_SIZE);
	put_digits(to + stamp_form.find("YYYY"), year, 4);
	put_digits(to + stamp_form.find("MM"), month, 2);
	put_digits(to + stamp_form.find("DD"), day, 2);
	put_digits(to + stamp_form.find("hh"), second_of_day / 3600, 2);
	put_digits(to + stamp_form.find("mm"), second_of_day / 60 % 60, 2);
	put_digits(to + stamp_form.find("ss"), second_of_day % 60, 2);
}
