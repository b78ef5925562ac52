// The reader's rules for a field that needs a closer look: a zero byte in
// it, a carriage return of its own, or more bytes than are kept.

#include "line_reader.h"

#include <cstring>

namespace {

// A zero byte followed by one byte of printable ASCII and another zero
// byte: text in UTF-16, read as if it were UTF-8.
bool zero_alternates(const char *zero, const char *separator)
{
	return separator - zero > 2 && zero[1] >= ' ' && zero[1] <= '~' && zero[2] == '\0';
}

// A carriage return in the text of field n, which its separator ends, with
// more of the line after it: a list whose lines end in carriage returns
// alone, read as one long line, shows it. One inside a title or a
// description is the writer's to find (it writes it as a space).
bool carriage_return_inside(std::string_view text, int field, char separator)
{
	const std::size_t at = text.find('\r');
	if (at == std::string_view::npos)
		return false;
	const bool last = text.back() == '\r' && separator == '\n';
	if (field == FIELD_TITLE || field == FIELD_DESCRIPTION)
		return text.back() == '\r' && !last;
	return at + 1 < text.size() || !last;
}

} // namespace

std::string_view cut_field_text(const char *begin, const char *separator, int field, event_findings *findings,
				bool *zero_cut)
{
	const auto size = static_cast<std::size_t>(separator - begin);
	std::size_t kept = size < FIELD_BUFFER_SIZE ? size : FIELD_BUFFER_SIZE;
	if (size > FIELD_BUFFER_SIZE)
		note_finding(findings, field, FIELD_LONG);
	const void *zero = std::memchr(begin, '\0', size);
	*zero_cut = zero != nullptr;
	if (zero != nullptr) {
		const auto at = static_cast<std::size_t>(static_cast<const char *>(zero) - begin);
		if (at < FIELD_BUFFER_SIZE) {
			kept = at;
			note_finding(findings, field, FIELD_ZERO);
			if (zero_alternates(static_cast<const char *>(zero), separator))
				note_finding(findings, field, FIELD_ZERO_ALTERNATING);
		}
	}
	const std::string_view text{begin, kept};
	if (field <= EVENT_FIELDS && carriage_return_inside(text, field, *separator))
		note_finding(findings, field, FIELD_CARRIAGE_RETURN);
	return text;
}

std::string_view unquote_text(char *open, const char *close)
{
	char *to = open + 1;
	const char *p = open + 1;
	while (p < close) {
		if (*p == QUOTE) {
			// The first of a "": the second is the quote itself.
			*to++ = QUOTE;
			p += 2;
		} else if (*p == '\r' && p + 1 < close && p[1] == '\n') {
			++p;
		} else {
			*to++ = *p++;
		}
	}
	return {open + 1, static_cast<std::size_t>(to - (open + 1))};
}
