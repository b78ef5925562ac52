// quintaro: turns a tab-separated list of events on standard input into an
// iCalendar document on standard output.
//
// main only starts up, confines the process, reads, feeds and reports:
// standard input is read in large blocks and handed to the input decoder,
// which passes them on to the record scanner (converting UTF-16 first);
// the output is written in large blocks too, and flushed early whenever the
// input has nothing more ready, so events that arrive slowly through a pipe
// still come out at once.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "calendar_output.h"
#include "confinement.h"
#include "diagnostics.h"
#include "event_uid.h"
#include "input_decoder.h"
#include "line_templates.h"
#include "record_scanner.h"
#include "run_stamp.h"
#include "zone_setup.h"

namespace {

constexpr std::size_t INPUT_BLOCK_SIZE = std::size_t{128} * 1024;

// Waits until fd can be read (POLLIN) or written (POLLOUT): a stream set
// non-blocking by whoever shares it is waited on, never an error.
void wait_for(int fd, short events)
{
	pollfd p{fd, events, 0};
	while (poll(&p, 1, -1) < 0 && errno == EINTR) {
	}
}

bool write_all(void *context, const char *data, std::size_t size)
{
	const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(context));
	while (size > 0) {
		const ssize_t written = write(fd, data, size);
		if (written < 0) {
			if (errno == EAGAIN || errno == EWOULDBLOCK)
				wait_for(fd, POLLOUT);
			else if (errno != EINTR)
				return false;
			continue;
		}
		data += written;
		size -= static_cast<std::size_t>(written);
	}
	return true;
}

// True if a read of fd would not wait.
bool input_ready(int fd)
{
	pollfd p{fd, POLLIN, 0};
	int ready = 0;
	do
		ready = poll(&p, 1, 0);
	while (ready < 0 && errno == EINTR);
	return ready != 0;
}

calendar_output out;
diagnostics diag;
record_scanner scanner;
input_decoder decoder;
// The scanner reads and writes INPUT_PADDING bytes past what was read.
char block[INPUT_BLOCK_SIZE + INPUT_PADDING];

// Feeds standard input, through the decoder, to the scanner until its end.
// Returns 0, or errno of a read error; stops early, returning 0, once the
// output has failed.
int convert_input()
{
	for (;;) {
		const ssize_t size = read(STDIN_FILENO, block, INPUT_BLOCK_SIZE);
		if (size < 0) {
			if (errno == EAGAIN || errno == EWOULDBLOCK)
				wait_for(STDIN_FILENO, POLLIN);
			else if (errno != EINTR)
				return errno;
			continue;
		}
		if (size == 0) {
			decoder_finish(&decoder, &scanner);
			scanner_finish(&scanner);
			return 0;
		}
		decoder_feed(&decoder, &scanner, block, static_cast<std::size_t>(size));
		if (calendar_failed(&out))
			return 0;
		if (calendar_pending(&out) && !input_ready(STDIN_FILENO))
			calendar_flush(&out);
	}
}

// The program takes its list on standard input only: a word to those who
// give it a file (the plain profile takes no options), or wait for it at a
// terminal. Asked before confinement, which leaves no ioctl for isatty.
void say_where_the_list_comes_from(int argc)
{
	if (!strict_profile && argc > 1)
		report(&diag, "options and operands are ignored; give the list on standard input: quintaro < list.tsv");
	if (isatty(STDIN_FILENO) != 0)
		report(&diag, "reading the event list from standard input; end it with Ctrl-D (see man quintaro)");
}

constexpr const char *usage = "usage: quintaro-rfc5545 [--time-zone ZONE] < list.tsv";

// What the rfc5545 profile's arguments ask for.
struct options {
	// The time zone's name, or nullptr for floating times.
	const char *zone;
	bool help;
};

// Reads --time-zone ZONE, --time-zone=ZONE and -z ZONE (the last one
// given counts), and --help; false for any other argument.
bool read_options(int argc, char **argv, options *o)
{
	*o = {};
	for (int i = 1; i < argc; ++i) {
		const std::string_view argument = argv[i];
		if (argument == "--time-zone" || argument == "-z") {
			if (i + 1 == argc)
				return false;
			o->zone = argv[++i];
		} else if (argument.starts_with("--time-zone=")) {
			o->zone = argv[i] + std::strlen("--time-zone=");
		} else if (argument == "--help" || argument == "-h") {
			o->help = true;
		} else {
			return false;
		}
	}
	return true;
}

// A zone name for a message: its bytes that are printed as they are, at
// most 64 of them, the others as ?.
void shown_zone_name(const char *name, char *to, std::size_t room)
{
	std::size_t size = 0;
	for (; name[size] != '\0' && size + 1 < room; ++size) {
		const auto c = static_cast<unsigned char>(name[size]);
		to[size] = c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
	}
	to[size] = '\0';
}

// The rfc5545 profile's options taken, the zone's rules loaded and its
// name kept in *zone: 0 to go on, -1 to end well, else the exit status.
// The plain profile takes no options and never calls it.
[[maybe_unused]] int take_options(int argc, char **argv, const char **zone)
{
	options o{};
	if (!read_options(argc, argv, &o)) {
		report(&diag, "%s", usage);
		return 2;
	}
	if (o.help) {
		const std::string_view text = usage;
		write_all(reinterpret_cast<void *>(STDOUT_FILENO), text.data(), text.size());
		write_all(reinterpret_cast<void *>(STDOUT_FILENO), "\n", 1);
		return -1;
	}
	if (o.zone == nullptr)
		return 0;
	if (!load_zone_rules(o.zone)) {
		char shown[65];
		shown_zone_name(o.zone, shown, sizeof shown);
		report(&diag,
		       "%s is not a time zone of this system; list them with timedatectl list-timezones, or see the "
		       "files under %.*s",
		       shown, static_cast<int>(ZONE_FOLDER.size()), ZONE_FOLDER.data());
		return 1;
	}
	*zone = o.zone;
	return 0;
}

// The locale that dates are written in, as the C library picks it for
// LC_TIME: the first of LC_ALL, LC_TIME and LANG that is set and not empty.
const char *time_locale()
{
	for (const char *name : {"LC_ALL", "LC_TIME", "LANG"}) {
		const char *value = std::getenv(name);
		if (value != nullptr && *value != '\0')
			return value;
	}
	return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
	diagnostics_init(&diag, {write_all, reinterpret_cast<void *>(STDERR_FILENO)});
	// The rfc5545 profile's options, the time zone loaded with them, before
	// anything is written and before confinement.
	const char *zone = nullptr;
	if constexpr (strict_profile) {
		const int status = take_options(argc, argv, &zone);
		if (status != 0)
			return status < 0 ? 0 : status;
	}
	// Before confinement, which leaves no clock and no madvise: the time
	// stamp is read, and the UID filter's pages advised.
	std::int64_t stamp = 0;
	if constexpr (strict_profile) {
		if (!read_run_stamp(&stamp)) {
			report(&diag, "SOURCE_DATE_EPOCH is not a plain decimal number of seconds");
			return 1;
		}
		uid_registry_prepare(&out.uids);
	}
	say_where_the_list_comes_from(argc);
	switch (confine_to_stdio()) {
	case confinement::confined:
		break;
	case confinement::unavailable:
		report(&diag, "cannot confine: %s; running unconfined", std::strerror(errno));
		break;
	case confinement::refused:
		report_error(&diag, "cannot confine", errno);
		return 1;
	}
	calendar_output_init(&out, {write_all, reinterpret_cast<void *>(STDOUT_FILENO)}, stamp);
	if (zone != nullptr)
		calendar_use_time_zone(&out, zone);
	scanner_start(&scanner, &out, &diag);
	scanner_set_locale(&scanner, time_locale());
	decoder_start(&decoder, &diag);
	const int read_error = convert_input();
	// After a read error the document is left without its footer, so that
	// it cannot pass for a complete one.
	calendar_flush(&out);
	finish_warnings(&diag);
	if (calendar_failed(&out)) {
		report_error(&diag, "write error", calendar_write_error(&out));
		return 1;
	}
	if (read_error != 0) {
		report_error(&diag, "read error", read_error);
		return 1;
	}
	return 0;
}
