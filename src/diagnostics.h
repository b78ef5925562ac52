// Messages on standard error: warnings about input lines, which never change
// the exit status, and the errors that end a run.
#pragma once

#include <cstdint>

#include "byte_sink.h"

// Warnings past this many are counted, not shown.
constexpr std::uint64_t WARNING_LIMIT = 100;

struct diagnostics {
	byte_sink sink;
	std::uint64_t warnings;
};

void diagnostics_init(diagnostics *diag, byte_sink sink);
// "quintaro: line N: " and the formatted text.
void warn(diagnostics *diag, std::uint64_t line, const char *format, ...) __attribute__((format(printf, 3, 4)));
// A warning past those shown, counted only.
void count_warning(diagnostics *diag);
// "quintaro: N more warnings not shown", if warnings were held back.
void finish_warnings(diagnostics *diag);
// "quintaro: " and the formatted text, whatever the warnings.
void report(diagnostics *diag, const char *format, ...) __attribute__((format(printf, 2, 3)));
// "quintaro: what: strerror(error)"
void report_error(diagnostics *diag, const char *what, int error);
