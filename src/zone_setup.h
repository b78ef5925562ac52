// Start-up of a time zone for the rfc5545 profile: a name of the system's
// tz database checked, and its rules loaded into the C library's local
// time, before confinement.
#pragma once

#include <string_view>

// The folder of the system's tz database.
constexpr std::string_view ZONE_FOLDER = "/usr/share/zoneinfo";

// True if name is a zone of the tz database in ZONE_FOLDER: a relative
// path of letters, digits and _ + - / (no . and no empty part), to a file
// of compiled rules. Its rules are then the C library's local time (TZ
// names the file, tzset() has read it).
bool load_zone_rules(std::string_view name);
