// Messages on standard error: warnings about input lines, which never change
// the exit status, and the one error that ends a run.
#pragma once

#include <cstdint>
#include <string_view>

#include "calendar_output.h"

// Warnings past this many are counted, not shown.
constexpr std::uint64_t WARNING_LIMIT = 100;

struct diagnostics {
	byte_sink sink;
	std::uint64_t warnings;
};

void diagnostics_init(diagnostics *diag, byte_sink sink);
// "quintaro: line N: what"
void warn(diagnostics *diag, std::uint64_t line, std::string_view what);
// "quintaro: N more warnings not shown", if warnings were held back.
void finish_warnings(diagnostics *diag);
// "quintaro: what: strerror(error)"
void report_error(diagnostics *diag, std::string_view what, int error);
