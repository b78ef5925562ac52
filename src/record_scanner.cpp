#include "record_scanner.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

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

// A cold path, kept out of line: inlined, it changes how the scanner's hot
// functions are inlined.
__attribute__((noinline)) void warn_field(record_scanner *s, int field, unsigned faults)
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
	if ((faults & FIELD_UNCLOSED_QUOTE) != 0)
		warn(diag, line, "the quote that starts field %d does not close; the field read as written from it on",
		     field);
	if ((faults & FIELD_TEXT_AFTER_QUOTE) != 0)
		warn(diag, line, "text after the closing quote of field %d; the field read as written", field);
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

// The lines after the first of a record that quoted line breaks took on,
// count of them, after its end: they give no date and no time of their
// own, so that a warning names the record's first line as where the date
// or time it uses came from.
void skip_record_lines(record_scanner *s, std::uint64_t count)
{
	for (lines_without *without : {&s->without_date, &s->without_time}) {
		if (without->last + 1 != s->line_number)
			without->first = s->line_number;
		without->last = s->line_number + count - 1;
	}
	s->line_number += count;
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
	if ((reading & READ_END_INVALID) != 0)
		warn(s->diag, line, "the end is no date or time; the event ends as it would without one");
	if ((reading & READ_END_BEFORE_START) != 0)
		warn(s->diag, line, "the end comes before the start; the event ends as it would without one");
	const time_zone &zone = s->out->zone;
	if ((reading & READ_START_SKIPPED) != 0)
		warn(s->diag, line,
		     "the start is a time the clocks of %.*s skip; read with the offset before the change",
		     static_cast<int>(zone.name_size), zone.name);
	if ((reading & READ_END_SKIPPED) != 0)
		warn(s->diag, line, "the end is a time the clocks of %.*s skip; read with the offset before the change",
		     static_cast<int>(zone.name_size), zone.name);
	// An event that lasts all day has no time of its own.
	if ((reading & (READ_INVALID | READ_ALL_DAY)) != 0)
		note_line_without(&s->without_time, line);
}

// The column, from 1, that an event field's or a finding slot's warnings
// name in a list of named columns.
int warned_column(const record_scanner *s, int field)
{
	constexpr column_role roles[FINDING_SLOTS] = {column_role::title,      column_role::start_date,
						      column_role::start_time, column_role::description,
						      column_role::location,   column_role::categories};
	return s->columns.column[static_cast<std::size_t>(roles[field - 1])] + 1;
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
		// A list of named columns names the column.
		const int named = s->named ? warned_column(s, field) : field;
		if (texts.fields >= EVENT_MIN_FIELDS && (field == FIELD_DATE || field == FIELD_TIME)) {
			// A field of the date or time may have been cut too.
			warn_field(s, named, found & READER_FINDINGS);
			if (field == FIELD_DATE)
				warn_date(s, found & ~READER_FINDINGS);
			else
				warn_time(s, found & ~READER_FINDINGS);
		} else {
			warn_field(s, named, found);
		}
	}
	for (int slot = FINDING_LOCATION; slot <= FINDING_SLOTS; ++slot) {
		if (findings.field[slot - 1] != 0)
			warn_field(s, warned_column(s, slot), findings.field[slot - 1]);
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

// The warnings for replaced bytes whose lines the scanner has come to, or
// all of them where the input has ended.
void give_deferred_warnings(record_scanner *s, bool all)
{
	std::size_t given = 0;
	while (given < s->deferred && (all || s->deferred_warnings[given].line <= s->line_number)) {
		warn(s->diag, s->deferred_warnings[given].line, "%s written as U+FFFD",
		     s->deferred_warnings[given].what);
		++given;
	}
	std::memmove(s->deferred_warnings, s->deferred_warnings + given,
		     (s->deferred - given) * sizeof s->deferred_warnings[0]);
	s->deferred -= given;
	// Those past the held ones come after them, past those that can be
	// shown.
	for (; s->deferred == 0 && s->deferred_more > 0; --s->deferred_more)
		count_warning(s->diag);
}

// The one place where a line ends: its texts, and whether it was blank. A
// line of fewer than EVENT_MIN_FIELDS wrote nothing, and gives no date or
// time.
void end_line(record_scanner *s, const line_texts &texts, bool blank)
{
	if (s->deferred != 0)
		give_deferred_warnings(s, false);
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

// Reads the line from start, whole before stop, with every separator kept,
// in a list separated by SEPARATOR.
template <char SEPARATOR> void read_every_field(const char *start, const char *stop, line_fields *f)
{
	line_cursor cursor = start_line_cursor<SEPARATOR>(start);
	read_fields<true, SEPARATOR>(&cursor, start, stop, f);
}

// Calls read with the list's separator as a constant of its type
// (std::integral_constant): the readings out of the way of the loop of
// lines, and that loop itself, are made for each separator.
template <class READ> auto with_separator(const record_scanner *s, READ read)
{
	if (s->separator == ',')
		return read(std::integral_constant<char, ','>{});
	if (s->separator == ';')
		return read(std::integral_constant<char, ';'>{});
	return read(std::integral_constant<char, '\t'>{});
}

// read_every_field in the list's separator, with every quoted field noted
// (the usual line's reading leaves them to its caller).
void read_line_fields(const record_scanner *s, const char *start, const char *stop, line_fields *f)
{
	with_separator(s, [&](auto separator) { read_every_field<decltype(separator)::value>(start, stop, f); });
	f->quoted |= quoted_fields(*f, f->fields - 1);
}

line_kind read_record_of(const record_scanner *s, const char *start, const char *stop, bool input_ends, line_fields *f,
			 record_quotes *q)
{
	return with_separator(s, [&](auto separator) {
		return read_record<decltype(separator)::value>(start, stop, input_ends, f, q);
	});
}

// How the texts of a list separated by SEPARATOR are written: a tab list's
// in its own convention, any other's literally.
constexpr unsigned list_form(char separator)
{
	return separator == '\t' ? 0U : TEXT_LITERAL;
}

// The end of a usual line, from start to its line feed at end, whose writer
// found something to say: read again here, so that the usual line keeps
// nothing of its fields past its writer.
__attribute__((noinline)) void end_usual_line_with_findings(record_scanner *s, const char *start, const char *end)
{
	line_fields f{};
	read_line_fields(s, start, end + 1, &f);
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
	if (s->deferred != 0)
		give_deferred_warnings(s, false);
	s->findings = {};
	s->header_row = true;
	warn(s->diag, s->line_number, "no date and no time: a header row; line skipped");
	note_line_without_start(s);
	++s->line_number;
}

// The date, its tab and the time as the reader of the date and time takes
// them: where they stand in the line, or, for a date cut short in its
// field or either of them taken out of its quotes, copied together with the
// padding after them.
std::string_view times_of(record_scanner *s, const line_texts &texts, const line_fields &f)
{
	const std::string_view date = texts.field[FIELD_DATE - 1];
	const std::string_view time = texts.field[FIELD_TIME - 1];
	if (date.data() + date.size() == f.separator[FIELD_DATE - 1] && time.data() == f.separator[FIELD_DATE - 1] + 1)
		return {date.data(), static_cast<std::size_t>(time.data() + time.size() - date.data())};
	char *to = s->cut_times;
	// The usual date and time, in a copy of TEXT_READ_AHEAD bytes each, as
	// far as they may be read past.
	if (date.size() <= TEXT_READ_AHEAD)
		std::memcpy(to, date.data(), TEXT_READ_AHEAD);
	else
		std::memcpy(to, date.data(), date.size());
	to[date.size()] = '\t';
	if (time.size() <= TEXT_READ_AHEAD)
		std::memcpy(to + date.size() + 1, time.data(), TEXT_READ_AHEAD);
	else
		std::memcpy(to + date.size() + 1, time.data(), time.size());
	std::memset(to + date.size() + 1 + time.size(), '\n', INPUT_PADDING);
	return {to, date.size() + 1 + time.size()};
}

// The text of field i, from 0, of a line read by read_record, as line 1's
// names are read: inside its quotes where it has no "", and without a CR
// LF line end's carriage return; the bytes are left as they are.
template <std::size_t N>
std::string_view field_as_named(const fields_up_to<N> &f, const quotes_up_to<N> &q, std::size_t i)
{
	const char *begin = i == 0 ? f.start : f.separator[i - 1] + 1;
	const char *end = f.separator[i];
	const char *close = closing_quote(f, q, i);
	if (close != nullptr && (q.escaped & (1U << i)) == 0) {
		++begin;
		end = close;
	} else if (end == f.end && end > begin && end[-1] == '\r') {
		--end;
	}
	return {begin, static_cast<std::size_t>(end - begin)};
}

// The texts of line 1's fields, from start to its line feed, read with
// separator (quotes honoured, the bytes left as they are), as far as the
// event's fields go; false if it has fewer than EVENT_MIN_FIELDS.
template <char SEPARATOR> bool first_line_texts(const char *start, const char *line_feed, line_texts *texts)
{
	line_fields f{};
	record_quotes q{};
	if (read_record<SEPARATOR>(start, line_feed + 1, true, &f, &q) == line_kind::cut ||
	    f.fields < static_cast<std::size_t>(EVENT_MIN_FIELDS))
		return false;
	texts->fields = counted_fields(f);
	for (std::size_t i = 0; i < static_cast<std::size_t>(texts->fields); ++i)
		texts->field[i] = field_as_named(f, q, i);
	return true;
}

// True if line 1, read with separator, names the columns of a list of
// events, or is an event with a date in field 2.
template <char SEPARATOR>
bool first_line_separated_by(const record_scanner *s, const char *start, const char *line_feed)
{
	line_texts texts{};
	if (!first_line_texts<SEPARATOR>(start, line_feed, &texts))
		return false;
	std::tm date{};
	return is_header_row(s, texts) || read_date_field(texts.field[FIELD_DATE - 1], &date);
}

// True if the columns play the roles of the event's fields where the event's
// fields stand (title, date, time, description), as a list without names
// is read.
bool columns_in_field_order(const column_map &map)
{
	for (std::size_t role = 0; role < COLUMN_ROLES; ++role) {
		const int column = map.column[role];
		const auto r = static_cast<column_role>(role);
		if (column < 0)
			continue;
		if ((r == column_role::title && column != FIELD_TITLE - 1) ||
		    (r == column_role::start_date && column != FIELD_DATE - 1) ||
		    (r == column_role::start_time && column != FIELD_TIME - 1) ||
		    (r == column_role::description && column != FIELD_DESCRIPTION - 1))
			return false;
		if (r != column_role::title && r != column_role::start_date && r != column_role::start_time &&
		    r != column_role::description)
			return false;
	}
	return true;
}

// Line 1, from start to its line feed, in a list separated by SEPARATOR,
// names the list's columns where its names include a title and a start
// date (map_columns) in another layout than the event's fields: the lines
// after it are read by their columns' names, and the columns of other
// names are ignored, with one warning that lists them.
template <char SEPARATOR> void detect_named_columns(record_scanner *s, const char *start, const char *line_feed)
{
	fields_up_to<NAMED_COLUMNS> f{};
	quotes_up_to<NAMED_COLUMNS> q{};
	if (read_record<SEPARATOR>(start, line_feed + 1, true, &f, &q) == line_kind::cut)
		return;
	std::string_view names[NAMED_COLUMNS];
	const std::size_t count = f.fields < NAMED_COLUMNS ? f.fields : NAMED_COLUMNS;
	for (std::size_t i = 0; i < count; ++i)
		names[i] = field_as_named(f, q, i);
	column_map map{};
	if (!map_columns(names, count, &map) || columns_in_field_order(map))
		return;
	s->named = true;
	s->columns = map;
	if (map.ignored == 0)
		return;
	char list[256];
	std::size_t size = 0;
	for (std::size_t i = 0; i < count; ++i) {
		if ((map.ignored & (1U << i)) == 0)
			continue;
		const std::string_view name = names[i];
		// A column without a name is named by its number.
		const int made =
			is_blank_field(name)
				? std::snprintf(list + size, sizeof list - size, "%scolumn %zu", size == 0 ? "" : ", ",
						i + 1)
				: std::snprintf(list + size, sizeof list - size, "%s%.*s", size == 0 ? "" : ", ",
						static_cast<int>(name.size() < 40 ? name.size() : 40), name.data());
		if (made < 0 || static_cast<std::size_t>(made) >= sizeof list - size)
			break;
		size += static_cast<std::size_t>(made);
	}
	warn(s->diag, 1, "columns read by their names; these ignored: %s", list);
}

// Line 1, from start to its line feed, tells the list's separator, once: a
// tab if it holds one; else a comma, or else a semicolon, where read with it
// (quotes honoured) it gives EVENT_MIN_FIELDS fields or more and is a header
// row or has a date in field 2, with a note; else a tab.
void choose_separator(record_scanner *s, const char *start, const char *line_feed)
{
	if (s->separator_chosen)
		return;
	s->separator_chosen = true;
	if (std::memchr(start, '\t', static_cast<std::size_t>(line_feed - start)) == nullptr) {
		if (first_line_separated_by<','>(s, start, line_feed)) {
			s->separator = ',';
			report(s->diag, "line 1 has no tab: the list is read as separated by commas");
		} else if (first_line_separated_by<';'>(s, start, line_feed)) {
			s->separator = ';';
			report(s->diag, "line 1 has no tab: the list is read as separated by semicolons");
		}
	}
	if (s->separator == ',')
		detect_named_columns<','>(s, start, line_feed);
	else if (s->separator == ';')
		detect_named_columns<';'>(s, start, line_feed);
	else
		detect_named_columns<'\t'>(s, start, line_feed);
}

// True if the bytes [p, end) are all blanks, separators or a line end's
// carriage return: the cells of an empty row.
bool is_blank_bytes(const record_scanner *s, const char *p, const char *end)
{
	for (; p < end; ++p) {
		if (*p != ' ' && *p != '\t' && *p != '\r' && *p != s->separator)
			return false;
	}
	return true;
}

// An empty row: a blank line, which writes nothing and says nothing.
void end_blank_line(record_scanner *s)
{
	s->findings = {};
	s->first_line = false;
	note_line_without_start(s);
	++s->line_number;
}

// A line's event from the texts of its fields, with the forms and the
// plain profile's hints of its titles and descriptions, and its end: line 1
// may be a header row.
// A text of a list's named columns that no field of the event's line holds,
// and how it is written.
struct column_text {
	std::string_view text;
	unsigned form;
};

void take_line_texts(record_scanner *s, const line_texts &texts, const line_fields &f, const unsigned *forms,
		     const std::uint64_t *hints, const std::string_view *ends = nullptr,
		     const column_text *location = nullptr, bool private_event = false,
		     const column_text *categories = nullptr, std::int64_t alarm_minutes = -1)
{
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
		const bool described = last >= FIELD_DESCRIPTION;
		const std::string_view times = times_of(s, used, f);
		const event_line event{used.field[FIELD_TITLE - 1],
				       times,
				       used.field[FIELD_DATE - 1].size(),
				       described ? used.field[FIELD_DESCRIPTION - 1] : std::string_view{},
				       hints[FIELD_TITLE - 1],
				       described ? hints[FIELD_DESCRIPTION - 1] : 0,
				       forms[FIELD_TITLE - 1],
				       described ? forms[FIELD_DESCRIPTION - 1] : 0,
				       ends != nullptr ? ends[0] : std::string_view{},
				       ends != nullptr ? ends[1] : std::string_view{},
				       location != nullptr ? location->text : std::string_view{},
				       location != nullptr ? location->form : 0,
				       private_event,
				       categories != nullptr ? categories->text : std::string_view{},
				       categories != nullptr ? categories->form | TEXT_LIST : 0,
				       alarm_minutes};
		write_line_event<false>(s->out, event, &s->findings);
	}
	end_line(s, texts, texts.fields < EVENT_MIN_FIELDS && is_blank_first_field(f));
}

// The line feeds in [p, end).
std::uint64_t count_line_feeds(const char *p, const char *end)
{
	std::uint64_t count = 0;
	for (const void *at; (at = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) != nullptr;
	     p = static_cast<const char *>(at) + 1)
		++count;
	return count;
}

// The text of a quoted field, field n from its quote at open to its
// closing quote at close, in place (unquote_text) where it must be made:
// cut at a zero byte as any field's, and how it is written.
std::string_view quoted_text(record_scanner *s, char *open, const char *close, int field, bool made, unsigned *form)
{
	std::string_view text = made ? unquote_text(open, close)
				     : std::string_view{open + 1, static_cast<std::size_t>(close - open - 1)};
	const char *zero = find_byte<'\0'>(text.data(), text.size());
	if (zero != nullptr) {
		text = text.substr(0, static_cast<std::size_t>(zero - text.data()));
		note_finding(&s->findings, field, FIELD_ZERO);
	}
	*form = TEXT_LITERAL;
	if (made && find_byte<'\n'>(text.data(), text.size()) != nullptr)
		*form |= TEXT_LINE_BREAKS;
	return text;
}

// A line with a field that starts with a quote, from start, whose first
// line feed is line_feed: read again with its quotes, up to the line feed
// that ends it, before stop. Returns where the next line begins, or nullptr
// if stop cuts it and the input goes on. A line of blank cells is a blank
// line.
const char *take_quoted_line(record_scanner *s, char *start, const char *line_feed, const char *stop, bool input_ends,
			     bool odd)
{
	line_fields f{};
	record_quotes q{};
	if (read_record_of(s, start, stop, input_ends, &f, &q) == line_kind::cut) {
		s->carry_in_quote = q.cut_in_quote;
		return nullptr;
	}
	// Line feeds in its quoted fields: more lines than one, each counted.
	const bool lines = f.end != line_feed;
	const bool hinted = !strict_profile && (odd || lines);
	line_texts texts{};
	texts.fields = counted_fields(f);
	unsigned forms[EVENT_FIELDS] = {};
	std::uint64_t hints[EVENT_FIELDS] = {};
	bool blank = f.fields <= EVENT_FIELDS || is_blank_bytes(s, f.separator[EVENT_FIELDS - 1] + 1, f.end);
	for (int field = 1; field <= texts.fields; ++field) {
		const std::size_t i = static_cast<std::size_t>(field) - 1;
		const char *begin = field_begin(f, field);
		std::string_view text{};
		const char *close = closing_quote(f, q, i);
		if (close != nullptr) {
			char *open = start + (begin - start);
			text = quoted_text(s, open, close, field, lines || (q.escaped & (1U << i)) != 0, &forms[i]);
		} else {
			bool zero_cut = false;
			text = cut_field_text(begin, f.separator[i], field, &s->findings, &zero_cut);
			forms[i] = list_form(s->separator);
			if ((q.text_after & (1U << i)) != 0)
				note_finding(&s->findings, field, FIELD_TEXT_AFTER_QUOTE);
			if (q.unclosed == field)
				note_finding(&s->findings, field, FIELD_UNCLOSED_QUOTE);
		}
		hints[i] = hinted ? UNUSUAL_ANYWHERE : 0;
		texts.field[i] = text;
		blank = blank && is_blank_bytes(s, text.data(), text.data() + text.size());
	}
	if (blank) {
		end_blank_line(s);
	} else {
		take_line_texts(s, texts, f, forms, hints);
	}
	if (lines)
		skip_record_lines(s, count_line_feeds(start, f.end));
	return f.end + 1;
}

// True if a cell says yes, as the lists with an all-day or a private column
// write it: True, Yes, 1, x, Ein or Ja, in any case, blanks around it.
bool is_true_cell(std::string_view text)
{
	// The usual false cell, False, at one look.
	if (text.size() > 4 && text.front() != ' ' && text.front() != '\t' && text.back() != ' ' &&
	    text.back() != '\t' && text.back() != '\r')
		return false;
	while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
		text.remove_prefix(1);
	while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
		text.remove_suffix(1);
	char lower[5] = {};
	if (text.size() > 4)
		return false;
	for (std::size_t i = 0; i < text.size(); ++i)
		lower[i] = static_cast<char>(text[i] >= 'A' && text[i] <= 'Z' ? text[i] | 0x20 : text[i]);
	const std::string_view word{lower, text.size()};
	for (const std::string_view yes : {"true", "yes", "1", "x", "ein", "ja"}) {
		if (word == yes)
			return true;
	}
	return false;
}

// A list's categories cell, size bytes at text, made in place the names of
// a CATEGORIES property: the names the cell separates with semicolons or
// commas, without the blanks around them and the empty ones, separated by
// commas.
std::string_view category_list(char *text, std::size_t size)
{
	char *to = text;
	const char *p = text;
	const char *end = text + size;
	while (p < end) {
		while (p < end && (*p == ' ' || *p == '\t' || *p == ';' || *p == ','))
			++p;
		const char *name = p;
		while (p < end && *p != ';' && *p != ',')
			++p;
		const char *name_end = p;
		while (name_end > name && (name_end[-1] == ' ' || name_end[-1] == '\t' || name_end[-1] == '\r'))
			--name_end;
		if (name_end == name)
			continue;
		if (to != text)
			*to++ = ',';
		const auto n = static_cast<std::size_t>(name_end - name);
		std::memmove(to, name, n);
		to += n;
	}
	return {text, static_cast<std::size_t>(to - text)};
}

// The minutes a reminder cell gives, a number of them (15 where it is
// none).
std::int64_t cell_minutes(std::string_view text)
{
	std::int64_t minutes = 0;
	bool digits = false;
	for (const char c : text) {
		if (c == ' ' || c == '\t' || c == '\r')
			continue;
		if (c < '0' || c > '9' || minutes > 99999999)
			return 15;
		minutes = minutes * 10 + (c - '0');
		digits = true;
	}
	return digits ? minutes : 15;
}

// The column a role is read from, or -1.
int column_of(const record_scanner *s, column_role role)
{
	return s->columns.column[static_cast<std::size_t>(role)];
}

// The event's fields and the roles they are read from in a list of named
// columns.
constexpr column_role field_roles[EVENT_FIELDS] = {column_role::title, column_role::start_date, column_role::start_time,
						   column_role::description};

using named_fields = fields_up_to<NAMED_COLUMNS>;
using named_quotes = quotes_up_to<NAMED_COLUMNS>;

// A line of a list whose line 1 named its columns, from start, read (f, q)
// with its quotes: each of the event's fields taken from the column of its
// role, as take_quoted_line takes a quoted field, the other columns
// ignored. Lines: whether line feeds in its quoted fields make it more
// lines than one; hinted: whether the plain profile's writer looks for
// carriage returns in its texts.
void take_named_record(record_scanner *s, char *start, const named_fields &f, const named_quotes &q, bool lines,
		       bool hinted)
{
	// The text of the column of a role, as take_quoted_line takes a field,
	// its findings those of the event's field it makes; an empty one where
	// no column plays the role or the line does not reach it.
	const auto text_of = [&](column_role role, int field, unsigned *form) -> std::string_view {
		const int column = column_of(s, role);
		*form = list_form(s->separator);
		if (column < 0 || static_cast<std::size_t>(column) >= f.fields)
			return {f.end, std::size_t{0}};
		const auto c = static_cast<std::size_t>(column);
		const char *begin = c == 0 ? f.start : f.separator[c - 1] + 1;
		const char *close = closing_quote(f, q, c);
		if (q.simple) {
			if (close == nullptr)
				return {begin, static_cast<std::size_t>(f.separator[c] - begin)};
			*form = TEXT_LITERAL;
			return {begin + 1, static_cast<std::size_t>(close - begin - 1)};
		}
		if (close != nullptr) {
			char *open = start + (begin - start);
			return quoted_text(s, open, close, field, lines || (q.escaped & (1U << c)) != 0, form);
		}
		bool zero_cut = false;
		const std::string_view text = cut_field_text(begin, f.separator[c], field, &s->findings, &zero_cut);
		if ((q.text_after & (1U << c)) != 0)
			note_finding(&s->findings, field, FIELD_TEXT_AFTER_QUOTE);
		if (q.unclosed == column + 1)
			note_finding(&s->findings, field, FIELD_UNCLOSED_QUOTE);
		return text;
	};
	line_texts texts{};
	texts.fields = column_of(s, column_role::description) >= 0 ? EVENT_FIELDS : EVENT_MIN_FIELDS;
	unsigned forms[EVENT_FIELDS] = {};
	std::uint64_t hints[EVENT_FIELDS] = {};
	bool blank = true;
	// The event's fields as views, their separators where their texts end,
	// the line's end the record's, for the reader of the times and the line
	// end's carriage return.
	line_fields event_fields{};
	event_fields.end = f.end;
	event_fields.fields = static_cast<std::size_t>(texts.fields);
	for (int field = 1; field <= texts.fields; ++field) {
		const auto i = static_cast<std::size_t>(field - 1);
		const std::string_view text = text_of(field_roles[i], field, &forms[i]);
		hints[i] = hinted ? UNUSUAL_ANYWHERE : 0;
		texts.field[i] = text;
		event_fields.separator[i] = text.data() + text.size();
		blank = blank && is_blank_bytes(s, text.data(), text.data() + text.size());
	}
	// An event that lasts all day has no time: as a blank time field.
	unsigned ignored_form = 0;
	// The start time as the list gives it, for the minutes of a reminder.
	const std::string_view start_time = texts.field[FIELD_TIME - 1];
	if (is_true_cell(text_of(column_role::all_day, FIELD_TIME, &ignored_form)))
		texts.field[FIELD_TIME - 1] = {f.end, std::size_t{0}};
	column_text location{};
	location.text = text_of(column_role::location, FINDING_LOCATION, &location.form);
	column_text categories{};
	categories.text = text_of(column_role::categories, FINDING_CATEGORIES, &categories.form);
	categories.text = category_list(start + (categories.text.data() - start), categories.text.size());
	// A reminder: Outlook's on or off, with its date and time, or minutes
	// before the start; 15 minutes where those do not say.
	std::int64_t alarm_minutes = -1;
	const std::string_view minutes = text_of(column_role::reminder_minutes, FIELD_DESCRIPTION, &ignored_form);
	if (column_of(s, column_role::reminder_on) >= 0) {
		if (is_true_cell(text_of(column_role::reminder_on, FIELD_DESCRIPTION, &ignored_form)))
			alarm_minutes =
				reminder_minutes(&s->out->times, texts.field[FIELD_DATE - 1],
						 is_blank_field(start_time) ? "0:00" : start_time,
						 text_of(column_role::reminder_date, FIELD_DESCRIPTION, &ignored_form),
						 text_of(column_role::reminder_time, FIELD_DESCRIPTION, &ignored_form));
	} else if (!is_blank_field(minutes)) {
		alarm_minutes = cell_minutes(minutes);
	}
	std::string_view ends[2] = {};
	const bool has_ends = column_of(s, column_role::end_date) >= 0 || column_of(s, column_role::end_time) >= 0;
	if (has_ends) {
		ends[0] = text_of(column_role::end_date, FIELD_TIME, &ignored_form);
		ends[1] = text_of(column_role::end_time, FIELD_TIME, &ignored_form);
	}
	event_fields.start = texts.field[FIELD_TITLE - 1].data();
	// An empty description cell is no description, as the calendar programs
	// that write such lists read it.
	const std::string_view description = texts.field[FIELD_DESCRIPTION - 1];
	if (texts.fields == EVENT_FIELDS &&
	    (description.empty() || (description == "\r" && description.data() + 1 == f.end))) {
		texts.fields = EVENT_MIN_FIELDS;
		event_fields.fields = EVENT_MIN_FIELDS;
	}
	if (blank)
		end_blank_line(s);
	else
		take_line_texts(s, texts, event_fields, forms, hints, has_ends ? ends : nullptr,
				!is_blank_field(location.text) ? &location : nullptr,
				is_true_cell(text_of(column_role::private_event, FIELD_DESCRIPTION, &ignored_form)),
				categories.text.empty() ? nullptr : &categories, alarm_minutes);
	if (lines)
		skip_record_lines(s, count_line_feeds(start, f.end));
}

// A line of a list whose line 1 named its columns, from start to its first
// line feed: read with its quotes up to the line feed that ends it before
// stop (the end of the input where input_ends), and taken. Returns where
// the next line begins, or nullptr if stop cuts it and the input goes on.
const char *take_named_line(record_scanner *s, char *start, const char *line_feed, const char *stop, bool input_ends,
			    bool odd)
{
	// The reader sets the slots of the line's fields, and only those are read.
	named_fields f;
	named_quotes q;
	const line_kind kind = with_separator(s, [&](auto separator) {
		return read_record<decltype(separator)::value>(start, stop, input_ends, &f, &q);
	});
	if (kind == line_kind::cut) {
		s->carry_in_quote = q.cut_in_quote;
		return nullptr;
	}
	const bool lines = f.end != line_feed;
	take_named_record(s, start, f, q, lines, !strict_profile && (odd || lines));
	return f.end + 1;
}

// A line that needs more than the usual line: one with a field that holds
// a zero byte or a carriage return of its own, or that starts with a quote,
// one that may hold a field longer than is kept, one of fewer than
// EVENT_MIN_FIELDS, a row of blank cells, and line 1, which may be a header
// row. It starts at start and its first line feed is line_feed; a quoted
// field may take it on to a later one before stop (the end of the input
// where input_ends). Returns where the next line begins, or nullptr if
// stop cuts it and the input goes on.
__attribute__((noinline)) const char *take_other_line(record_scanner *s, char *start, const char *line_feed,
						      const char *stop, bool input_ends)
{
	if (s->first_line)
		choose_separator(s, start, line_feed);
	// A list of named columns reads its lines with their quotes, in their
	// columns; a carriage return in them, but for a CR LF line end's, is
	// looked for by the plain profile's writer.
	if (s->named && !s->first_line) {
		const auto size = static_cast<std::size_t>(line_feed - start);
		const bool carriage_return = size > 1 && std::memchr(start, '\r', size - 1) != nullptr;
		return take_named_line(s, start, line_feed, stop, input_ends, carriage_return);
	}
	// Read again here, so that the usual line keeps its fields in registers.
	line_fields f{};
	read_line_fields(s, start, line_feed + 1, &f);
	if (f.quoted != 0) {
		if (!s->quotes_off)
			return take_quoted_line(s, start, line_feed, stop, input_ends, f.odd != 0);
		// A quote that did not close before the carry buffer filled: the
		// line is read as written.
		note_finding(&s->findings, __builtin_ctz(f.quoted) + 1, FIELD_UNCLOSED_QUOTE);
	}
	if (is_blank_bytes(s, start, line_feed)) {
		end_blank_line(s);
		return line_feed + 1;
	}
	const bool long_line = static_cast<std::size_t>(f.end - f.start) > FIELD_BUFFER_SIZE;
	line_texts texts{};
	texts.fields = counted_fields(f);
	unsigned forms[EVENT_FIELDS] = {};
	std::uint64_t hints[EVENT_FIELDS] = {};
	for (int field = 1; field <= texts.fields; ++field) {
		const auto i = static_cast<std::size_t>(field - 1);
		const char *begin = field_begin(f, field);
		const char *separator = f.separator[i];
		bool zero_cut = false;
		if (long_line || (f.odd & odd_field_bit(i)) != 0)
			texts.field[i] = cut_field_text(begin, separator, field, &s->findings, &zero_cut);
		else
			texts.field[i] = {begin, static_cast<std::size_t>(separator - begin)};
		forms[i] = list_form(s->separator);
		// The plain profile's copy does not look for carriage returns.
		hints[i] = !strict_profile && (f.odd & odd_field_bit(i)) != 0 ? UNUSUAL_ANYWHERE : 0;
	}
	take_line_texts(s, texts, f, forms, hints);
	return line_feed + 1;
}

// A usual line, not line 1, of three fields or four in a list separated by
// SEPARATOR, from start to its line feed, with its separators as they come,
// whose title or description starts with a quote: where each of them is
// simply quoted (strip_simple_quotes) and the date and time are as the
// usual line's, the separators the usual line's reading found are its
// fields', and the event is written from the texts inside the quotes as the
// usual line's is. False, with nothing done, for any other line, such as
// one with a quoted date or time.
template <char SEPARATOR>
bool take_simply_quoted_line(record_scanner *s, const char *start, const char *line_feed, std::size_t fields,
			     const char *title_end, const char *date_end, const char *time_end)
{
	const char *date = title_end + 1;
	if (static_cast<unsigned char>(*date) <= static_cast<unsigned char>(QUOTE) || *date == SEPARATOR ||
	    date_end[1] == QUOTE)
		return false;
	const bool crlf = line_feed[-1] == '\r';
	const bool described = fields == FIELD_DESCRIPTION;
	std::string_view title{start, static_cast<std::size_t>(title_end - start)};
	unsigned title_form = list_form(SEPARATOR);
	if (*start == QUOTE) {
		if (!strip_simple_quotes(&title))
			return false;
		title_form = TEXT_LITERAL;
	}
	std::string_view description{};
	unsigned description_form = list_form(SEPARATOR);
	const char *times_end = described ? time_end : line_feed - (crlf ? 1 : 0);
	if (described) {
		const char *begin = time_end + 1;
		const bool quoted = *begin == QUOTE;
		// The carriage return of a CR LF line end, after a closing quote
		// or where the profile leaves it out (drops_line_end_return).
		const char *end = line_feed - (crlf && (quoted || drops_line_end_return(FIELD_DESCRIPTION)) ? 1 : 0);
		description = {begin, static_cast<std::size_t>(end - begin)};
		if (quoted) {
			if (!strip_simple_quotes(&description))
				return false;
			description_form = TEXT_LITERAL;
		}
	}
	calendar_output *out = s->out;
	if (!reserve_event_room(out, static_cast<std::size_t>(line_feed - start)))
		return false;
	const event_line event{title,
			       {date, static_cast<std::size_t>(times_end - date)},
			       static_cast<std::size_t>(date_end - date),
			       description,
			       0,
			       0,
			       title_form,
			       description_form,
			       {},
			       {},
			       {},
			       0,
			       false,
			       {},
			       0,
			       -1};
	if (write_line_event<true>(out, event, &s->findings)) {
		if (ended_all_day(s))
			return true;
		line_texts texts{};
		texts.fields = static_cast<int>(fields);
		texts.field[FIELD_TITLE - 1] = title;
		texts.field[FIELD_DATE - 1] = {date, static_cast<std::size_t>(date_end - date)};
		texts.field[FIELD_TIME - 1] = {date_end + 1, static_cast<std::size_t>(times_end - date_end - 1)};
		texts.field[FIELD_DESCRIPTION - 1] = description;
		end_line(s, texts, false);
	} else {
		++s->line_number;
	}
	return true;
}

// The usual line, of three fields or four (described), none of them odd,
// ended by a line feed or by CR LF (crlf), and not line 1: handed on as
// views of the bytes where they stand.
template <char SEPARATOR>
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
		take_other_line(s, const_cast<char *>(f.start), f.end, f.end + 1, false);
		return;
	}
	constexpr unsigned form = list_form(SEPARATOR);
	const event_line event{{f.start, static_cast<std::size_t>(f.separator[FIELD_TITLE - 1] - f.start)},
			       {date, static_cast<std::size_t>(time_end - date)},
			       static_cast<std::size_t>(f.separator[FIELD_DATE - 1] - date),
			       description,
			       0,
			       0,
			       form,
			       form,
			       {},
			       {},
			       {},
			       0,
			       false,
			       {},
			       0,
			       -1};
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
template <char SEPARATOR>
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
	take_usual_line<SEPARATOR>(s, out, f, false, line_feed[-1] == '\r');
}

// A line the reader has read as the usual one, but line 1
// (read_first_line): to take_usual_line.
template <char SEPARATOR>
inline __attribute__((always_inline)) void take_line(record_scanner *s, calendar_output *out, const line_fields &f,
						     line_kind kind)
{
	const bool crlf = kind == line_kind::of_three_crlf || kind == line_kind::of_four_crlf;
	const bool described = kind == line_kind::of_four || kind == line_kind::of_four_crlf;
	if (described) [[likely]]
		take_usual_line<SEPARATOR>(s, out, f, true, crlf);
	else
		take_short_line<SEPARATOR>(s, out, f.start, f.separator[FIELD_TITLE - 1], f.separator[FIELD_DATE - 1],
					   f.end);
}

// A line whole before end, from p to its first line feed, that the usual
// line's reading has read but not as the usual line, of its kind: one it
// looked at again, with its fields' separators (the last its line feed),
// is taken simply quoted if it can be (a line of the usual shape but for
// its quotes); any other, and one that cannot, by take_other_line. The
// separators come as they are, so that the usual line's stay in registers.
// Returns where the next line begins, or nullptr if end cuts it.
template <char SEPARATOR>
__attribute__((noinline)) const char *
take_unusual_line(record_scanner *s, char *p, const char *line_feed, line_kind kind, const char *end,
		  std::size_t fields, const char *title_end, const char *date_end, const char *time_end)
{
	if (kind == line_kind::looked &&
	    take_simply_quoted_line<SEPARATOR>(s, p, line_feed, fields, title_end, date_end, time_end))
		return line_feed + 1;
	return take_other_line(s, p, line_feed, end, false);
}

// Reads and takes every line that lies whole in [p, end), where a stop byte
// stands at end; returns where the first line that end cuts begins, or end.
template <char SEPARATOR>
__attribute__((noinline)) const char *read_whole_lines(record_scanner *s, char *p, const char *end)
{
	line_cursor cursor = start_line_cursor<SEPARATOR>(p);
	// Read once: the writes through the output's bytes might, for all the
	// compiler knows, change it.
	calendar_output *out = s->out;
	for (;;) {
		line_fields f;
		const line_kind kind = read_fields<false, SEPARATOR>(&cursor, p, end, &f);
		if (kind == line_kind::cut)
			return p;
		if (kind >= line_kind::looked) [[unlikely]] {
			const bool looked = kind == line_kind::looked;
			const char *next = take_unusual_line<SEPARATOR>(
				s, p, f.end, kind, end, looked ? f.fields : 0, looked ? f.separator[0] : nullptr,
				looked ? f.separator[1] : nullptr, looked && f.fields == 4 ? f.separator[2] : f.end);
			if (next == nullptr)
				return p;
			// A line of more than one takes the cursor on with it.
			if (next != f.end + 1)
				cursor = start_line_cursor<SEPARATOR>(next);
			p += next - p;
			continue;
		}
		take_line<SEPARATOR>(s, out, f, kind);
		p = const_cast<char *>(f.end + 1);
	}
}

const char *read_whole_lines_of(record_scanner *s, char *p, const char *end)
{
	return with_separator(s,
			      [&](auto separator) { return read_whole_lines<decltype(separator)::value>(s, p, end); });
}

// Reads and takes every line that lies whole in [p, end) of a list whose
// columns are named; returns where the first line that end cuts begins, or
// end.
template <char SEPARATOR> const char *read_named_lines(record_scanner *s, char *p, const char *end)
{
	for (;;) {
		// A simple line is read once, and taken here.
		named_fields f;
		named_quotes q;
		if (read_simple_record<SEPARATOR>(p, end, &f, &q)) {
			take_named_record(s, p, f, q, false, false);
			p += f.end + 1 - p;
			continue;
		}
		const void *line_feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
		if (line_feed == nullptr)
			return p;
		const char *next = take_other_line(s, p, static_cast<const char *>(line_feed), end, false);
		if (next == nullptr)
			return p;
		p += next - p;
	}
}

const char *read_named_lines_of(record_scanner *s, char *p, const char *end)
{
	return with_separator(s,
			      [&](auto separator) { return read_named_lines<decltype(separator)::value>(s, p, end); });
}

// Line 1, which may be a header row, if it lies whole in [p, end): read,
// looked at and taken. Returns where the next line begins, or p if end cuts it.
template <char SEPARATOR> const char *read_first_line(record_scanner *s, char *p, const char *end)
{
	line_cursor cursor = start_line_cursor<SEPARATOR>(p);
	line_fields f;
	const line_kind kind = read_fields<false, SEPARATOR>(&cursor, p, end, &f);
	if (kind == line_kind::cut)
		return p;
	if (kind == line_kind::other || kind == line_kind::looked ||
	    static_cast<std::size_t>(f.end - f.start) > FIELD_BUFFER_SIZE) {
		const char *next = take_other_line(s, p, f.end, end, false);
		return next == nullptr ? p : next;
	}
	// The usual line goes the usual line's way, but for the look at it as a
	// header row.
	s->first_line = false;
	if (is_header_row(s, plain_texts(f)))
		skip_header_row(s);
	else
		take_line<SEPARATOR>(s, s->out, f, kind);
	return f.end + 1;
}

const char *read_first_line_of(record_scanner *s, char *p, const char *end)
{
	const void *line_feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
	if (line_feed == nullptr)
		return p;
	choose_separator(s, p, static_cast<const char *>(line_feed));
	return with_separator(s,
			      [&](auto separator) { return read_first_line<decltype(separator)::value>(s, p, end); });
}

// The carried line: its bytes so far, read to where the carry buffer's
// stop byte cuts them.
void read_carried_fields(record_scanner *s, line_fields *f)
{
	char *carry = s->carry;
	carry[s->carry_size] = STOP_BYTE;
	read_line_fields(s, carry, carry + s->carry_size, f);
}

// Where the carried line is cut again, once it holds size bytes.
std::size_t next_carry_cut(std::size_t size)
{
	const std::size_t at = size + KEPT_FIELD_SIZE + 1;
	return at < CARRY_LIMIT ? at : CARRY_LIMIT;
}

void take_carried_line(record_scanner *s, bool input_ends);

// A carried line that has reached its carry_cut_at: each of its fields 1 to
// EVENT_FIELDS that has ended is cut to its text, as the reader's rules make
// it and note what they find, with a zero byte after it if one cut it, and
// its separator; of the field still open, KEPT_FIELD_SIZE bytes are kept and
// the rest dropped up to its separator. Read again, the kept fields give the
// same texts and findings. A line past its last field that makes the event
// drops everything up to its line end. A line with a quoted field is kept
// whole, for its quotes, as long as the carry buffer holds it; then what it
// holds is taken as it stands.
void keep_carried_fields(record_scanner *s)
{
	line_fields f;
	read_carried_fields(s, &f);
	if (f.quoted != 0 && !s->quotes_off) {
		if (s->carry_size < CARRY_LIMIT) {
			s->carry_cut_at = next_carry_cut(s->carry_size);
			return;
		}
		s->quotes_off = true;
		if (std::memchr(s->carry, '\n', s->carry_size) != nullptr) {
			take_carried_line(s, true);
			return;
		}
	}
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
			s->dropping_to = s->separator;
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
	if (s->dropping_to != '\n') {
		const void *separator = std::memchr(p, s->dropping_to, static_cast<std::size_t>(stop - p));
		if (separator != nullptr)
			stop = static_cast<const char *>(separator);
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
		s->carrying = true;
		p += taken;
		if (p < end)
			keep_carried_fields(s);
	}
}

void scan(record_scanner *s, char *data, std::size_t size);

// The carried line, complete with its line feed, or, where the input ends,
// as far as it goes: read and taken from the carry buffer, a call out of
// the way of the lines read where they stand. A line with a quoted field
// may go on past it: it is carried on. What the carry buffer holds after
// the line taken, past a quote that does not close, is read again as the
// lines that follow it.
__attribute__((noinline)) void take_carried_line(record_scanner *s, bool input_ends)
{
	char *carry = s->carry;
	const std::size_t size = s->carry_size;
	carry[size] = STOP_BYTE;
	const char *line_feed = static_cast<const char *>(std::memchr(carry, '\n', size));
	// Each property makes its own room: the usual line's writer is the
	// whole line's alone, and so inlined there.
	const std::uint64_t line = s->line_number;
	const char *next = take_other_line(s, carry, line_feed, carry + size, input_ends);
	if (next == nullptr)
		return;
	s->carried_lines += s->line_number - line;
	s->carry_size = 0;
	s->carry_cut_at = next_carry_cut(0);
	s->carrying = false;
	s->carry_in_quote = false;
	s->quotes_off = false;
	const auto rest = static_cast<std::size_t>(carry + size - next);
	if (rest > 0) {
		std::memcpy(s->replay, next, rest);
		scan(s, s->replay, rest);
	}
	if (s->deferred != 0)
		give_deferred_warnings(s, false);
}

// Carries the line that starts or goes on at p up to its line feed, or to
// end; returns where the next line begins, or end. In a quoted field that
// the carried bytes leave open, no line feed ends the line before a quote
// comes.
const char *carry_line(record_scanner *s, const char *p, const char *end)
{
	if (s->carry_in_quote) {
		const void *quote = std::memchr(p, QUOTE, static_cast<std::size_t>(end - p));
		if (quote == nullptr) {
			carry_bytes(s, p, end);
			return end;
		}
		s->carry_in_quote = false;
		const char *after = static_cast<const char *>(quote) + 1;
		carry_bytes(s, p, after);
		p = after;
		if (!s->carrying)
			return p;
	}
	const void *line_feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
	if (line_feed == nullptr) {
		carry_bytes(s, p, end);
		return end;
	}
	const char *next = static_cast<const char *>(line_feed) + 1;
	carry_bytes(s, p, next);
	if (s->carrying)
		take_carried_line(s, false);
	return next;
}

void scan(record_scanner *s, char *data, std::size_t size)
{
	const char *end = data + size;
	data[size] = STOP_BYTE;
	char *p = data;
	while (p < end) {
		if (s->carrying || s->carry_every_line) [[unlikely]] {
			p += carry_line(s, p, end) - p;
			continue;
		}
		if (s->first_line) [[unlikely]] {
			const char *next = read_first_line_of(s, p, end);
			if (next == p) {
				carry_bytes(s, p, end);
				return;
			}
			p += next - p;
			continue;
		}
		const char *cut = s->named ? read_named_lines_of(s, p, end) : read_whole_lines_of(s, p, end);
		if (cut < end)
			carry_bytes(s, cut, end);
		return;
	}
}

// The order of dates written with slashes taken, and the note that says
// why: the date of line (its text) that tells it, or, with line 0, the
// locale.
void take_slash_order(record_scanner *s, slash_order order, std::uint64_t line, std::string_view date)
{
	s->holding = false;
	event_times_set_slash_order(&s->out->times, order);
	const char *form = order == slash_order::month_first ? "month first (MM/DD/YYYY)" : "day first (DD/MM/YYYY)";
	if (line != 0) {
		report(s->diag, "dates with slashes are read %s, as line %llu's %.*s shows", form,
		       static_cast<unsigned long long>(line), static_cast<int>(date.size() < 16 ? date.size() : 16),
		       date.data());
	} else if (s->locale_name != nullptr && *s->locale_name != '\0') {
		report(s->diag,
		       "dates with slashes are read %s, as the locale %.40s has it: no date from line %llu on "
		       "tells the order",
		       form, s->locale_name, static_cast<unsigned long long>(s->ambiguous_line));
	} else {
		report(s->diag,
		       "dates with slashes are read %s: no date from line %llu on tells the order, and no "
		       "locale is set",
		       form, static_cast<unsigned long long>(s->ambiguous_line));
	}
}

// Looks at a held line, from start to its line feed, for its date: one
// written with slashes that is not ambiguous tells their order; one of
// another form before any ambiguous one ends the hold, which the list then
// does not need. Line 1 tells the separator first.
void look_at_held_line(record_scanner *s, const char *start, const char *line_feed)
{
	choose_separator(s, start, line_feed);
	// The reader sets the slots of the line's fields, and only those are read.
	fields_up_to<NAMED_COLUMNS> f;
	quotes_up_to<NAMED_COLUMNS> q;
	line_kind kind = line_kind::other;
	if (s->separator == ',')
		kind = read_record<','>(start, line_feed + 1, true, &f, &q);
	else if (s->separator == ';')
		kind = read_record<';'>(start, line_feed + 1, true, &f, &q);
	else
		kind = read_record<'\t'>(start, line_feed + 1, true, &f, &q);
	// The date's column: the start date's in a list of named columns.
	const int column = s->named ? column_of(s, column_role::start_date) : FIELD_DATE - 1;
	if (kind == line_kind::cut || column < 0 || f.fields <= static_cast<std::size_t>(column))
		return;
	const std::string_view date = field_as_named(f, q, static_cast<std::size_t>(column));
	const std::uint64_t line = s->held_lines;
	switch (slash_date_order(date)) {
	case slash_date::day_first_only:
		take_slash_order(s, slash_order::day_first, line, date);
		return;
	case slash_date::month_first_only:
		take_slash_order(s, slash_order::month_first, line, date);
		return;
	case slash_date::ambiguous:
		if (s->ambiguous_line == 0)
			s->ambiguous_line = line;
		return;
	default:
		break;
	}
	std::tm read{};
	if (s->ambiguous_line == 0 && read_date_field(date, &read))
		s->holding = false;
}

// Ends the hold: the order is the locale's where ambiguous dates were held
// and none told it; the lines held are read as the list's.
void end_hold(record_scanner *s)
{
	if (s->holding && s->ambiguous_line != 0)
		take_slash_order(s, s->locale_order, 0, {});
	s->holding = false;
	scan(s, s->held, s->held_size);
}

// Looks at the lines of text that are whole in its size bytes, from
// held_looked on, while the hold goes on.
void look_at_held_lines(record_scanner *s, const char *text, std::size_t size)
{
	while (s->holding && s->held_lines < HOLD_LINES) {
		const char *start = text + s->held_looked;
		const void *line_feed = std::memchr(start, '\n', size - s->held_looked);
		if (line_feed == nullptr)
			break;
		++s->held_lines;
		look_at_held_line(s, start, static_cast<const char *>(line_feed));
		s->held_looked = static_cast<std::size_t>(static_cast<const char *>(line_feed) + 1 - text);
	}
}

// Whether the hold goes on with size bytes of lines held.
bool hold_goes_on(const record_scanner *s, std::size_t size)
{
	const bool long_first_line = s->held_lines == 0 && size >= HOLD_FIRST_LINE_LIMIT;
	return s->holding && size < HOLD_LIMIT && s->held_lines < HOLD_LINES && !long_first_line;
}

// Holds the bytes [data, data + size) while the order of slashed dates is
// not known, looking at each line as it is whole; returns how many were
// taken. Once the hold ends, it keeps what came before the piece: the
// piece's bytes are read where they stand. A first piece's lines are
// looked at where they stand, and copied only if the hold goes on past
// them.
std::size_t hold(record_scanner *s, const char *data, std::size_t size)
{
	const std::size_t before = s->held_size;
	const std::size_t room = HOLD_LIMIT - before;
	const std::size_t taken = size < room ? size : room;
	if (before == 0) {
		look_at_held_lines(s, data, taken);
		if (!hold_goes_on(s, taken)) {
			end_hold(s);
			return 0;
		}
		std::memcpy(s->held, data, taken);
		s->held_size = taken;
		return taken;
	}
	std::memcpy(s->held + before, data, taken);
	s->held_size += taken;
	look_at_held_lines(s, s->held, s->held_size);
	if (hold_goes_on(s, s->held_size))
		return taken;
	s->held_size = before;
	end_hold(s);
	return 0;
}

// Input for the scanner, held while the order of slashed dates is not
// known.
void take_input(record_scanner *s, char *data, std::size_t size)
{
	if (s->holding) [[unlikely]] {
		const std::size_t taken = hold(s, data, size);
		data += taken;
		size -= taken;
		if (s->holding || size == 0)
			return;
	}
	scan(s, data, size);
}

// The bytes of a mark seen so far, which are text after all, scanned from
// a padded copy of their own; the input's start is behind then.
void scan_start_of_mark(record_scanner *s)
{
	const unsigned seen = s->mark_seen;
	s->mark_seen = MARK_SIZE;
	char start[MARK_SIZE + INPUT_PADDING] = {};
	std::memcpy(start, byte_order_mark, seen);
	take_input(s, start, seen);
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
	s->carry_in_quote = false;
	s->quotes_off = false;
	s->dropping_to = 0;
	s->carry_every_line = false;
	s->separator = '\t';
	s->separator_chosen = false;
	s->named = false;
	s->columns = column_map{};
	s->deferred = 0;
	s->deferred_more = 0;
	s->holding = true;
	s->held_size = 0;
	s->held_looked = 0;
	s->held_lines = 0;
	s->ambiguous_line = 0;
	s->locale_order = slash_order::day_first;
	s->locale_name = nullptr;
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
	take_input(s, data, size);
}

void scanner_finish(record_scanner *s)
{
	if (s->mark_seen < MARK_SIZE) {
		// The input was a cut-off start of a mark: it is text.
		scan_start_of_mark(s);
	}
	if (s->holding)
		end_hold(s);
	// A last line without its line feed ends as if it had one; a quote it
	// leaves open does not close. What it holds past such a quote is read
	// again, and may leave a line of its own.
	while (s->carrying) {
		if (s->carry_size == 0 || s->carry[s->carry_size - 1] != '\n') {
			const char line_feed = '\n';
			carry_bytes(s, &line_feed, &line_feed + 1);
		}
		take_carried_line(s, true);
	}
	give_deferred_warnings(s, true);
	write_calendar_footer(s->out);
	calendar_flush(s->out);
}

void scanner_set_locale(record_scanner *s, const char *name)
{
	s->locale_name = name;
	s->locale_order = locale_slash_order(name != nullptr ? name : "");
}

void scanner_warn_replacement(record_scanner *s, const char *what)
{
	if (s->holding)
		end_hold(s);
	std::uint64_t line = s->line_number;
	if (s->carrying)
		line += count_line_feeds(s->carry, s->carry + s->carry_size);
	if (line == s->line_number && s->deferred == 0) {
		warn(s->diag, line, "%s written as U+FFFD", what);
		return;
	}
	if (s->deferred == WARNING_LIMIT) {
		++s->deferred_more;
		return;
	}
	s->deferred_warnings[s->deferred++] = {line, what};
}

void scanner_set_slash_order(record_scanner *s, slash_order order)
{
	event_times_set_slash_order(&s->out->times, order);
	s->holding = false;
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
