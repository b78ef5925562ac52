#include "diagnostics.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// Writes what snprintf left in message; a message cut by the buffer's end
// still goes out, with its line feed.
template <std::size_t N> void put_message(diagnostics *diag, char (&message)[N], int size)
{
	if (size <= 0)
		return;
	std::size_t length = static_cast<std::size_t>(size);
	if (length >= N) {
		length = N - 1;
		message[length - 1] = '\n';
	}
	diag->sink.write(diag->sink.context, message, length);
}

} // namespace

void diagnostics_init(diagnostics *diag, byte_sink sink)
{
	diag->sink = sink;
	diag->warnings = 0;
}

void warn(diagnostics *diag, std::uint64_t line, std::string_view what)
{
	if (++diag->warnings > WARNING_LIMIT)
		return;
	char message[256];
	const int size = std::snprintf(message, sizeof message, "quintaro: line %" PRIu64 ": %.*s\n", line,
				       static_cast<int>(what.size()), what.data());
	put_message(diag, message, size);
}

void finish_warnings(diagnostics *diag)
{
	if (diag->warnings <= WARNING_LIMIT)
		return;
	char message[128];
	const std::uint64_t more = diag->warnings - WARNING_LIMIT;
	const int size = std::snprintf(message, sizeof message, "quintaro: %" PRIu64 " more warning%s not shown\n",
				       more, more == 1 ? "" : "s");
	put_message(diag, message, size);
}

void report_error(diagnostics *diag, std::string_view what, int error)
{
	char message[256];
	const int size = std::snprintf(message, sizeof message, "quintaro: %.*s: %s\n", static_cast<int>(what.size()),
				       what.data(), std::strerror(error));
	put_message(diag, message, size);
}
