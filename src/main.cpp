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

#include "calendar_output.h"
#include "confinement.h"
#include "diagnostics.h"
#include "event_uid.h"
#include "input_decoder.h"
#include "line_templates.h"
#include "record_scanner.h"
#include "run_stamp.h"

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
// give it a file, or wait for it at a terminal. Asked before confinement,
// which leaves no ioctl for isatty.
void say_where_the_list_comes_from(int argc)
{
	if (argc > 1)
		report(&diag, "options and operands are ignored; give the list on standard input: quintaro < list.tsv");
	if (isatty(STDIN_FILENO) != 0)
		report(&diag, "reading the event list from standard input; end it with Ctrl-D (see man quintaro)");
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

int main(int argc, char **)
{
	diagnostics_init(&diag, {write_all, reinterpret_cast<void *>(STDERR_FILENO)});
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
