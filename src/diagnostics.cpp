#include "diagnostics.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t MESSAGE_SIZE = 512;

// "quintaro: ", the prefix, the text and a line feed. A message cut by the
// buffer's end still goes out, with its line feed.
void put_message(diagnostics *diag, const char *prefix, const char *text)
{
	char message[MESSAGE_SIZE];
	const int size = std::snprintf(message, sizeof message - 1, "quintaro: %s%s", prefix, text);
	if (size < 0)
		return;
	std::size_t length = static_cast<std::size_t>(size) < sizeof message - 1 ? static_cast<std::size_t>(size)
										 : sizeof message - 2;
	message[length++] = '\n';
	diag->sink.write(diag->sink.context, message, length);
}

// The prefix and the formatted text as one message.
void put_formatted(diagnostics *diag, const char *prefix, const char *format, va_list arguments)
{
	char text[MESSAGE_SIZE];
	// The analyzer does not see the caller's va_start through the fortified
	// vsnprintf.
	const int size =
		std::vsnprintf(text, sizeof text, format, arguments); // NOLINT(clang-analyzer-valist.Uninitialized)
	if (size >= 0)
		put_message(diag, prefix, text);
}

} // namespace

void diagnostics_init(diagnostics *diag, byte_sink sink)
{
	diag->sink = sink;
	diag->warnings = 0;
}

// A printf-style wrapper, so that the compiler checks every message's
// format against its arguments.
void warn(diagnostics *diag, std::uint64_t line, const char *format, ...) // NOLINT(cert-dcl50-cpp)
{
	if (++diag->warnings > WARNING_LIMIT)
		return;
	char prefix[48];
	if (std::snprintf(prefix, sizeof prefix, "line %" PRIu64 ": ", line) < 0)
		return;
	va_list arguments;
	va_start(arguments, format);
	put_formatted(diag, prefix, format, arguments);
	va_end(arguments);
}

void count_warning(diagnostics *diag)
{
	++diag->warnings;
}

void finish_warnings(diagnostics *diag)
{
	if (diag->warnings <= WARNING_LIMIT)
		return;
	const std::uint64_t more = diag->warnings - WARNING_LIMIT;
	report(diag, "%" PRIu64 " more warning%s not shown", more, more == 1 ? "" : "s");
}

void report(diagnostics *diag, const char *format, ...) // NOLINT(cert-dcl50-cpp)
{
	va_list arguments;
	va_start(arguments, format);
	put_formatted(diag, "", format, arguments);
	va_end(arguments);
}

void report_error(diagnostics *diag, const char *what, int error)
{
	report(diag, "%s: %s", what, std::strerror(error));
}
