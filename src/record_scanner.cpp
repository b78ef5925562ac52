#include "record_scanner.h"

#include <cstring>

#include "find_separator.h"

namespace {

constexpr std::uint64_t NO_ZERO = UINT64_MAX;
constexpr unsigned MARK_SIZE = 3;
constexpr char byte_order_mark[MARK_SIZE + 1] = "\xEF\xBB\xBF";

// What a line's warnings say about each of its fields 1 to 4, in a byte
// each: the TEXT_ bits the writer found, and these.
constexpr unsigned FIELD_LONG = 8;
constexpr unsigned FIELD_ZERO = 16;
constexpr int WARNED_FIELDS = 4;

void start_field(record_scanner *s)
{
	s->field_kept = 0;
	s->field_seen = 0;
	s->field_zero = NO_ZERO;
	s->field_unusual = false;
}

void start_line(record_scanner *s)
{
	s->fields_ended = 0;
	s->line_faults = 0;
	s->readings = {};
}

// Marks what a field of the current line showed, for the line's end.
void note_field(record_scanner *s, unsigned faults)
{
	s->line_faults |= faults << (8 * (s->fields_ended - 1));
}

// Keeps a piece of the current field that did not end within its input piece.
void keep_piece(record_scanner *s, const char *data, std::size_t size)
{
	const std::size_t room = FIELD_BUFFER_SIZE - s->field_kept;
	const std::size_t kept = size < room ? size : room;
	if (kept > 0)
		std::memcpy(s->field_buffer + s->field_kept, data, kept);
	s->field_kept += kept;
	s->field_seen += size;
}

// The text of the field that ends with [begin, end): straight from the input
// when the whole field is there, else from field_buffer.
std::string_view field_text(record_scanner *s, const char *begin, const char *end)
{
	if (s->field_seen == 0) {
		s->field_seen = static_cast<std::uint64_t>(end - begin);
		const std::size_t size = s->field_seen < FIELD_BUFFER_SIZE ? s->field_seen : FIELD_BUFFER_SIZE;
		return {begin, size};
	}
	keep_piece(s, begin, static_cast<std::size_t>(end - begin));
	return {s->field_buffer, s->field_kept};
}

// The end of a piece of input inside a field: its bytes are kept, and a
// held title that still points into the piece, which the caller may reuse
// once this call returns, is copied.
void keep_rest(record_scanner *s, const char *p, const char *end, bool unusual)
{
	if (s->fields_ended < 4) {
		keep_piece(s, p, static_cast<std::size_t>(end - p));
		s->field_unusual = s->field_unusual || unusual;
	}
	if (s->fields_ended == 1 && s->summary.data() != s->summary_buffer) {
		if (!s->summary.empty())
			std::memcpy(s->summary_buffer, s->summary.data(), s->summary.size());
		s->summary = {s->summary_buffer, s->summary.size()};
	}
}

bool is_blank(std::string_view line)
{
	return line.empty() || line == "\r";
}

void warn_field(record_scanner *s, int field, unsigned faults)
{
	diagnostics *diag = s->diag;
	const std::uint64_t line = s->line_number;
	if ((faults & FIELD_LONG) != 0)
		warn(diag, line, "field %d longer than %zu bytes; cut", field, FIELD_BUFFER_SIZE);
	if ((faults & FIELD_ZERO) != 0)
		warn(diag, line, "zero byte in field %d; the rest of the field dropped", field);
	if ((faults & TEXT_CARRIAGE_RETURN) != 0)
		warn(diag, line,
		     "carriage return inside field %d written as a space "
		     "(if lines end in carriage returns, convert them first: tr '\\r' '\\n')",
		     field);
	if ((faults & TEXT_INVALID_UTF8) != 0)
		warn(diag, line,
		     "field %d is not valid UTF-8 (a Latin-1 list? convert it with iconv -f latin1 -t utf-8)", field);
	if ((faults & TEXT_CONTROL) != 0)
		warn(diag, line, "control character in field %d dropped", field);
}

void warn_date(record_scanner *s, unsigned reading)
{
	const std::tm &start = event_start(s->out);
	if ((reading & READ_INVALID) != 0) {
		warn(s->diag, s->line_number, "not a valid date (day.month.year); the last valid one used");
		return;
	}
	if ((reading & READ_SHORT_YEAR) != 0)
		warn(s->diag, s->line_number,
		     "date read as %02d.%02d.%04d: a year of one or two digits is taken as written", start.tm_mday,
		     start.tm_mon + 1, start.tm_year + 1900);
	if ((reading & READ_TEXT_LEFT) != 0)
		warn(s->diag, s->line_number, "date read as %02d.%02d.%04d; the rest of the field ignored",
		     start.tm_mday, start.tm_mon + 1, start.tm_year + 1900);
}

void warn_time(record_scanner *s, unsigned reading)
{
	const std::tm &start = event_start(s->out);
	if ((reading & READ_INVALID) != 0)
		warn(s->diag, s->line_number, "not a valid time (hour:minute); the last valid one used");
	else if ((reading & READ_TEXT_LEFT) != 0)
		warn(s->diag, s->line_number, "time read as %02d:%02d; the rest of the field ignored", start.tm_hour,
		     start.tm_min);
}

// A line's warnings, field by field in the order of its fields.
__attribute__((noinline)) void warn_line(record_scanner *s, int fields_ended, std::uint32_t faults,
					 start_readings readings)
{
	for (int field = 1; field <= WARNED_FIELDS; ++field) {
		warn_field(s, field, (faults >> (8 * (field - 1))) & 0xFF);
		if (field == 2 && fields_ended >= 3)
			warn_date(s, readings.date);
		if (field == 3 && fields_ended >= 3)
			warn_time(s, readings.time);
	}
}

// What the whole line's event found in one of its fields (write_line_event),
// said at once: the whole line's warnings come in the order warn_line gives
// them.
__attribute__((noinline)) void warn_found(record_scanner *s, int field, unsigned found)
{
	if (field == 2)
		warn_date(s, found);
	else if (field == 3)
		warn_time(s, found);
	else
		warn_field(s, field, found);
}

__attribute__((noinline)) void warn_skipped(record_scanner *s)
{
	warn(s->diag, s->line_number, "fewer than three fields; line skipped");
}

// The one place where a line ends, whatever its fields were: fields_ended
// of them, with what the fields showed (faults) and what the date and time
// read. An event's last lines are written by then: with its description,
// or at its line's end if it has none. The field by field scan then starts
// its next line's state.
inline void end_line(record_scanner *s, int fields_ended, std::uint32_t faults, start_readings readings,
		     std::string_view last_field)
{
	if ((faults | readings.date | readings.time) != 0) [[unlikely]]
		warn_line(s, fields_ended, faults, readings);
	if (fields_ended < 3 && (fields_ended > 1 || !is_blank(last_field))) [[unlikely]]
		warn_skipped(s);
	++s->line_number;
}

// The end of a line scanned field by field.
void end_fields_line(record_scanner *s, std::string_view last_field)
{
	if (s->fields_ended == 3)
		write_event_end(s->out);
	end_line(s, s->fields_ended, s->line_faults, s->readings, last_field);
	start_line(s);
}

// The text of a field cut at the limit or early at a zero byte, as the
// output operations see it.
__attribute__((noinline)) std::string_view damaged_field(record_scanner *s, std::string_view text)
{
	if (s->field_seen > FIELD_BUFFER_SIZE)
		note_field(s, FIELD_LONG);
	if (s->field_zero < text.size()) {
		note_field(s, FIELD_ZERO);
		return text.substr(0, s->field_zero);
	}
	return text;
}

void hold_summary(record_scanner *s, std::string_view value, bool unusual)
{
	s->summary = value;
	s->summary_unusual = unusual;
	if (value.data() == s->field_buffer) {
		std::memcpy(s->summary_buffer, value.data(), value.size());
		s->summary = {s->summary_buffer, value.size()};
	}
}

// Hands a field that has ended to the operation for its number.
inline void end_field(record_scanner *s, std::string_view text, char separator, bool unusual)
{
	++s->fields_ended;
	std::string_view value = text;
	if (s->field_seen > FIELD_BUFFER_SIZE || s->field_zero != NO_ZERO) [[unlikely]]
		value = damaged_field(s, text);
	calendar_output *out = s->out;
	switch (s->fields_ended) {
	case 1:
		if (separator == '\t')
			hold_summary(s, value, unusual);
		break;
	case 2:
		if (separator == '\t') {
			s->line_faults |=
				write_event_begin(out, s->summary, s->summary_unusual ? UNUSUAL_ANYWHERE : 0, false);
			write_start_date(out, value);
		}
		break;
	case 3:
		s->readings = write_start_time_and_end(out, value);
		break;
	case 4:
		note_field(s, write_description_and_end(out, value, unusual ? UNUSUAL_ANYWHERE : 0, false));
		break;
	default:
		break;
	}
	if (separator == '\n')
		end_fields_line(s, text);
	start_field(s);
}

// The event of a whole line (whole_line, below) whose separators are
// known: its fields end at tab1, tab2, end3 and, if it has a description,
// end4 (else nullptr). Returns its line feed, or nullptr if the line is too
// long for its event's room to be made at once.
inline __attribute__((always_inline)) const char *write_whole_line(record_scanner *s, calendar_output *out,
								   const char *p, const char *tab1, const char *tab2,
								   const char *end3, const char *end4)
{
	const char *line_end = end4 != nullptr ? end4 : end3;
	// No field of it needs cutting, and its event's room can be made at
	// once.
	if (!reserve_event_room(out, static_cast<std::size_t>(line_end - p))) [[unlikely]]
		return nullptr;
	write_line_event(out, {p, static_cast<std::size_t>(tab1 - p)},
			 {tab1 + 1, static_cast<std::size_t>(end3 - tab1 - 1)},
			 static_cast<std::size_t>(tab2 - tab1 - 1), end3 + 1, end4,
			 [s](int field, unsigned found) { warn_found(s, field, found); });
	++s->line_number;
	return line_end;
}

// A whole line of three fields, without a description, in the plain
// profile: out of the way of the usual line's registers, with an event
// writer of its own. The rfc5545 profile's operations are too large to be
// inlined twice, so there both kinds of line share one writer.
[[maybe_unused]] __attribute__((noinline)) const char *write_short_line(record_scanner *s, calendar_output *out,
									const char *p, const char *tab1,
									const char *tab2, const char *end3)
{
	return write_whole_line(s, out, p, tab1, tab2, end3, nullptr);
}

// The usual line, of three or four fields, all of it in the piece from p
// on, is handed to the same operations as field by field, without keeping
// any state for its fields. Returns its line feed, or nullptr if the line is
// of another kind (or not whole in the cursor's windows); the caller then
// scans it field by field. Both ways must give the same output: the tests
// run every case both ways.
//
// Each candidate is taken for the separator the usual line has there; a
// line with another candidate before its end, a carriage return above all,
// is left to the field by field scan. So its texts hold no carriage return,
// and the writer finds their other unusual bytes as it copies them. Its
// texts may be read past their ends (start_line_cursor). In the plain
// profile the line of four fields, the usual one, has a straight path and an
// event writer of its own (write_whole_line with its end4 known not to be
// nullptr).
inline const char *whole_line(record_scanner *s, calendar_output *out, const char *p, line_cursor *cursor)
{
	if (cursor->bits == 0 && !next_line_window(cursor))
		return nullptr;
	const char *tab1 = take_candidate(cursor);
	if (*tab1 != '\t')
		return nullptr;
	if (cursor->bits == 0 && !next_line_window(cursor))
		return nullptr;
	const char *tab2 = take_candidate(cursor);
	if (*tab2 != '\t')
		return nullptr;
	if (cursor->bits == 0 && !next_line_window(cursor))
		return nullptr;
	const char *end3 = take_candidate(cursor);
	const char *end4 = nullptr;
	if (*end3 != '\t') [[unlikely]] {
		if (*end3 != '\n')
			return nullptr;
		if constexpr (!strict_profile)
			return write_short_line(s, out, p, tab1, tab2, end3);
	} else {
		if (cursor->bits == 0 && !next_line_window(cursor))
			return nullptr;
		end4 = take_candidate(cursor);
		if (*end4 != '\n')
			return nullptr;
	}
	return write_whole_line(s, out, p, tab1, tab2, end3, end4);
}

static_assert(LINE_READ_AHEAD - SEPARATOR_WINDOW >= TEXT_READ_AHEAD);
static_assert(LINE_ROOM_LIMIT <= FIELD_BUFFER_SIZE);

void scan(record_scanner *s, const char *data, std::size_t size)
{
	const char *p = data; // where the current field's bytes in this piece begin
	const char *end = data + size;
	separator_cursor cursor = start_cursor(data, end);
	for (;;) {
		// Only where nothing of the line has been seen yet, not even a zero
		// byte, which is no field end and leaves field_seen at 0.
		if (s->fields_ended == 0 && s->field_seen == 0 && s->field_zero == NO_ZERO && !s->fields_only) {
			if (line_cursor_fits(p, end)) {
				line_cursor lines = start_line_cursor(p, end);
				// Read once: the writes through the output's bytes might, for all
				// the compiler knows, change it.
				calendar_output *out = s->out;
				for (;;) {
					const char *line_end = whole_line(s, out, p, &lines);
					if (line_end == nullptr)
						break;
					p = line_end + 1;
				}
			}
			cursor = start_cursor(p, end);
		}
		const char *q = next_separator(&cursor);
		if (q == nullptr) {
			keep_rest(s, p, end, unusual_until_end(&cursor));
			return;
		}
		if (s->fields_ended >= 4) {
			// Fields after the fourth are dropped: only the line end matters.
			if (*q == '\n') {
				unusual_until(&cursor, q);
				end_fields_line(s, {});
				start_field(s);
				p = q + 1;
			}
			continue;
		}
		const bool unusual = unusual_until(&cursor, q) || s->field_unusual;
		if (*q == '\0') [[unlikely]] {
			if (s->field_zero == NO_ZERO)
				s->field_zero = s->field_seen + static_cast<std::uint64_t>(q - p);
			s->field_unusual = unusual;
			continue;
		}
		end_field(s, field_text(s, p, q), *q, unusual);
		p = q + 1;
	}
}

// A byte order mark at the very start of the input is an encoding's
// signature, not text: it is dropped, however the input is cut. Returns
// how many bytes of the piece it took.
std::size_t skip_byte_order_mark(record_scanner *s, const char *data, std::size_t size)
{
	std::size_t taken = 0;
	while (s->mark_seen < MARK_SIZE && taken < size) {
		if (data[taken] != byte_order_mark[s->mark_seen]) {
			// No mark after all: what looked like its start is text.
			const unsigned seen = s->mark_seen;
			s->mark_seen = MARK_SIZE;
			scan(s, byte_order_mark, seen);
			break;
		}
		++s->mark_seen;
		++taken;
	}
	return taken;
}

} // namespace

void scanner_start(record_scanner *s, calendar_output *out, diagnostics *diag)
{
	s->out = out;
	s->diag = diag;
	s->line_number = 1;
	s->summary = {};
	s->summary_unusual = false;
	s->mark_seen = 0;
	s->fields_only = false;
	start_line(s);
	start_field(s);
	write_calendar_header(out);
}

void scanner_take_fields_one_by_one(record_scanner *s, bool one_by_one)
{
	s->fields_only = one_by_one;
}

void scanner_feed(record_scanner *s, const char *data, std::size_t size)
{
	if (s->mark_seen < MARK_SIZE) [[unlikely]] {
		const std::size_t taken = skip_byte_order_mark(s, data, size);
		data += taken;
		size -= taken;
		if (size == 0)
			return;
	}
	scan(s, data, size);
}

void scanner_finish(record_scanner *s)
{
	if (s->mark_seen < MARK_SIZE) {
		// The input was a cut-off start of a mark: it is text.
		const unsigned seen = s->mark_seen;
		s->mark_seen = MARK_SIZE;
		scan(s, byte_order_mark, seen);
	}
	if (s->fields_ended >= 4)
		end_fields_line(s, {});
	else if (s->fields_ended > 0 || s->field_seen > 0)
		end_field(s, {s->field_buffer, s->field_kept}, '\n', s->field_unusual);
	write_calendar_footer(s->out);
	calendar_flush(s->out);
}
