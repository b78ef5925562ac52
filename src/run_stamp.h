// The time a run started, for the rfc5545 profile's DTSTAMP: the clock, or
// SOURCE_DATE_EPOCH when it is set, so that a run can be reproduced byte for
// byte (the reproducible-builds convention).
#pragma once

#include <cstddef>
#include <cstdint>

#include "line_templates.h"

// 9999-12-31T23:59:59Z, the last second a DATE-TIME can hold.
constexpr std::int64_t LAST_STAMP = 253402300799;
// The form of a UTC DATE-TIME, with the places of its numbers.
constexpr auto stamp_form = literal("YYYYMMDD") + "T" + "hhmmss" + "Z";
constexpr std::size_t STAMP_SIZE = stamp_form.size;

// A plain decimal number of seconds since 1970, up to LAST_STAMP: digits
// only, no sign, no white space.
bool parse_epoch_seconds(const char *text, std::int64_t *seconds);
// SOURCE_DATE_EPOCH's value if it is set, else the clock. Returns false if
// SOURCE_DATE_EPOCH is set to anything else than such a number.
bool read_run_stamp(std::int64_t *seconds);
// seconds (0 to LAST_STAMP) in stamp_form at to.
void format_utc_stamp(std::int64_t seconds, char *to);
