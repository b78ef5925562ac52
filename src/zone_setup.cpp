#include "zone_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "time_zone.h"

namespace {

// True if name is a path the tz database could hold: its parts letters,
// digits, _ + and -, none of them empty or starting with -, so that it
// cannot leave the folder or name an option.
bool is_zone_name(std::string_view name)
{
	if (name.empty() || name.size() >= ZONE_NAME_LIMIT)
		return false;
	bool part_start = true;
	for (const char c : name) {
		if (c == '/') {
			if (part_start)
				return false;
			part_start = true;
			continue;
		}
		const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
		const bool other = (c >= '0' && c <= '9') || c == '_' || c == '+' || c == '-';
		if (!letter && !other)
			return false;
		if (part_start && c == '-')
			return false;
		part_start = false;
	}
	return !part_start;
}

// True if the file at path starts as the compiled rules of a zone do.
bool holds_zone_rules(const char *path)
{
	const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if (fd < 0)
		return false;
	char magic[4] = {};
	const ssize_t size = read(fd, magic, sizeof magic);
	close(fd);
	return size == static_cast<ssize_t>(sizeof magic) && std::memcmp(magic, "TZif", sizeof magic) == 0;
}

} // namespace

bool load_zone_rules(std::string_view name)
{
	if (!is_zone_name(name))
		return false;
	// ":" then the file's path: the C library reads that file, and no
	// other reading of the name.
	char tz[1 + ZONE_FOLDER.size() + 1 + ZONE_NAME_LIMIT + 1] = ":";
	std::memcpy(tz + 1, ZONE_FOLDER.data(), ZONE_FOLDER.size());
	tz[1 + ZONE_FOLDER.size()] = '/';
	std::memcpy(tz + 2 + ZONE_FOLDER.size(), name.data(), name.size());
	tz[2 + ZONE_FOLDER.size() + name.size()] = '\0';
	if (!holds_zone_rules(tz + 1))
		return false;
	if (setenv("TZ", tz, 1) != 0)
		return false;
	tzset();
	return true;
}
