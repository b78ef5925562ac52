// quintaro-vdir: the calendar that quintaro-rfc5545 wrote, read on standard
// input, written into a folder as one file per event, UID.ics (a vdir, which
// vdirsyncer syncs with a CalDAV server and khal reads).
//
// The whole input is read and checked before the folder is touched, so
// input that is refused changes nothing.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "vdir_calendar.h"
#include "vdir_store.h"

namespace {

// The input is held in memory; a longer one is refused.
constexpr std::size_t INPUT_LIMIT = std::size_t{256} * 1024 * 1024;
constexpr std::size_t READ_BLOCK = std::size_t{64} * 1024;

// A message on standard error; there is nothing to do if it fails.
void say(const std::string &message)
{
	static_cast<void>(std::fputs((message + "\n").c_str(), stderr));
}

int fail(const std::string &problem)
{
	say("quintaro-vdir: " + problem);
	return 1;
}

int usage()
{
	say("usage: quintaro-vdir [--prune] DIR");
	return 1;
}

// Waits until standard input can be read: a stream set non-blocking by
// whoever shares it is waited on, never an error.
void wait_for_input()
{
	pollfd p{STDIN_FILENO, POLLIN, 0};
	while (poll(&p, 1, -1) < 0 && errno == EINTR) {
	}
}

// Reads standard input to its end into input; returns what went wrong, or
// an empty text.
std::string read_input(std::string *input)
{
	for (;;) {
		const std::size_t used = input->size();
		if (used > INPUT_LIMIT)
			return "standard input longer than " + std::to_string(INPUT_LIMIT) + " bytes";
		input->resize(used + READ_BLOCK);
		const ssize_t got = read(STDIN_FILENO, input->data() + used, READ_BLOCK);
		const int error = errno;
		input->resize(used + (got > 0 ? static_cast<std::size_t>(got) : 0));
		if (got == 0)
			return {};
		if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK))
			wait_for_input();
		else if (got < 0 && error != EINTR)
			return std::string("read error: ") + std::strerror(error);
	}
}

} // namespace

int main(int argc, char **argv)
{
	bool prune = false;
	const char *path = nullptr;
	bool options = true;
	for (int i = 1; i < argc; ++i) {
		const std::string_view argument = argv[i];
		if (options && argument == "--prune") {
			prune = true;
		} else if (options && argument == "--") {
			options = false;
		} else if ((options && argument.starts_with('-')) || path != nullptr) {
			return usage();
		} else {
			path = argv[i];
		}
	}
	if (path == nullptr)
		return usage();
	std::string input;
	std::string problem = read_input(&input);
	vdir_calendar calendar;
	if (problem.empty())
		problem = split_calendar(input, &calendar);
	if (problem.empty())
		problem = store_calendar(path, calendar, prune);
	return problem.empty() ? 0 : fail(problem);
}
