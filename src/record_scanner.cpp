#include "record_scanner.h"

#include <cstring>

#include "find_separator.h"

namespace {

constexpr std::uint64_t NO_ZERO = UINT64_MAX;
constexpr std::string_view invalid_date = "not a valid date (day.month.year); the last valid one used";
constexpr std::string_view invalid_time = "not a valid time (hour:minute); the last valid one used";

void start_field(record_scanner *s)
{
	s->field_length = 0;
	s->field_size = 0;
	s->field_zero = NO_ZERO;
}

// Keeps a piece of the current field that did not end within its input piece.
void keep_piece(record_scanner *s, const char *data, std::size_t size)
{
	const std::size_t room = FIELD_BUFFER_SIZE - s->field_length;
	const std::size_t kept = size < room ? size : room;
	if (kept > 0)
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
		const std::size_t size = s->field_size < FIELD_BUFFER_SIZE ? s->field_size : FIELD_BUFFER_SIZE;
		return {begin, size};
	}
	keep_piece(s, begin, static_cast<std::size_t>(end - begin));
	return {s->field_buffer, s->field_length};
}

// The end of a piece of input inside a field: its bytes are kept, and a
// held title that still points into the piece, which the caller may reuse
// once this call returns, is copied.
void keep_rest(record_scanner *s, const char *p, const char *end)
{
	if (s->field_number < 4)
		keep_piece(s, p, static_cast<std::size_t>(end - p));
	if (s->field_number == 1 && s->summary.data() != s->summary_buffer) {
		if (!s->summary.empty())
			std::memcpy(s->summary_buffer, s->summary.data(), s->summary.size());
		s->summary = {s->summary_buffer, s->summary.size()};
	}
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

// Warns of a field that was cut at the limit or ends early at a zero byte,
// and returns its text as the output operations see it.
__attribute__((noinline)) std::string_view damaged_field(record_scanner *s, std::string_view text)
{
	if (s->field_size > FIELD_BUFFER_SIZE) {
		char what[] = "field N longer than 1048576 bytes; cut";
		what[6] = static_cast<char>('0' + s->field_number);
		warn(s->diag, s->line_number, what);
	}
	if (s->field_zero < text.size()) {
		char what[] = "zero byte in field N; the rest of the field dropped";
		what[19] = static_cast<char>('0' + s->field_number);
		warn(s->diag, s->line_number, what);
		return text.substr(0, s->field_zero);
	}
	return text;
}

void hold_summary(record_scanner *s, std::string_view value)
{
	s->summary = value;
	if (value.data() == s->field_buffer) {
		std::memcpy(s->summary_buffer, value.data(), value.size());
		s->summary = {s->summary_buffer, value.size()};
	}
}

// Hands a field that has ended to the operation for its number.
inline void end_field(record_scanner *s, std::string_view text, char separator)
{
	++s->field_number;
	std::string_view value = text;
	if (s->field_size > FIELD_BUFFER_SIZE || s->field_zero != NO_ZERO) [[unlikely]]
		value = damaged_field(s, text);
	calendar_output *out = s->out;
	switch (s->field_number) {
	case 1:
		if (separator == '\t')
			hold_summary(s, value);
		break;
	case 2:
		if (separator == '\t') {
			write_event_begin(out);
			write_summary(out, s->summary);
			if (!write_start_date(out, value)) [[unlikely]]
				warn(s->diag, s->line_number, invalid_date);
		}
		break;
	case 3:
		if (!write_start_time_and_end(out, value)) [[unlikely]]
			warn(s->diag, s->line_number, invalid_time);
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

// A line of three or four fields that lies whole in the piece from p on,
// the usual case, is handed on straight from the piece, without keeping any
// state for its fields. Returns its line feed, or nullptr if the line is of
// another kind (or not whole here), which the caller then scans field by
// field.
inline const char *whole_line(record_scanner *s, const char *p, separator_cursor *cursor)
{
	const char *tab1 = next_separator(cursor);
	if (tab1 == nullptr || *tab1 != '\t')
		return nullptr;
	const char *tab2 = next_separator(cursor);
	if (tab2 == nullptr || *tab2 != '\t')
		return nullptr;
	const char *end3 = next_separator(cursor);
	if (end3 == nullptr || *end3 == '\0')
		return nullptr;
	const char *end4 = nullptr;
	if (*end3 == '\t') {
		end4 = next_separator(cursor);
		if (end4 == nullptr || *end4 != '\n')
			return nullptr;
	}
	const char *line_end = end4 != nullptr ? end4 : end3;
	if (static_cast<std::size_t>(line_end - p) > FIELD_BUFFER_SIZE) [[unlikely]]
		return nullptr;
	const std::string_view description{end3 + 1, static_cast<std::size_t>(line_end - end3 - 1)};
	const event_checks checks = write_event(
		s->out, {p, static_cast<std::size_t>(tab1 - p)}, {tab1 + 1, static_cast<std::size_t>(tab2 - tab1 - 1)},
		{tab2 + 1, static_cast<std::size_t>(end3 - tab2 - 1)}, end4 != nullptr ? &description : nullptr);
	if (!checks.date) [[unlikely]]
		warn(s->diag, s->line_number, invalid_date);
	if (!checks.time) [[unlikely]]
		warn(s->diag, s->line_number, invalid_time);
	++s->line_number;
	return line_end;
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
	const char *p = data; // where the current field's bytes in this piece begin
	separator_cursor cursor = start_cursor(data, data + size);
	for (;;) {
		// Only where nothing of the line has been seen yet, not even a zero
		// byte, which is no field end and leaves field_size at 0.
		if (s->field_number == 0 && s->field_size == 0 && s->field_zero == NO_ZERO) {
			const separator_cursor line_start = cursor;
			const char *line_end = whole_line(s, p, &cursor);
			if (line_end != nullptr) {
				p = line_end + 1;
				continue;
			}
			cursor = line_start;
		}
		const char *q = next_separator(&cursor);
		if (q == nullptr) {
			keep_rest(s, p, data + size);
			return;
		}
		if (s->field_number >= 4) {
			// Fields after the fourth are dropped: only the line end matters.
			if (*q == '\n') {
				end_line(s, {});
				start_field(s);
				p = q + 1;
			}
			continue;
		}
		if (*q == '\0') [[unlikely]] {
			if (s->field_zero == NO_ZERO)
				s->field_zero = s->field_size + static_cast<std::uint64_t>(q - p);
			continue;
		}
		end_field(s, field_text(s, p, q), *q);
		p = q + 1;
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
