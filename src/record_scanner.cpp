#include "record_scanner.h"

#include <cstring>

#include "line_reader.h"

namespace {

constexpr unsigned MARK_SIZE = 3;
constexpr char byte_order_mark[MARK_SIZE + 1] = "\xEF\xBB\xBF";

// The texts of a line's fields 1 to EVENT_FIELDS, as far as it has them, as
// the writer and the warnings take them.
struct line_texts {
	std::string_view field[EVENT_FIELDS];
	// The line's fields, counted up to EVENT_FIELDS.
	int fields;
};

int counted_fields(const line_fields &f)
{
	return f.fields < EVENT_FIELDS ? static_cast<int>(f.fields) : EVENT_FIELDS;
}

void warn_field(record_scanner *s, int field, unsigned faults)
{
	diagnostics *diag = s->diag;
	const std::uint64_t line = s->line_number;
	if ((faults & FIELD_LONG) != 0)
		warn(diag, line, "field %d longer than %zu bytes; cut", field, FIELD_BUFFER_SIZE);
	if ((faults & FIELD_ZERO) != 0) {
		if ((faults & FIELD_ZERO_ALTERNATING) != 0)
			warn(diag, line,
			     "zero byte in field %d; the rest of the field dropped "
			     "(a UTF-16 list without a byte order mark? convert it with iconv -f %s -t utf-8)",
			     field, s->first_byte_zero ? "utf-16be" : "utf-16le");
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
	// A field that is not UTF-8: the hint to convert the list comes once.
	// The rfc5545 profile reads such bytes as Windows-1252 and says so
	// then, for the whole list; the plain profile keeps them and warns of
	// each such field.
	if ((faults & TEXT_INVALID_UTF8) != 0) {
		const bool first = !s->not_utf8_warned;
		s->not_utf8_warned = true;
		if constexpr (strict_profile) {
			if (first)
				warn(diag, line,
				     "field %d is not valid UTF-8: read as Windows-1252 from here on, without more "
				     "warnings (to be sure, convert the list first: iconv -f windows-1252 -t utf-8)",
				     field);
		} else if (first) {
			warn(diag, line,
			     "field %d is not valid UTF-8 (a Windows-1252 list? convert it with "
			     "iconv -f windows-1252 -t utf-8)",
			     field);
		} else {
			warn(diag, line, "field %d is not valid UTF-8", field);
		}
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
		warn(s->diag, line, "date read as %02d.%02d.%04d: a year of one or three digits is taken as written",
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

// A line's warnings, field by field in the order of its fields.
__attribute__((noinline)) void warn_line(record_scanner *s, const line_texts &texts)
{
	const event_findings findings = s->findings;
	s->findings = {};
	for (int field = 1; field <= texts.fields; ++field) {
		const unsigned found = findings.field[field - 1];
		if (found == 0)
			continue;
		if (texts.fields >= EVENT_MIN_FIELDS && (field == FIELD_DATE || field == FIELD_TIME)) {
			// A field of the date or time may have been cut too.
			warn_field(s, field, found & READER_FINDINGS);
			if (field == FIELD_DATE)
				warn_date(s, found & ~READER_FINDINGS);
			else
				warn_time(s, found & ~READER_FINDINGS);
		} else {
			warn_field(s, field, found);
		}
	}
}

// A line of fewer than EVENT_MIN_FIELDS that is not blank.
__attribute__((noinline)) void warn_skipped(record_scanner *s, const line_texts &texts)
{
	std::tm date{};
	const std::string_view date_text = texts.field[FIELD_DATE - 1];
	// The tab goes before a CR LF line end's carriage return.
	if (texts.fields == FIELD_DATE && read_date_field(date_text, &date) && date_text.ends_with('\r'))
		warn(s->diag, s->line_number,
		     "fewer than three fields; line skipped (for an all-day event, add a tab after the date: "
		     "sed 's/\\r$/\\t\\r/')");
	else if (texts.fields == FIELD_DATE && read_date_field(date_text, &date))
		warn(s->diag, s->line_number,
		     "fewer than three fields; line skipped (for an all-day event, add a tab after the date: "
		     "sed 's/$/\\t/')");
	else
		warn(s->diag, s->line_number, "fewer than three fields; line skipped");
}

// The one place where a line ends: its texts, and whether it was blank. A
// line of fewer than EVENT_MIN_FIELDS wrote nothing, and gives no date or
// time.
void end_line(record_scanner *s, const line_texts &texts, bool blank)
{
	if (s->findings.any)
		warn_line(s, texts);
	if (texts.fields < EVENT_MIN_FIELDS) {
		if (texts.fields > 1 || !blank)
			warn_skipped(s, texts);
		note_line_without_start(s);
	}
	++s->line_number;
}

// The texts of a line whose fields need no closer look: each its bytes up
// to its separator.
line_texts plain_texts(const line_fields &f)
{
	line_texts texts{};
	texts.fields = counted_fields(f);
	for (int field = 1; field <= texts.fields; ++field) {
		const char *begin = field_begin(f, field);
		texts.field[field - 1] = {begin, static_cast<std::size_t>(f.separator[field - 1] - begin)};
	}
	return texts;
}

// The end of a usual line whose writer found only that it lasts all day,
// the usual finding of a list of such events: it needs no warning, but as
// warn_time has it, it has no time of its own. False for any other line.
inline bool ended_all_day(record_scanner *s)
{
	constexpr event_findings all_day = [] {
		event_findings findings{};
		findings.field[FIELD_TIME - 1] = READ_ALL_DAY;
		return findings;
	}();
	if (std::memcmp(s->findings.field, all_day.field, sizeof all_day.field) != 0)
		return false;
	s->findings = {};
	note_line_without(&s->without_time, s->line_number);
	++s->line_number;
	return true;
}

// The end of a usual line, from start to its line feed at end, whose writer
// found something to say: read again here, so that the usual line keeps
// nothing of its fields past its writer.
__attribute__((noinline)) void end_usual_line_with_findings(record_scanner *s, const char *start, const char *end)
{
	line_cursor cursor = start_line_cursor(start);
	line_fields f{};
	read_fields<true>(&cursor, start, end + 1, &f);
	end_line(s, plain_texts(f), false);
}

// Whether a line's last field, field n, leaves out the carriage return of
// a CR LF line end: it is no part of a time, nor of the rfc5545 profile's
// texts, which never end in one; the plain profile keeps it in a
// description as it stands.
constexpr bool drops_line_end_return(int field)
{
	return field == FIELD_TIME || strict_profile;
}

// A line's last field as the writer takes it (drops_line_end_return).
std::string_view without_line_end(std::string_view text, const line_fields &f, int field)
{
	if (!drops_line_end_return(field))
		return text;
	// The rfc5545 profile writes a carriage return before another as a
	// space.
	if (!text.empty() && text.data() + text.size() == f.end && f.end[-1] == '\r' &&
	    (text.size() == 1 || text[text.size() - 2] != '\r' || field == FIELD_TIME))
		text.remove_suffix(1);
	return text;
}

// True if the line, of at least EVENT_MIN_FIELDS, has no date in any form
// the program reads and no time (a blank one counts as none): the first line
// of a spreadsheet's export names the columns so. A line with zero bytes or
// a field cut short is no header but a list of another kind, whose warnings
// say so.
bool is_header_row(const record_scanner *s, const line_texts &texts)
{
	for (const unsigned found : s->findings.field) {
		if ((found & (FIELD_ZERO | FIELD_LONG)) != 0)
			return false;
	}
	std::tm read{};
	const std::string_view time = texts.field[FIELD_TIME - 1];
	return !read_date_field(texts.field[FIELD_DATE - 1], &read) &&
	       (is_blank_field(time) || !read_time_field(time, &read));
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

// The date, its tab and the time as the reader of the date and time takes
// them: where they stand in the line, or, for a date cut short in its
// field, copied together with the padding after them.
std::string_view times_of(record_scanner *s, const line_texts &texts, const line_fields &f)
{
	const std::string_view date = texts.field[FIELD_DATE - 1];
	const std::string_view time = texts.field[FIELD_TIME - 1];
	if (date.data() + date.size() == f.separator[FIELD_DATE - 1])
		return {date.data(), static_cast<std::size_t>(time.data() + time.size() - date.data())};
	char *to = s->cut_times;
	std::memcpy(to, date.data(), date.size());
	to[date.size()] = '\t';
	std::memcpy(to + date.size() + 1, time.data(), time.size());
	std::memset(to + date.size() + 1 + time.size(), '\n', INPUT_PADDING);
	return {to, date.size() + 1 + time.size()};
}

// A line that needs more than the usual line: one with a field that holds
// a zero byte or a carriage return of its own, one that may hold a field
// longer than is kept, one of fewer than EVENT_MIN_FIELDS, and line 1, which
// may be a header row.
__attribute__((noinline)) void take_other_line(record_scanner *s, const char *start, const char *line_feed)
{
	// Read again here, so that the usual line keeps its fields in registers.
	line_cursor cursor = start_line_cursor(start);
	line_fields f{};
	read_fields<true>(&cursor, start, line_feed + 1, &f);
	const bool long_line = static_cast<std::size_t>(f.end - f.start) > FIELD_BUFFER_SIZE;
	line_texts texts{};
	texts.fields = counted_fields(f);
	for (int field = 1; field <= texts.fields; ++field) {
		const char *begin = field_begin(f, field);
		const char *separator = f.separator[field - 1];
		bool zero_cut = false;
		if (long_line || (f.odd & odd_field_bit(static_cast<std::size_t>(field - 1))) != 0)
			texts.field[field - 1] = cut_field_text(begin, separator, field, &s->findings, &zero_cut);
		else
			texts.field[field - 1] = {begin, static_cast<std::size_t>(separator - begin)};
	}
	const bool first = s->first_line;
	s->first_line = false;
	if (texts.fields >= EVENT_MIN_FIELDS) {
		if (first && is_header_row(s, texts)) {
			skip_header_row(s);
			return;
		}
		line_texts used = texts;
		const int last = texts.fields;
		if (last == FIELD_TIME || last == FIELD_DESCRIPTION)
			used.field[last - 1] = without_line_end(texts.field[last - 1], f, last);
		// The plain profile's copy does not look for carriage returns.
		const auto hint = [&f](int field) {
			return !strict_profile && (f.odd & odd_field_bit(static_cast<std::size_t>(field - 1))) != 0
				       ? UNUSUAL_ANYWHERE
				       : 0;
		};
		const bool described = last >= FIELD_DESCRIPTION;
		const std::string_view times = times_of(s, used, f);
		const event_line event{used.field[FIELD_TITLE - 1],
				       times,
				       used.field[FIELD_DATE - 1].size(),
				       described ? used.field[FIELD_DESCRIPTION - 1] : std::string_view{},
				       hint(FIELD_TITLE),
				       described ? hint(FIELD_DESCRIPTION) : 0};
		write_line_event<false>(s->out, event, &s->findings);
	}
	end_line(s, texts, texts.fields < EVENT_MIN_FIELDS && is_blank_first_field(f));
}

// The usual line, of three fields or four (described), none of them odd,
// ended by a line feed or by CR LF (crlf), and not line 1: handed on as
// views of the bytes where they stand.
inline __attribute__((always_inline)) void take_usual_line(record_scanner *s, calendar_output *out,
							   const line_fields &f, bool described, bool crlf)
{
	const auto line_size = static_cast<std::size_t>(f.end - f.start);
	const char *date = f.separator[FIELD_TITLE - 1] + 1;
	const char *time_end = f.separator[FIELD_TIME - 1];
	std::string_view description{};
	if (described) {
		const char *begin = time_end + 1;
		description = {begin, static_cast<std::size_t>(f.end - begin)};
	}
	// The carriage return of a CR LF line end (drops_line_end_return); the
	// usual line holds no other before it.
	if (crlf) [[unlikely]] {
		if (!described)
			--time_end;
		else if constexpr (drops_line_end_return(FIELD_DESCRIPTION))
			description.remove_suffix(1);
	}
	// A line too long for its event's room to be made at once has each
	// property make its own.
	if (!reserve_event_room(out, line_size)) [[unlikely]] {
		take_other_line(s, f.start, f.end);
		return;
	}
	const event_line event{{f.start, static_cast<std::size_t>(f.separator[FIELD_TITLE - 1] - f.start)},
			       {date, static_cast<std::size_t>(time_end - date)},
			       static_cast<std::size_t>(f.separator[FIELD_DATE - 1] - date),
			       description,
			       0,
			       0};
	// The usual line's reading found nothing: what there is to say, the
	// writer found.
	if (write_line_event<true>(out, event, &s->findings)) [[unlikely]] {
		if (!ended_all_day(s))
			end_usual_line_with_findings(s, f.start, f.end);
	} else {
		++s->line_number;
	}
}

// The usual line of three fields: a call of its own, out of the way of the
// usual line of four. Its separators come as they are, so that the usual
// line's stay in registers.
__attribute__((noinline)) void take_short_line(record_scanner *s, calendar_output *out, const char *start,
					       const char *title_end, const char *date_end, const char *line_feed)
{
	line_fields f{};
	f.start = start;
	f.separator[FIELD_TITLE - 1] = title_end;
	f.separator[FIELD_DATE - 1] = date_end;
	f.separator[FIELD_TIME - 1] = line_feed;
	f.end = line_feed;
	f.fields = FIELD_TIME;
	take_usual_line(s, out, f, false, line_feed[-1] == '\r');
}

// A line the reader has read, whole, but line 1 (read_first_line): the
// usual line goes to take_usual_line, any other to take_other_line.
inline __attribute__((always_inline)) void take_line(record_scanner *s, calendar_output *out, const line_fields &f,
						     line_kind kind)
{
	const bool crlf = kind == line_kind::of_three_crlf || kind == line_kind::of_four_crlf;
	const bool described = kind == line_kind::of_four || kind == line_kind::of_four_crlf;
	if (kind == line_kind::other) [[unlikely]]
		take_other_line(s, f.start, f.end);
	else if (described) [[likely]]
		take_usual_line(s, out, f, true, crlf);
	else
		take_short_line(s, out, f.start, f.separator[FIELD_TITLE - 1], f.separator[FIELD_DATE - 1], f.end);
}

// Reads and takes every line that lies whole in [p, end), where a stop byte
// stands at end; returns where the first line that end cuts begins, or end.
const char *read_whole_lines(record_scanner *s, const char *p, const char *end)
{
	line_cursor cursor = start_line_cursor(p);
	// Read once: the writes through the output's bytes might, for all the
	// compiler knows, change it.
	calendar_output *out = s->out;
	for (;;) {
		line_fields f;
		const line_kind kind = read_fields<false>(&cursor, p, end, &f);
		if (kind == line_kind::cut)
			return p;
		take_line(s, out, f, kind);
		p = f.end + 1;
	}
}

// Line 1, which may be a header row, if it lies whole in [p, end): read,
// looked at and taken. Returns where the next line begins, or p if end cuts it.
const char *read_first_line(record_scanner *s, const char *p, const char *end)
{
	line_cursor cursor = start_line_cursor(p);
	line_fields f;
	const line_kind kind = read_fields<false>(&cursor, p, end, &f);
	if (kind == line_kind::cut)
		return p;
	if (kind == line_kind::other || static_cast<std::size_t>(f.end - f.start) > FIELD_BUFFER_SIZE) {
		take_other_line(s, f.start, f.end);
		return f.end + 1;
	}
	// The usual line goes the usual line's way, but for the look at it as a
	// header row.
	s->first_line = false;
	if (is_header_row(s, plain_texts(f)))
		skip_header_row(s);
	else
		take_line(s, s->out, f, kind);
	return f.end + 1;
}

// The carried line: its bytes so far, read to where the carry buffer's
// stop byte cuts them.
void read_carried_fields(record_scanner *s, line_fields *f)
{
	char *carry = s->carry;
	carry[s->carry_size] = STOP_BYTE;
	line_cursor cursor = start_line_cursor(carry);
	read_fields<true>(&cursor, carry, carry + s->carry_size, f);
}

// Where the carried line is cut again, once it holds size bytes.
std::size_t next_carry_cut(std::size_t size)
{
	const std::size_t at = size + KEPT_FIELD_SIZE + 1;
	return at < CARRY_LIMIT ? at : CARRY_LIMIT;
}

// A carried line that has reached its carry_cut_at: each of its fields 1 to
// EVENT_FIELDS that has ended is cut to its text, as the reader's rules make
// it and note what they find, with a zero byte after it if one cut it, and
// its separator; of the field still open, KEPT_FIELD_SIZE bytes are kept and
// the rest dropped up to its separator. Read again, the kept fields give the
// same texts and findings. A line past its last field that makes the event
// drops everything up to its line end.
void keep_carried_fields(record_scanner *s)
{
	line_fields f;
	read_carried_fields(s, &f);
	char *to = s->carry;
	const std::size_t ended = f.fields - 1;
	for (std::size_t i = 0; i < ended && i < EVENT_FIELDS; ++i) {
		const int field = static_cast<int>(i) + 1;
		const char separator = *f.separator[i];
		bool zero_cut = false;
		const std::string_view text =
			cut_field_text(field_begin(f, field), f.separator[i], field, &s->findings, &zero_cut);
		std::memmove(to, text.data(), text.size());
		to += text.size();
		if (zero_cut)
			*to++ = '\0';
		*to++ = separator;
	}
	if (ended >= EVENT_FIELDS) {
		s->dropping_to = '\n';
	} else {
		const char *open = ended == 0 ? f.start : f.separator[ended - 1] + 1;
		auto size = static_cast<std::size_t>(f.end - open);
		if (size > KEPT_FIELD_SIZE) {
			size = KEPT_FIELD_SIZE;
			s->dropping_to = '\t';
		}
		std::memmove(to, open, size);
		to += size;
	}
	s->carry_size = static_cast<std::size_t>(to - s->carry);
	s->carry_cut_at = next_carry_cut(s->carry_size);
}

// Where dropping the rest of a field ends in [p, end): at its separator,
// which is kept, or at end.
const char *end_of_dropping(record_scanner *s, const char *p, const char *end)
{
	const auto size = static_cast<std::size_t>(end - p);
	const char *line_end = static_cast<const char *>(std::memchr(p, '\n', size));
	const char *stop = line_end != nullptr ? line_end : end;
	if (s->dropping_to == '\t') {
		const void *tab = std::memchr(p, '\t', static_cast<std::size_t>(stop - p));
		if (tab != nullptr)
			stop = static_cast<const char *>(tab);
	}
	if (stop != end)
		s->dropping_to = 0;
	return stop;
}

// Adds the bytes [p, end) of the current line to the carry buffer.
void carry_bytes(record_scanner *s, const char *p, const char *end)
{
	s->carrying = true;
	while (p < end) {
		if (s->dropping_to != 0) {
			p = end_of_dropping(s, p, end);
			continue;
		}
		const std::size_t room = s->carry_cut_at - s->carry_size;
		const auto size = static_cast<std::size_t>(end - p);
		const std::size_t taken = size < room ? size : room;
		std::memcpy(s->carry + s->carry_size, p, taken);
		s->carry_size += taken;
		p += taken;
		if (p < end)
			keep_carried_fields(s);
	}
}

// The carried line, complete with its line feed: read and taken from the
// carry buffer, a call out of the way of the lines read where they stand.
__attribute__((noinline)) void take_carried_line(record_scanner *s)
{
	// It ends in its line feed. Each property makes its own room: the usual
	// line's writer is the whole line's alone, and so inlined there.
	take_other_line(s, s->carry, s->carry + s->carry_size - 1);
	++s->carried_lines;
	s->carry_size = 0;
	s->carry_cut_at = next_carry_cut(0);
	s->carrying = false;
}

// Carries the line that starts or goes on at p up to its line feed, or to
// end; returns where the next line begins, or end.
const char *carry_line(record_scanner *s, const char *p, const char *end)
{
	const void *line_feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
	if (line_feed == nullptr) {
		carry_bytes(s, p, end);
		return end;
	}
	const char *next = static_cast<const char *>(line_feed) + 1;
	carry_bytes(s, p, next);
	take_carried_line(s);
	return next;
}

void scan(record_scanner *s, char *data, std::size_t size)
{
	const char *end = data + size;
	data[size] = STOP_BYTE;
	const char *p = data;
	if (s->carrying)
		p = carry_line(s, p, end);
	if (s->carry_every_line) [[unlikely]] {
		while (p < end)
			p = carry_line(s, p, end);
		return;
	}
	if (p < end && s->first_line) [[unlikely]]
		p = read_first_line(s, p, end);
	if (p < end && !s->first_line)
		p = read_whole_lines(s, p, end);
	if (p < end)
		carry_bytes(s, p, end);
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
	s->carried_lines = 0;
	s->carry_size = 0;
	s->carry_cut_at = next_carry_cut(0);
	s->carrying = false;
	s->dropping_to = 0;
	s->carry_every_line = false;
	s->findings = {};
	s->without_date = {1, 0};
	s->without_time = {1, 0};
	s->first_line = true;
	s->header_row = false;
	s->mark_seen = 0;
	s->first_byte_seen = false;
	s->first_byte_zero = false;
	s->not_utf8_warned = false;
	write_calendar_header(out);
}

void scanner_feed(record_scanner *s, char *data, std::size_t size)
{
	if (!s->first_byte_seen && size > 0) [[unlikely]] {
		s->first_byte_seen = true;
		s->first_byte_zero = data[0] == '\0';
	}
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
	if (s->carrying) {
		// A last line without its line feed ends as if it had one.
		const char line_feed = '\n';
		carry_bytes(s, &line_feed, &line_feed + 1);
		take_carried_line(s);
	}
	write_calendar_footer(s->out);
	calendar_flush(s->out);
}

void scanner_carry_every_line(record_scanner *s, bool carry)
{
	s->carry_every_line = carry;
}

std::uint64_t scanner_carried_lines(const record_scanner *s)
{
	return s->carried_lines;
}

bool scanner_skipped_header_row(const record_scanner *s)
{
	return s->header_row;
}

std::uint64_t scanner_whole_lines(const record_scanner *s)
{
	return s->line_number - 1 - s->carried_lines;
}
