// quintaro-vdir's writer: a checked calendar into a folder, one file per
// event (a vdir, as vdirsyncer and khal read it).
#pragma once

#include <string>

#include "vdir_calendar.h"

// Writes calendar into the folder at path, which is made if it is missing:
// each event as UID.ics, a calendar object of its own. A file that already
// holds the same object but for its DTSTAMP lines is left untouched. With
// prune, the files named like the UID of an event that is not in calendar
// are removed. Returns what went wrong, or an empty text.
std::string store_calendar(const char *path, const vdir_calendar &calendar, bool prune);
