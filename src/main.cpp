// quintaro: turns a tab-separated list of events on standard input into an
// iCalendar document on standard output.
//
// main only reads, feeds and reports: standard input is read in large
// blocks and handed to the record scanner; the output is written in large
// blocks too, and flushed early whenever the input has nothing more ready,
// so events that arrive slowly through a pipe still come out at once.

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "calendar_output.h"
#include "confinement.h"
#include "diagnostics.h"
#include "record_scanner.h"

namespace {

constexpr std::size_t INPUT_BLOCK_SIZE = std::size_t{128} * 1024;

bool write_all(void *context, const char *data, std::size_t size)
{
	const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(context));
	while (size > 0) {
		const ssize_t written = write(fd, data, size);
		if (written < 0) {
			if (errno == EINTR)
				continue;
			return false;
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
char block[INPUT_BLOCK_SIZE];

} // namespace

int main()
{
	diagnostics_init(&diag, {write_all, reinterpret_cast<void *>(STDERR_FILENO)});
	if (!confine_to_stdio()) {
		report_error(&diag, "cannot confine", errno);
		return 1;
	}
	calendar_output_init(&out, {write_all, reinterpret_cast<void *>(STDOUT_FILENO)});
	scanner_start(&scanner, &out, &diag);
	int read_error = 0;
	for (;;) {
		const ssize_t size = read(STDIN_FILENO, block, sizeof block);
		if (size < 0 && errno == EINTR)
			continue;
		if (size < 0)
			read_error = errno;
		if (size <= 0)
			break;
		scanner_feed(&scanner, block, static_cast<std::size_t>(size));
		if (out.failed)
			break;
		if (out.length > 0 && !input_ready(STDIN_FILENO))
			flush_output(&out);
	}
	if (read_error == 0 && !out.failed)
		scanner_finish(&scanner);
	else
		flush_output(&out);
	finish_warnings(&diag);
	if (out.failed) {
		report_error(&diag, "write error", out.write_error);
		return 1;
	}
	if (read_error != 0) {
		report_error(&diag, "read error", read_error);
		return 1;
	}
	return 0;
}
