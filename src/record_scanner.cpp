#include "record_scanner.h"

#include <cstring>

#include "find_separator.h"
#include "utf8.h"

namespace {

// How the bytes after a field's first zero byte go: a byte of text and a
// zero byte, as UTF-16 has them, or not.
constexpr unsigned char ZERO_THEN_TEXT = 1;
constexpr unsigned char ZERO_TEXT_THEN_ZERO = 2;
constexpr unsigned char ZERO_ALTERNATION_SEEN = 3;
constexpr unsigned char ZERO_NO_ALTERNATION = 4;

constexpr unsigned MARK_SIZE = 3;
constexpr char byte_order_mark[MARK_SIZE + 1] = "\xEF\xBB\xBF";

// The stop byte put at the end of every piece: a candidate that is no
// separator, so a whole line's search for its separators stops there.
constexpr char STOP_BYTE = '\r';
static_assert(is_candidate(STOP_BYTE) && ((SEPARATOR_BITS >> STOP_BYTE) & 1) == 0);

// A whole line's search reads its windows up to SEPARATOR_WINDOW bytes past
// the stop byte, and its texts may be read TEXT_READ_AHEAD bytes past their
// ends: the padding holds both, and the gathered line's too.
static_assert(INPUT_PADDING >= SEPARATOR_WINDOW && INPUT_PADDING >= TEXT_READ_AHEAD);
static_assert(TEXT_READ_AHEAD >= LINE_TIMES_READ);
static_assert(LINE_ROOM_LIMIT <= FIELD_BUFFER_SIZE);

void start_field(record_scanner *s)
{
	s->field_seen = 0;
	s->field_zero = false;
	s->zero_text = 0;
	s->field_unusual = false;
}

void start_line(record_scanner *s)
{
	s->line_kept = 0;
	s->fields_ended = 0;
	s->line_started = false;
	start_field(s);
}

// Field n of a line from its start, where its fields are separated by tabs
// and none of them holds one (a gathered line is kept so).
std::string_view field_of(const char *line, int field)
{
	const char *begin = line;
	for (int n = 1; n < field; ++n)
		begin = static_cast<const char *>(std::memchr(begin, '\t', FIELD_BUFFER_SIZE + 1)) + 1;
	const char *end = begin;
	while (*end != '\t' && *end != '\n')
		++end;
	return {begin, static_cast<std::size_t>(end - begin)};
}

// True if bytes that are not UTF-8 in text hold one of 0x80 to 0x9F, which
// Windows-1252 uses for letters and punctuation (the euro sign, curly
// quotes) and Latin-1 for control characters.
bool looks_like_windows_1252(std::string_view text)
{
	std::size_t at = 0;
	while (at < text.size()) {
		at += utf8_valid_prefix(text.data() + at, text.size() - at);
		if (at == text.size())
			break;
		// A lone byte of them, after ASCII: a letter or a sign of
		// Windows-1252, not a piece of a broken UTF-8 character.
		const auto b = static_cast<unsigned char>(text[at]);
		if (b >= 0x80 && b <= 0x9F && (at == 0 || static_cast<unsigned char>(text[at - 1]) < 0x80))
			return true;
		at += utf8_invalid_length(text.data() + at, text.size() - at);
	}
	return false;
}

void warn_field(record_scanner *s, int field, unsigned faults, std::string_view text)
{
	diagnostics *diag = s->diag;
	const std::uint64_t line = s->line_number;
	if ((faults & FIELD_LONG) != 0)
		warn(diag, line, "field %d longer than %zu bytes; cut", field, FIELD_BUFFER_SIZE);
	if ((faults & FIELD_ZERO) != 0) {
		if ((faults & FIELD_ZERO_ALTERNATING) != 0)
			warn(diag, line,
			     "zero byte in field %d; the rest of the field dropped "
			     "(a UTF-16 list without a byte order mark? convert it with iconv -f utf-16le -t utf-8)",
			     field);
		else
			warn(diag, line, "zero byte in field %d; the rest of the field dropped", field);
	}
	if ((faults & FIELD_CARRIAGE_RETURN) != 0)
		warn(diag, line,
		     "carriage return in field %d before the end of its line "
		     "(if lines end in carriage returns, convert them first: tr '\\r' '\\n')",
		     field);
	if ((faults & TEXT_CARRIAGE_RETURN) != 0)
		warn(diag, line,
		     "carriage return inside field %d written as a space "
		     "(if lines end in carriage returns, convert them first: tr '\\r' '\\n')",
		     field);
	if ((faults & TEXT_INVALID_UTF8) != 0) {
		if (looks_like_windows_1252(text))
			warn(diag, line,
			     "field %d is not valid UTF-8 (a Windows-1252 list? convert it with "
			     "iconv -f windows-1252 -t utf-8)",
			     field);
		else
			warn(diag, line,
			     "field %d is not valid UTF-8 (a Latin-1 list? convert it with iconv -f latin1 -t utf-8)",
			     field);
	}
	if ((faults & TEXT_CONTROL) != 0)
		warn(diag, line, "control character in field %d dropped", field);
}

// The line the last valid date or time came from, for the warnings of a
// line whose own cannot be used: lines that give none are noted as they
// come, in the run of such lines from first to last.
std::uint64_t valid_line_before(const lines_without *without, std::uint64_t line)
{
	return without->last + 1 == line ? without->first - 1 : line - 1;
}

void note_line_without(lines_without *without, std::uint64_t line)
{
	if (without->last + 1 != line)
		without->first = line;
	without->last = line;
}

// The current line, which writes no event, gives no date and no time.
void note_line_without_start(record_scanner *s)
{
	note_line_without(&s->without_date, s->line_number);
	note_line_without(&s->without_time, s->line_number);
}

void warn_date(record_scanner *s, unsigned reading)
{
	const std::tm &start = event_start(s->out);
	const std::uint64_t line = s->line_number;
	if ((reading & READ_INVALID) != 0) {
		const std::uint64_t from = valid_line_before(&s->without_date, line);
		if (from == 0)
			warn(s->diag, line,
			     "not a valid date (day.month.year or YYYY-MM-DD); used 1.1.1970: no valid "
			     "date before");
		else
			warn(s->diag, line,
			     "not a valid date (day.month.year or YYYY-MM-DD); used %02d.%02d.%04d from line %llu",
			     start.tm_mday, start.tm_mon + 1, start.tm_year + 1900,
			     static_cast<unsigned long long>(from));
		note_line_without(&s->without_date, line);
		return;
	}
	if ((reading & READ_SHORT_YEAR) != 0)
		warn(s->diag, line, "date read as %02d.%02d.%04d: a year of one or two digits is taken as written",
		     start.tm_mday, start.tm_mon + 1, start.tm_year + 1900);
	if ((reading & READ_TEXT_LEFT) != 0)
		warn(s->diag, line, "date read as %02d.%02d.%04d; the rest of the field ignored", start.tm_mday,
		     start.tm_mon + 1, start.tm_year + 1900);
}

void warn_time(record_scanner *s, unsigned reading)
{
	const std::tm &start = event_start(s->out);
	const std::uint64_t line = s->line_number;
	if ((reading & READ_INVALID) != 0) {
		const std::uint64_t from = valid_line_before(&s->without_time, line);
		if (from == 0)
			warn(s->diag, line, "not a valid time (hour:minute); used 0:00: no valid time before");
		else
			warn(s->diag, line, "not a valid time (hour:minute); used %02d:%02d from line %llu",
			     start.tm_hour, start.tm_min, static_cast<unsigned long long>(from));
	} else if ((reading & READ_TEXT_LEFT) != 0) {
		warn(s->diag, line, "time read as %02d:%02d; the rest of the field ignored", start.tm_hour,
		     start.tm_min);
	}
	// An event that lasts all day has no time of its own.
	if ((reading & (READ_INVALID | READ_ALL_DAY)) != 0)
		note_line_without(&s->without_time, line);
}

// A line's warnings, field by field in the order of its fields: what its
// fields_ended fields, from line, showed.
__attribute__((noinline)) void warn_line(record_scanner *s, int fields_ended, const char *line)
{
	const event_findings findings = s->findings;
	s->findings = {};
	for (int field = 1; field <= EVENT_FIELDS && field <= fields_ended; ++field) {
		const unsigned found = findings.field[field - 1];
		if (found == 0)
			continue;
		const std::string_view text = field_of(line, field);
		if (fields_ended >= EVENT_MIN_FIELDS && (field == FIELD_DATE || field == FIELD_TIME)) {
			// A field of the date or time may have been cut too.
			warn_field(s, field, found & GATHERING_FINDINGS, text);
			if (field == FIELD_DATE)
				warn_date(s, found & ~GATHERING_FINDINGS);
			else
				warn_time(s, found & ~GATHERING_FINDINGS);
		} else {
			warn_field(s, field, found, text);
		}
	}
}

// A line of fewer than EVENT_MIN_FIELDS, from line, that is not blank.
__attribute__((noinline)) void warn_skipped(record_scanner *s, int fields_ended, const char *line)
{
	std::tm date{};
	if (fields_ended == FIELD_DATE && read_date_field(field_of(line, FIELD_DATE), &date))
		warn(s->diag, s->line_number,
		     "fewer than three fields; line skipped (for an all-day event, add a tab after the date: "
		     "sed 's/$/\\t/')");
	else
		warn(s->diag, s->line_number, "fewer than three fields; line skipped");
}

// The start of the line that ends at line_end in the current piece: after
// the line feed before it, or the piece's start.
const char *start_of_line(const record_scanner *s, const char *line_end)
{
	const char *p = line_end;
	while (p > s->piece && p[-1] != '\n')
		--p;
	return p;
}

// The one place where a line ends, whichever way it came: fields_ended
// fields, with what they showed, from line, or if that is nullptr the line
// that ends at line_end in the current piece (the usual line's start is
// not kept to its end); blank says the line had nothing but perhaps a
// carriage return. A line of fewer than EVENT_MIN_FIELDS wrote nothing, and
// gives no date or time.
inline void end_line(record_scanner *s, int fields_ended, bool blank, const char *line, const char *line_end)
{
	if (s->findings.any) [[unlikely]]
		warn_line(s, fields_ended, line != nullptr ? line : start_of_line(s, line_end));
	if (fields_ended < EVENT_MIN_FIELDS) [[unlikely]] {
		if (fields_ended > 1 || !blank)
			warn_skipped(s, fields_ended, line);
		note_line_without_start(s);
	}
	++s->line_number;
}

// A whole line's event, from p: its fields end at tab1, tab2, end3 and, if
// it has a description, end4 (else nullptr). Returns its line feed, or
// nullptr if the line is too long for its event's room to be made at once:
// it is then gathered.
inline __attribute__((always_inline)) const char *write_whole_line(record_scanner *s, calendar_output *out,
								   const char *p, const char *tab1, const char *tab2,
								   const char *end3, const char *end4)
{
	const char *line_end = end4 != nullptr ? end4 : end3;
	if (!reserve_event_room(out, static_cast<std::size_t>(line_end - p))) [[unlikely]]
		return nullptr;
	write_line_event<true>(out, {p, {tab1, tab2, end3, end4}, 0, 0}, &s->findings);
	end_line(s, end4 != nullptr ? FIELD_DESCRIPTION : FIELD_TIME, false, nullptr, line_end);
	return line_end;
}

// A whole line of three fields, without a description, in the plain
// profile: a call of its own, out of the usual line's way. The rfc5545
// profile's writer is too large to be inlined twice, so there both kinds of
// line take the same path.
[[maybe_unused]] __attribute__((noinline)) const char *write_short_line(record_scanner *s, calendar_output *out,
									const char *p, const char *tab1,
									const char *tab2, const char *end3)
{
	return write_whole_line(s, out, p, tab1, tab2, end3, nullptr);
}

// The usual line, of three or four fields and nothing else below the
// carriage return but its tabs and its line feed, all of it in the piece
// from p on, is handed on whole. Returns its line feed, or nullptr if the
// line is of another kind, or cut by the piece's end (its stop byte): it is
// then gathered.
inline const char *whole_line(record_scanner *s, calendar_output *out, const char *p, line_cursor *cursor)
{
	const char *tab1 = take_candidate(cursor);
	if (*tab1 != '\t')
		return nullptr;
	const char *tab2 = take_candidate(cursor);
	if (*tab2 != '\t')
		return nullptr;
	const char *end3 = take_candidate(cursor);
	const char *end4 = nullptr;
	if (*end3 != '\t') [[unlikely]] {
		if (*end3 != '\n')
			return nullptr;
		if constexpr (!strict_profile)
			return write_short_line(s, out, p, tab1, tab2, end3);
	} else {
		end4 = take_candidate(cursor);
		if (*end4 != '\n')
			return nullptr;
	}
	return write_whole_line(s, out, p, tab1, tab2, end3, end4);
}

// Hands on every whole line from p, the start of a line, on; returns where
// the first line that is not whole begins.
const char *whole_lines(record_scanner *s, const char *p)
{
	line_cursor lines = start_line_cursor(p);
	// Read once: the writes through the output's bytes might, for all the
	// compiler knows, change it.
	calendar_output *out = s->out;
	for (;;) {
		const char *line_end = whole_line(s, out, p, &lines);
		if (line_end == nullptr)
			return p;
		p = line_end + 1;
	}
}

// The bytes after a field's first zero byte, which are dropped, as
// keep_zero follows them.
void follow_zero(record_scanner *s, const char *data, std::size_t size)
{
	if (size == 0 || s->zero_text == ZERO_ALTERNATION_SEEN)
		return;
	const bool text = size == 1 && data[0] >= ' ' && data[0] <= '~';
	s->zero_text = s->zero_text == ZERO_THEN_TEXT && text ? ZERO_TEXT_THEN_ZERO : ZERO_NO_ALTERNATION;
}

// Where field n of the gathered line begins in line_buffer: after the
// separator of the field before it.
std::size_t field_start(const record_scanner *s, int field)
{
	return field == FIELD_TITLE ? 0 : s->field_end[field - 2] + 1;
}

// The text of field n of the gathered line, one that has ended.
std::string_view gathered_field(const record_scanner *s, int field)
{
	const std::size_t start = field_start(s, field);
	return {s->line_buffer + start, s->field_end[field - 1] - start};
}

// The gathered line: its field's bytes at the end of line_buffer, each
// field kept up to FIELD_BUFFER_SIZE bytes and up to a zero byte in it.
void keep(record_scanner *s, const char *data, std::size_t size)
{
	if (s->field_zero) [[unlikely]]
		follow_zero(s, data, size);
	if (!s->field_zero) {
		const std::size_t kept = s->line_kept - field_start(s, s->fields_ended + 1);
		const std::size_t room = FIELD_BUFFER_SIZE - kept;
		const std::size_t taken = size < room ? size : room;
		if (taken > 0)
			std::memcpy(s->line_buffer + s->line_kept, data, taken);
		s->line_kept += taken;
	}
	s->field_seen += size;
}

// A zero byte in the gathered line's current field: its text ends there.
// One with a byte of text and another zero byte after it, as in UTF-16
// text, is told apart, however the bytes arrive: zero_text follows them.
void keep_zero(record_scanner *s)
{
	if (!s->field_zero) {
		if (s->field_seen < FIELD_BUFFER_SIZE)
			note_finding(&s->findings, s->fields_ended + 1, FIELD_ZERO);
		s->zero_text = ZERO_THEN_TEXT;
	} else if (s->zero_text == ZERO_TEXT_THEN_ZERO) {
		if ((s->findings.field[s->fields_ended] & FIELD_ZERO) != 0)
			note_finding(&s->findings, s->fields_ended + 1, FIELD_ZERO_ALTERNATING);
		s->zero_text = ZERO_ALTERNATION_SEEN;
	} else if (s->zero_text != ZERO_ALTERNATION_SEEN) {
		s->zero_text = ZERO_NO_ALTERNATION;
	}
	s->field_zero = true;
	++s->field_seen;
}

// A carriage return in the gathered line's field that has just ended, at
// separator, with more of the line after it: a list whose lines end in
// carriage returns alone, read as one long line, shows it. One inside a
// text is the writer's to find.
void note_carriage_return(record_scanner *s, int field, char separator)
{
	const std::string_view text = gathered_field(s, field);
	const std::size_t at = text.find('\r');
	if (at == std::string_view::npos)
		return;
	const bool text_field = field == FIELD_TITLE || field == FIELD_DESCRIPTION;
	const bool last = text.back() == '\r' && separator == '\n';
	if ((!text_field && (at + 1 < text.size() || !last)) || (text_field && text.back() == '\r' && !last))
		note_finding(&s->findings, field, FIELD_CARRIAGE_RETURN);
}

// The end of one of the gathered line's fields 1 to EVENT_FIELDS, at its
// separator, which is kept after it as in the line.
void end_gathered_field(record_scanner *s, char separator)
{
	const int field = s->fields_ended;
	if (s->field_seen > FIELD_BUFFER_SIZE)
		note_finding(&s->findings, field + 1, FIELD_LONG);
	s->unusual[field] = s->field_unusual;
	s->field_end[field] = s->line_kept;
	if (s->field_unusual)
		note_carriage_return(s, field + 1, separator);
	if (field == 0)
		s->blank = s->field_seen == 0 || (s->field_seen == 1 && s->line_kept == 1 && s->line_buffer[0] == '\r');
	s->line_buffer[s->line_kept++] = separator;
	++s->fields_ended;
	start_field(s);
}

// True if the gathered line, of at least EVENT_MIN_FIELDS, has no date in
// any form the program reads and no time (a blank one counts as none): the
// first line of a spreadsheet's export names the columns so. A line whose
// gathering found zero bytes or a field cut short is no header but a list
// of another kind, whose warnings say so.
bool is_header_row(const record_scanner *s)
{
	if (s->findings.any)
		return false;
	const std::string_view date = gathered_field(s, FIELD_DATE);
	const std::string_view time = gathered_field(s, FIELD_TIME);
	std::tm read{};
	return !read_date_field(date, &read) && (is_blank_field(time) || !read_time_field(time, &read));
}

// Line 1 taken for a header row: it is skipped, with one warning.
void skip_header_row(record_scanner *s)
{
	s->findings = {};
	s->header_row = true;
	warn(s->diag, s->line_number, "no date and no time: a header row; line skipped");
	note_line_without_start(s);
	++s->line_number;
}

// The end of the gathered line: its event, from line_buffer, by the same
// writer as a whole line's.
__attribute__((noinline)) void end_gathered_line(record_scanner *s)
{
	++s->gathered_lines;
	const int fields = s->fields_ended;
	const std::size_t *ends = s->field_end;
	const char *line = s->line_buffer;
	const bool first = s->first_line;
	s->first_line = false;
	if (fields >= EVENT_MIN_FIELDS && first && is_header_row(s)) {
		skip_header_row(s);
		start_line(s);
		return;
	}
	if (fields >= EVENT_MIN_FIELDS) {
		const bool described = fields >= FIELD_DESCRIPTION;
		const char *end4 = described ? line + ends[FIELD_DESCRIPTION - 1] : nullptr;
		// The rfc5545 profile's copy finds every unusual byte itself.
		const auto hint = [s](int field) {
			return !strict_profile && s->unusual[field - 1] ? UNUSUAL_ANYWHERE : 0;
		};
		const event_line event{
			line,
			{line + ends[FIELD_TITLE - 1], line + ends[FIELD_DATE - 1], line + ends[FIELD_TIME - 1], end4},
			hint(FIELD_TITLE),
			described ? hint(FIELD_DESCRIPTION) : 0};
		// Each property makes its own room: the usual line's writer is the
		// whole way's alone.
		write_line_event<false>(s->out, event, &s->findings);
	}
	end_line(s, fields, s->blank, line, nullptr);
	start_line(s);
}

// Gathers the line that starts or goes on at p, until its line feed or the
// piece's end; returns where the next line begins, or end.
const char *gather_line(record_scanner *s, const char *p, const char *end)
{
	separator_cursor cursor = start_cursor(p, end);
	s->line_started = true;
	for (;;) {
		const char *q = next_separator(&cursor);
		if (q == nullptr) {
			const bool unusual = unusual_until_end(&cursor);
			if (s->fields_ended < EVENT_FIELDS) {
				keep(s, p, static_cast<std::size_t>(end - p));
				s->field_unusual = s->field_unusual || unusual;
			}
			return end;
		}
		const bool unusual = unusual_until(&cursor, q);
		if (s->fields_ended >= EVENT_FIELDS) {
			// Fields after the last are dropped: only the line end matters.
			if (*q == '\n') {
				end_gathered_line(s);
				return q + 1;
			}
			continue;
		}
		keep(s, p, static_cast<std::size_t>(q - p));
		s->field_unusual = s->field_unusual || unusual;
		p = q + 1;
		if (*q == '\0') {
			keep_zero(s);
			continue;
		}
		end_gathered_field(s, *q);
		if (*q == '\n') {
			end_gathered_line(s);
			return p;
		}
	}
}

void scan(record_scanner *s, char *data, std::size_t size)
{
	const char *end = data + size;
	data[size] = STOP_BYTE;
	s->piece = data;
	const char *p = data;
	while (p < end) {
		if (!s->line_started && !s->first_line) {
			p = whole_lines(s, p);
			if (p == end)
				break;
		}
		p = gather_line(s, p, end);
	}
}

// The bytes of a mark seen so far, which are text after all, scanned from
// a padded copy of their own; the input's start is behind then.
void scan_start_of_mark(record_scanner *s)
{
	const unsigned seen = s->mark_seen;
	s->mark_seen = MARK_SIZE;
	char start[MARK_SIZE + INPUT_PADDING] = {};
	std::memcpy(start, byte_order_mark, seen);
	scan(s, start, seen);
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
			scan_start_of_mark(s);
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
	s->gathered_lines = 0;
	s->findings = {};
	s->without_date = {1, 0};
	s->without_time = {1, 0};
	s->first_line = true;
	s->header_row = false;
	s->mark_seen = 0;
	start_line(s);
	write_calendar_header(out);
}

void scanner_feed(record_scanner *s, char *data, std::size_t size)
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
		scan_start_of_mark(s);
	}
	if (s->line_started) {
		// A last line without its line feed ends as if it had one.
		if (s->fields_ended < EVENT_FIELDS)
			end_gathered_field(s, '\n');
		end_gathered_line(s);
	}
	write_calendar_footer(s->out);
	calendar_flush(s->out);
}

std::uint64_t scanner_gathered_lines(const record_scanner *s)
{
	return s->gathered_lines;
}

bool scanner_skipped_header_row(const record_scanner *s)
{
	return s->header_row;
}

std::uint64_t scanner_whole_lines(const record_scanner *s)
{
	return s->line_number - 1 - s->gathered_lines;
}
