// Fuzz target: the scanner and the calendar output, in-process. For every
// input the document must be a well-formed calendar (see calendar_check.h)
// with no more events than the input has lines, and the output must be the
// same when the input arrives in two pieces. The first two bytes choose
// where the input is cut; the rest is the input.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "calendar_check.h"
#include "calendar_output.h"
#include "diagnostics.h"
#include "record_scanner.h"

namespace {

bool append(void *context, const char *data, std::size_t size)
{
	static_cast<std::string *>(context)->append(data, size);
	return true;
}

bool discard(void *, const char *, std::size_t)
{
	return true;
}

calendar_output out;
record_scanner scanner;

std::string convert(const char *data, std::size_t size, std::size_t cut)
{
	std::string document;
	diagnostics diag{};
	calendar_output_init(&out, {append, &document}, 0);
	diagnostics_init(&diag, {discard, nullptr});
	scanner_start(&scanner, &out, &diag);
	// Each piece is a copy of its own, so nothing may point into it later.
	std::string first(data, cut);
	scanner_feed(&scanner, first.data(), first.size());
	first.assign(first.size(), '#');
	std::string second(data + cut, size - cut);
	scanner_feed(&scanner, second.data(), second.size());
	second.assign(second.size(), '#');
	scanner_finish(&scanner);
	return document;
}

[[noreturn]] void fault(const std::string &what)
{
	std::fprintf(stderr, "fuzz_scanner: %s\n", what.c_str());
	std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size)
{
	if (size < 2)
		return 0;
	const char *data = reinterpret_cast<const char *>(bytes) + 2;
	size -= 2;
	const std::size_t cut = size == 0 ? 0 : (static_cast<std::size_t>(bytes[0]) << 8 | bytes[1]) % (size + 1);
	const std::string whole = convert(data, size, size);
	const std::string error = check_calendar(whole);
	if (!error.empty())
		fault(error);
	const auto lines = static_cast<std::size_t>(std::count(data, data + size, '\n'));
	const std::size_t begins = [&] {
		std::size_t n = 0;
		for (std::size_t at = 0; (at = whole.find("\nBEGIN:VEVENT\n", at)) != std::string::npos; ++at)
			++n;
		return n;
	}();
	if (begins > lines + 1)
		fault("more events than input lines");
	if (convert(data, size, cut) != whole)
		fault("the output depends on where the input was cut, at " + std::to_string(cut));
	return 0;
}
