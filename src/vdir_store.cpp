// quintaro-vdir's writer. A file that changes is replaced whole: its new
// object goes to a temporary file in the folder (a hidden name that does not
// end in .ics, which vdir readers skip), flushed to the disk, and the
// temporary files are renamed over the old ones only once every changed
// object has been written, so a failure while writing (a full disk, a folder
// that cannot be written) leaves the folder as it was, without a temporary
// file, and a crash of the system leaves no file half-written. A run that
// was killed leaves its temporary files behind; each run first removes those
// whose process has gone and that were last written an hour ago or more, so
// that a run in another PID namespace or on another host, which looks gone,
// keeps its files while it writes. Files are opened relative to the folder
// and never through a symbolic link: a link named like an event's file is
// replaced by the file, not followed. A file that is gone when it would be
// removed, taken by another run at the same time, counts as removed.

#include "vdir_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view FILE_EXTENSION = ".ics";
// A temporary file's name: "." UID.ics "." PID "." count and this.
constexpr std::string_view TEMPORARY_EXTENSION = ".tmp";
// Temporary names hold the process ID and a count, tried up to this one
// before giving up on names left by others.
constexpr unsigned TEMPORARY_ATTEMPTS = 100;
// A temporary file left this many seconds is abandoned if its process has
// gone: far longer than a run takes between writing it and renaming it.
constexpr time_t TEMPORARY_AGE = time_t{60} * 60;

struct folder {
	int fd;
	std::string path;
};

// A changed object, written to temporary, to be renamed to name.
struct replacement {
	std::string temporary;
	std::string name;
};

std::string failed(const std::string &what, int error)
{
	return what + ": " + std::strerror(error);
}

std::string in_folder(const folder &dir, const std::string &name)
{
	return dir.path + (dir.path.ends_with('/') ? "" : "/") + name;
}

// The next line of text at *offset, with its line end, that is not a
// DTSTAMP line; empty at the end.
std::string_view next_line(std::string_view text, std::size_t *offset)
{
	while (*offset < text.size()) {
		const std::size_t feed = text.find('\n', *offset);
		const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
		const std::string_view line = text.substr(*offset, end - *offset);
		*offset = end;
		if (!is_property(line, "DTSTAMP"))
			return line;
	}
	return {};
}

bool same_but_dtstamp(std::string_view a, std::string_view b)
{
	std::size_t at_a = 0;
	std::size_t at_b = 0;
	for (;;) {
		const std::string_view line = next_line(a, &at_a);
		if (line != next_line(b, &at_b))
			return false;
		if (line.empty())
			return true;
	}
}

// Reads up to buffer's size from fd; returns the size read, or buffer's
// size plus one after a read error.
std::size_t read_file(int fd, std::string *buffer)
{
	std::size_t size = 0;
	while (size < buffer->size()) {
		const ssize_t got = read(fd, buffer->data() + size, buffer->size() - size);
		if (got == 0)
			break;
		if (got < 0) {
			if (errno == EINTR)
				continue;
			return buffer->size() + 1;
		}
		size += static_cast<std::size_t>(got);
	}
	return size;
}

// True if the folder's file name is a regular file that holds object but
// for its DTSTAMP lines. Whatever cannot be read counts as changed.
bool unchanged(const folder &dir, const std::string &name, std::string_view object, std::string *existing)
{
	const int fd = openat(dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0)
		return false;
	// One more byte than the object and a DTSTAMP line of the longest
	// kind shows a file too long to be the same.
	existing->resize(object.size() + VDIR_LINE_LIMIT + 2 + 1);
	struct stat status {};
	bool same = false;
	if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
		const std::size_t size = read_file(fd, existing);
		same = size < existing->size() && same_but_dtstamp(std::string_view(*existing).substr(0, size), object);
	}
	close(fd);
	return same;
}

bool write_all(int fd, std::string_view data)
{
	while (!data.empty()) {
		const ssize_t written = write(fd, data.data(), data.size());
		if (written < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		data.remove_prefix(static_cast<std::size_t>(written));
	}
	return true;
}

// Writes object to a new temporary file in the folder, whose name it puts
// into change->temporary; leaves that empty if it fails.
std::string write_temporary(const folder &dir, std::string_view object, replacement *change)
{
	int fd = -1;
	for (unsigned attempt = 0; fd < 0; ++attempt) {
		change->temporary = "." + change->name + "." + std::to_string(getpid()) + "." +
				    std::to_string(attempt) + std::string(TEMPORARY_EXTENSION);
		// The mode the umask leaves, as for any new file.
		fd = openat(dir.fd, change->temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
			    0666);
		if (fd < 0 && (errno != EEXIST || attempt == TEMPORARY_ATTEMPTS)) {
			const int error = errno;
			change->temporary.clear();
			return failed("cannot write " + in_folder(dir, change->name), error);
		}
	}
	// Flushed, so that the rename never puts a file whose data is not yet
	// on the disk in the place of one that was.
	bool written = write_all(fd, object) && fdatasync(fd) == 0;
	int error = errno;
	if (close(fd) != 0 && written) {
		written = false;
		error = errno;
	}
	if (written)
		return {};
	unlinkat(dir.fd, change->temporary.c_str(), 0);
	change->temporary.clear();
	return failed("cannot write " + in_folder(dir, change->name), error);
}

// Writes every object that differs from its file to a temporary file.
std::string write_changes(const folder &dir, const vdir_calendar &calendar, std::vector<replacement> *changes)
{
	std::string object;
	std::string existing;
	for (const vdir_event &event : calendar.events) {
		object.assign(calendar.header).append(event.lines).append(calendar.footer);
		std::string name = std::string(event.uid) + std::string(FILE_EXTENSION);
		if (unchanged(dir, name, object, &existing))
			continue;
		changes->push_back({{}, std::move(name)});
		std::string problem = write_temporary(dir, object, &changes->back());
		if (!problem.empty())
			return problem;
	}
	return {};
}

// Renames each temporary file over its event's file, and clears its name.
std::string rename_changes(const folder &dir, std::vector<replacement> *changes)
{
	for (replacement &change : *changes) {
		if (renameat(dir.fd, change.temporary.c_str(), dir.fd, change.name.c_str()) != 0)
			return failed("cannot replace " + in_folder(dir, change.name), errno);
		change.temporary.clear();
	}
	return {};
}

void remove_temporaries(const folder &dir, const std::vector<replacement> &changes)
{
	for (const replacement &change : changes) {
		if (!change.temporary.empty())
			unlinkat(dir.fd, change.temporary.c_str(), 0);
	}
}

// True if name is that of a file this program writes, UUID.ics, for a UID
// that no event of the calendar's has (the events are sorted by UID).
bool stale(std::string_view name, const vdir_calendar &calendar)
{
	if (!name.ends_with(FILE_EXTENSION))
		return false;
	const std::string_view uid = name.substr(0, name.size() - FILE_EXTENSION.size());
	if (!is_uuid(uid))
		return false;
	const auto found =
		std::lower_bound(calendar.events.begin(), calendar.events.end(), uid,
				 [](const vdir_event &event, std::string_view key) { return event.uid < key; });
	return found == calendar.events.end() || found->uid != uid;
}

// True if text is a number as std::to_string writes it.
bool is_decimal(std::string_view text)
{
	return !text.empty() && (text == "0" || text[0] != '0') &&
	       std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process ID in name if it is that of a temporary file this program
// writes, .UUID.ics.PID.N.tmp; 0 if it is not.
pid_t temporary_owner(std::string_view name)
{
	constexpr std::size_t uid_end = 1 + UUID_PATTERN.size();
	if (name.size() < uid_end + FILE_EXTENSION.size() + 1 || name[0] != '.' ||
	    !is_uuid(name.substr(1, UUID_PATTERN.size())) || !name.substr(uid_end).starts_with(FILE_EXTENSION) ||
	    !name.ends_with(TEMPORARY_EXTENSION))
		return 0;
	// ".PID.N"
	std::string_view numbers = name.substr(uid_end + FILE_EXTENSION.size());
	numbers.remove_suffix(TEMPORARY_EXTENSION.size());
	const std::size_t dot = numbers.find('.', 1);
	if (!numbers.starts_with('.') || dot == std::string_view::npos)
		return 0;
	const std::string_view pid = numbers.substr(1, dot - 1);
	pid_t owner = 0;
	if (!is_decimal(pid) || !is_decimal(numbers.substr(dot + 1)) ||
	    std::from_chars(pid.data(), pid.data() + pid.size(), owner).ec != std::errc{})
		return 0;
	return owner;
}

// True if name is that of a temporary file that no run is writing: it was
// last written TEMPORARY_AGE before now or earlier, and its process has
// gone or is this one, which writes its own only after these are removed.
// A new process with the ID of one that has gone keeps such a file until
// it ends; it writes under other names, since the open finds this one
// taken.
bool abandoned(const folder &dir, const char *name, time_t now)
{
	const pid_t owner = temporary_owner(name);
	struct stat status {};
	return owner != 0 && fstatat(dir.fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
	       status.st_mtime <= now - TEMPORARY_AGE && (owner == getpid() || (kill(owner, 0) != 0 && errno == ESRCH));
}

// Removes the regular files of the folder whose names doomed says; a file
// already gone counts as removed.
template <typename test> std::string remove_files(const folder &dir, test doomed)
{
	const int fd = dup(dir.fd);
	DIR *entries = fd < 0 ? nullptr : fdopendir(fd);
	if (entries == nullptr) {
		const int error = errno;
		if (fd >= 0)
			close(fd);
		return failed("cannot read " + dir.path, error);
	}
	// The copy shares the folder's offset, where an earlier pass ended.
	rewinddir(entries);
	std::string problem;
	for (;;) {
		errno = 0;
		const dirent *entry = readdir(entries);
		if (entry == nullptr) {
			if (errno != 0)
				problem = failed("cannot read " + dir.path, errno);
			break;
		}
		struct stat status {};
		if (!doomed(static_cast<const char *>(entry->d_name)) ||
		    fstatat(dir.fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
			continue;
		if (unlinkat(dir.fd, entry->d_name, 0) != 0 && errno != ENOENT) {
			problem = failed("cannot remove " + in_folder(dir, entry->d_name), errno);
			break;
		}
	}
	closedir(entries);
	return problem;
}

} // namespace

std::string store_calendar(const char *path, const vdir_calendar &calendar, bool prune)
{
	folder dir{-1, path};
	if (mkdir(path, 0777) != 0 && errno != EEXIST)
		return failed("cannot make the folder " + dir.path, errno);
	dir.fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dir.fd < 0)
		return failed("cannot open the folder " + dir.path, errno);
	std::vector<replacement> changes;
	const time_t now = time(nullptr);
	std::string problem = remove_files(dir, [&dir, now](const char *name) { return abandoned(dir, name, now); });
	if (problem.empty())
		problem = write_changes(dir, calendar, &changes);
	if (problem.empty())
		problem = rename_changes(dir, &changes);
	// The renames flushed too, once for all.
	if (problem.empty() && !changes.empty() && fsync(dir.fd) != 0)
		problem = failed("cannot write the folder " + dir.path, errno);
	remove_temporaries(dir, changes);
	if (problem.empty() && prune)
		problem = remove_files(dir, [&calendar](const char *name) { return stale(name, calendar); });
	close(dir.fd);
	return problem;
}
