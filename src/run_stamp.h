// The time a run started, for the rfc5545 profile's DTSTAMP: the clock, or
// SOURCE_DATE_EPOCH when it is set, so that a run can be reproduced byte for
// byte (the reproducible-builds convention).
#pragma once

#include <cstddef>
#include <cstdint>

// 9999-12-31T23:59:59Z, the last second a DATE-TIME can hold.
constexpr std::int64_t LAST_STAMP = 253402300799;
constexpr std::size_t STAMP_SIZE = 16; // "YYYYMMDDTHHMMSSZ"

// A plain decimal number of seconds since 1970, up to LAST_STAMP: digits
// only, no sign, no white space.
bool parse_epoch_seconds(const char *text, std::int64_t *seconds);
// SOURCE_DATE_EPOCH's value if it is set, else the clock. Returns false if
// SOURCE_DATE_EPOCH is set to anything else than such a number.
bool read_run_stamp(std::int64_t *seconds);
// seconds (0 to LAST_STAMP) as "YYYYMMDDTHHMMSSZ" at to.
void format_utc_stamp(std::int64_t seconds, char *to);
