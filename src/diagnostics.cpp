#include "diagnostics.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t MESSAGE_SIZE = 512;

// "quintaro: ", the formatted text and a line feed; a message cut by the
// buffer's end still goes out, with its line feed.
void put_message(diagnostics *diag, const char *prefix, const char *format, std::va_list arguments)
{
	char message[MESSAGE_SIZE];
	int size = std::snprintf(message, sizeof message, "quintaro: %s", prefix);
	if (size < 0)
		return;
	auto length = static_cast<std::size_t>(size);
	if (length < sizeof message - 1) {
		size = std::vsnprintf(message + length, sizeof message - length, format, arguments);
		if (size < 0)
			return;
		length += static_cast<std::size_t>(size);
	}
	if (length > sizeof message - 2)
		length = sizeof message - 2;
	message[length++] = '\n';
	diag->sink.write(diag->sink.context, message, length);
}

} // namespace

void diagnostics_init(diagnostics *diag, byte_sink sink)
{
	diag->sink = sink;
	diag->warnings = 0;
}

void warn(diagnostics *diag, std::uint64_t line, const char *format, ...)
{
	if (++diag->warnings > WARNING_LIMIT)
		return;
	char prefix[48];
	std::snprintf(prefix, sizeof prefix, "line %" PRIu64 ": ", line);
	std::va_list arguments;
	va_start(arguments, format);
	put_message(diag, prefix, format, arguments);
	va_end(arguments);
}

void finish_warnings(diagnostics *diag)
{
	if (diag->warnings <= WARNING_LIMIT)
		return;
	const std::uint64_t more = diag->warnings - WARNING_LIMIT;
	report(diag, "%" PRIu64 " more warning%s not shown", more, more == 1 ? "" : "s");
}

void report(diagnostics *diag, const char *format, ...)
{
	std::va_list arguments;
	va_start(arguments, format);
	put_message(diag, "", format, arguments);
	va_end(arguments);
}

void report_error(diagnostics *diag, const char *what, int error)
{
	report(diag, "%s: %s", what, std::strerror(error));
}
