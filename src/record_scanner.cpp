#include "record_scanner.h"

#include <cstring>

#include "find_separator.h"

namespace {

constexpr std::uint64_t NO_ZERO = UINT64_MAX;

void start_field(record_scanner *s)
{
	s->field_length = 0;
	s->field_size = 0;
	s->field_zero = NO_ZERO;
}

// Keeps a piece of the current field that did not end within its input piece.
void keep_piece(record_scanner *s, const char *data, std::size_t size)
{
	const std::size_t room = FIELD_LIMIT - s->field_length;
	const std::size_t kept = size < room ? size : room;
	std::memcpy(s->field_buffer + s->field_length, data, kept);
	s->field_length += kept;
	s->field_size += size;
}

// The text of the field that ends with [begin, end): straight from the input
// when the whole field is there, else from field_buffer.
std::string_view field_text(record_scanner *s, const char *begin, const char *end)
{
	if (s->field_size == 0) {
		s->field_size = static_cast<std::uint64_t>(end - begin);
		const std::size_t size = s->field_size < FIELD_LIMIT ? s->field_size : FIELD_LIMIT;
		return {begin, size};
	}
	keep_piece(s, begin, static_cast<std::size_t>(end - begin));
	return {s->field_buffer, s->field_length};
}

bool is_blank(std::string_view line)
{
	return line.empty() || line == "\r";
}

void end_line(record_scanner *s, std::string_view last_field)
{
	if (s->field_number >= 3)
		write_event_end(s->out);
	else if (s->field_number > 1 || !is_blank(last_field))
		warn(s->diag, s->line_number, "fewer than three fields; line skipped");
	s->field_number = 0;
	++s->line_number;
}

// Hands a field that has ended to the operation for its number.
void end_field(record_scanner *s, std::string_view text, char separator)
{
	++s->field_number;
	if (s->field_size > FIELD_LIMIT) {
		char what[] = "field N longer than 1048576 bytes; cut";
		what[6] = static_cast<char>('0' + s->field_number);
		warn(s->diag, s->line_number, what);
	}
	std::string_view value = text;
	if (s->field_zero < value.size()) {
		value = value.substr(0, s->field_zero);
		char what[] = "zero byte in field N; the rest of the field dropped";
		what[19] = static_cast<char>('0' + s->field_number);
		warn(s->diag, s->line_number, what);
	}
	calendar_output *out = s->out;
	switch (s->field_number) {
	case 1:
		if (separator == '\t') {
			s->summary = value;
			if (value.data() == s->field_buffer) {
				std::memcpy(s->summary_buffer, value.data(), value.size());
				s->summary = {s->summary_buffer, value.size()};
			}
		}
		break;
	case 2:
		if (separator == '\t') {
			write_event_begin(out);
			write_summary(out, s->summary);
			if (!write_start_date(out, value))
				warn(s->diag, s->line_number, "not a valid date (day.month.year); the last valid one used");
		}
		break;
	case 3:
		if (!write_start_time_and_end(out, value))
			warn(s->diag, s->line_number, "not a valid time (hour:minute); the last valid one used");
		break;
	case 4:
		write_description(out, value);
		break;
	default:
		break;
	}
	if (separator == '\n')
		end_line(s, text);
	start_field(s);
}

} // namespace

void scanner_start(record_scanner *s, calendar_output *out, diagnostics *diag)
{
	s->out = out;
	s->diag = diag;
	s->line_number = 1;
	s->field_number = 0;
	s->summary = {};
	start_field(s);
	write_calendar_header(out);
}

void scanner_feed(record_scanner *s, const char *data, std::size_t size)
{
	const char *p = data;
	const char *const end = data + size;
	while (p < end) {
		if (s->field_number >= 4) {
			// Fields after the fourth are dropped: only the line end matters.
			const char *line_end = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
			if (line_end == nullptr) {
				s->field_size += static_cast<std::uint64_t>(end - p);
				break;
			}
			end_line(s, {});
			start_field(s);
			p = line_end + 1;
			continue;
		}
		const char *q = find_separator(p, end);
		while (q < end && *q == '\0') {
			if (s->field_zero == NO_ZERO)
				s->field_zero = s->field_size + static_cast<std::uint64_t>(q - p);
			q = find_separator(q + 1, end);
		}
		if (q == end) {
			keep_piece(s, p, static_cast<std::size_t>(end - p));
			break;
		}
		end_field(s, field_text(s, p, q), *q);
		p = q + 1;
	}
	// A held title still points into this piece, which the caller may reuse.
	if (s->field_number == 1 && s->summary.data() != s->summary_buffer && !s->summary.empty()) {
		std::memcpy(s->summary_buffer, s->summary.data(), s->summary.size());
		s->summary = {s->summary_buffer, s->summary.size()};
	}
}

void scanner_finish(record_scanner *s)
{
	if (s->field_number >= 4)
		end_line(s, {});
	else if (s->field_number > 0 || s->field_size > 0)
		end_field(s, {s->field_buffer, s->field_length}, '\n');
	write_calendar_footer(s->out);
	flush_output(s->out);
}
