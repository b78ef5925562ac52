// The calendar writer: the fixed header and footer, the framing of each
// event, its text properties and, in the rfc5545 profile, its UID and time
// stamp. All of it goes through the output buffer.

#include <cstring>

#include "build_settings.h"
#include "calendar_output.h"
#include "find_separator.h"
#include "line_templates.h"
#include "run_stamp.h"
#include "utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr auto domain_text = [] {
	fixed_text<publisher_domain.size()> text{};
	for (std::size_t i = 0; i < publisher_domain.size(); ++i)
		text.bytes[i] = publisher_domain[i];
	return text;
}();

// The rfc5545 profile leaves out METHOD and ORGANIZER: a calendar for
// importing is a plain calendar object, and RFC 5546's PUBLISH would want
// an ORGANIZER address in every event, which the list does not have.
constexpr auto calendar_header = [] {
	const auto lines = literal("BEGIN:VCALENDAR") + line_end + "VERSION:2.0" + line_end + "PRODID:-//" +
			   domain_text + "//Quintaro 1.0//EN" + line_end + "CALSCALE:GREGORIAN" + line_end;
	if constexpr (strict_profile)
		return lines;
	else
		return lines + "METHOD:PUBLISH" + line_end + "ORGANIZER:Vellamor" + line_end + line_end;
}();
constexpr auto event_begin = literal("BEGIN:VEVENT") + line_end;
// The plain profile leaves an empty line after each event; RFC 5545 has
// no empty lines.
constexpr auto event_end_lines = [] {
	if constexpr (strict_profile)
		return literal("END:VEVENT") + line_end;
	else
		return literal("END:VEVENT") + line_end + line_end;
}();
constexpr auto calendar_footer = literal("END:VCALENDAR") + line_end;
constexpr auto summary_name = literal("SUMMARY:");
constexpr auto description_name = literal("DESCRIPTION:");

// RFC 5545 section 3.1: lines of at most 75 octets, not counting the line
// end; a longer one goes on after a line end and one space.
constexpr std::size_t FOLD_LIMIT = 75;
constexpr auto fold = line_end + " ";
constexpr char replacement_character[] = "\xEF\xBF\xBD"; // U+FFFD

[[maybe_unused]] bool is_unusual_rfc5545(unsigned char c)
{
	return c < 0x20 || c >= 0x7F || c == ',' || c == ';' || c == '\\';
}

#if defined(__SSE2__)
unsigned unusual_rfc5545_mask(__m128i v)
{
	return static_cast<unsigned>(_mm_movemask_epi8(unusual_in_rfc5545_text(v)));
}
#endif

// The length of the run at the start of [p, end) that the rfc5545 profile
// copies as it is: printable ASCII other than , ; and backslash.
std::size_t ordinary_run(const char *p, const char *end)
{
#if defined(__SSE2__)
	const char *q = p;
	while (end - q >= 16) {
		const unsigned mask = unusual_rfc5545_mask(_mm_loadu_si128(reinterpret_cast<const __m128i *>(q)));
		if (mask != 0)
			return static_cast<std::size_t>(q - p) + static_cast<std::size_t>(__builtin_ctz(mask));
		q += 16;
	}
	if (q == end)
		return static_cast<std::size_t>(end - p);
	// The last bytes: the 16 before end where the text has them, else a
	// padded copy, so that nothing outside the text is read.
	const auto left = static_cast<unsigned>(end - q);
	unsigned mask = 0;
	if (end - p >= 16) {
		mask = unusual_rfc5545_mask(_mm_loadu_si128(reinterpret_cast<const __m128i *>(end - 16))) >>
		       (16 - left);
	} else {
		char padded[16];
		std::memset(padded, 'x', sizeof padded);
		std::memcpy(padded, q, left);
		mask = unusual_rfc5545_mask(_mm_loadu_si128(reinterpret_cast<const __m128i *>(padded)));
	}
	if (mask != 0)
		return static_cast<std::size_t>(q - p) + static_cast<std::size_t>(__builtin_ctz(mask));
	return static_cast<std::size_t>(end - p);
#else
	const char *q = p;
	while (q < end && !is_unusual_rfc5545(static_cast<unsigned char>(*q)))
		++q;
	return static_cast<std::size_t>(q - p);
#endif
}

// A line being written with folding: column counts its octets so far.
struct folded_line {
	output_buffer *out;
	std::size_t column;
};

// One unit that must not be split by a fold: an escape or a replacement
// character.
void put_unit(folded_line *line, const char *bytes, std::size_t size)
{
	if (line->column + size > FOLD_LIMIT) {
		output_put(line->out, fold.view());
		line->column = 1;
	}
	output_put(line->out, {bytes, size});
	line->column += size;
}

bool is_continuation_byte(char c)
{
	return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A run of text copied as it is (printable ASCII and whole UTF-8
// characters), folded wherever the line is full, between characters.
void put_run(folded_line *line, const char *p, std::size_t size)
{
	while (size > 0) {
		const std::size_t room = FOLD_LIMIT - line->column;
		std::size_t part = size;
		if (part > room) {
			part = room;
			while (part > 0 && is_continuation_byte(p[part]))
				--part;
		}
		if (part > 0) {
			output_put(line->out, {p, part});
			line->column += part;
			p += part;
			size -= part;
		}
		if (size > 0) {
			output_put(line->out, fold.view());
			line->column = 1;
		}
	}
}

// The end of the run at p that is copied as it is.
const char *copied_run(const char *p, const char *end)
{
	for (;;) {
		p += ordinary_run(p, end);
		if (p == end || static_cast<unsigned char>(*p) < 0x80)
			return p;
		const std::size_t size = utf8_character_length(p, static_cast<std::size_t>(end - p));
		if (size == 0)
			return p;
		p += size;
	}
}

bool starts_escape(char c)
{
	return c == ',' || c == ';' || c == '\\' || c == 'n' || c == 'N';
}

// A text property in the rfc5545 profile: TEXT escaped (RFC 5545 section
// 3.3.11), escapes the text already carries kept, no control characters,
// always UTF-8, and folded.
[[maybe_unused]] unsigned put_rfc5545_property(output_buffer *out, std::string_view name, std::string_view text)
{
	unsigned found = 0;
	folded_line line{out, name.size()};
	output_put(out, name);
	const char *p = text.data();
	const char *end = p + text.size();
	while (p < end) {
		const char *run_end = copied_run(p, end);
		put_run(&line, p, static_cast<std::size_t>(run_end - p));
		p = run_end;
		if (p == end)
			break;
		const auto c = static_cast<unsigned char>(*p);
		if (c == ',' || c == ';') {
			const char escaped[2] = {'\\', static_cast<char>(c)};
			put_unit(&line, escaped, 2);
			++p;
		} else if (c == '\\') {
			// An escape already written is kept; a backslash that starts
			// none is one of its own.
			if (end - p >= 2 && starts_escape(p[1])) {
				put_unit(&line, p, 2);
				p += 2;
			} else {
				put_unit(&line, "\\\\", 2);
				++p;
			}
		} else if (c == '\r') {
			// The carriage return of a CR LF line end is no text.
			if (end - p > 1) {
				put_unit(&line, " ", 1);
				found |= TEXT_CARRIAGE_RETURN;
			}
			++p;
		} else if (c < 0x80) {
			// Any other control character: TEXT cannot hold it.
			found |= TEXT_CONTROL;
			++p;
		} else {
			// Not a character: the run stopped at it.
			put_unit(&line, replacement_character, 3);
			found |= TEXT_INVALID_UTF8;
			p += utf8_invalid_length(p, static_cast<std::size_t>(end - p));
		}
	}
	output_put(out, line_end.view());
	return found;
}

// A text property in the plain profile whose text may hold a carriage
// return or bytes that are not ASCII: the bytes are kept as they are, but a
// carriage return followed by more of the text is written as a space, since
// readers take it for a line end.
[[maybe_unused]] unsigned put_plain_unusual_property(output_buffer *out, std::string_view name, std::string_view text)
{
	unsigned found = is_valid_utf8(text.data(), text.size()) ? 0 : TEXT_INVALID_UTF8;
	output_put(out, name);
	const char *p = text.data();
	const char *end = p + text.size();
	while (p < end) {
		const void *cr = std::memchr(p, '\r', static_cast<std::size_t>(end - p));
		// A carriage return that ends the text stays: the line then ends
		// in CR LF, which readers take for the line end it is.
		if (cr == nullptr || static_cast<const char *>(cr) + 1 == end) {
			output_put(out, {p, static_cast<std::size_t>(end - p)});
			break;
		}
		const char *at = static_cast<const char *>(cr);
		output_put(out, {p, static_cast<std::size_t>(at - p)});
		output_put(out, " ");
		found |= TEXT_CARRIAGE_RETURN;
		p = at + 1;
	}
	output_put(out, line_end.view());
	return found;
}

// One text property: name, the text and a line end.
template <std::size_t N>
inline __attribute__((always_inline)) unsigned put_property(output_buffer *out, const fixed_text<N> &name,
							    std::string_view text, bool unusual)
{
	const bool copy = strict_profile ? !unusual && N + text.size() <= FOLD_LIMIT : !unusual;
	if (!copy) [[unlikely]] {
		if constexpr (strict_profile)
			return put_rfc5545_property(out, name.view(), text);
		else
			return put_plain_unusual_property(out, name.view(), text);
	}
	// Short lines, the common case, go in with one check for room.
	char *to = output_room(out, N + text.size() + line_end.size);
	if (to != nullptr) [[likely]] {
		std::memcpy(to, name.bytes, N);
		std::memcpy(to + N, text.data(), text.size());
		std::memcpy(to + N + text.size(), line_end.bytes, line_end.size);
		output_commit(out, to + N + text.size() + line_end.size);
		return 0;
	}
	output_put(out, name.view());
	output_put(out, text);
	output_put(out, line_end.view());
	return 0;
}

} // namespace

void calendar_output_init(calendar_output *out, byte_sink sink, std::int64_t stamp)
{
	output_init(&out->buffer, sink);
	event_times_init(&out->times);
	if constexpr (strict_profile) {
		out->title = {};
		uid_registry_init(&out->uids, publisher_domain);
		std::memcpy(out->identity, identity_lines.bytes, identity_lines.size);
		format_utc_stamp(stamp, out->identity + STAMP_AT);
	}
}

bool calendar_flush(calendar_output *out)
{
	return output_flush(&out->buffer);
}

bool calendar_pending(const calendar_output *out)
{
	return output_pending(&out->buffer);
}

bool calendar_failed(const calendar_output *out)
{
	return output_failed(&out->buffer);
}

int calendar_write_error(const calendar_output *out)
{
	return output_write_error(&out->buffer);
}

const std::tm &event_start(const calendar_output *out)
{
	return out->times.event_time;
}

void write_calendar_header(calendar_output *out)
{
	output_put(&out->buffer, calendar_header.view());
}

void write_event_begin(calendar_output *out)
{
	output_put(&out->buffer, event_begin.view());
}

unsigned write_summary(calendar_output *out, std::string_view text, bool unusual)
{
	if constexpr (strict_profile)
		out->title = hash_title(&out->uids, text);
	return put_property(&out->buffer, summary_name, text, unusual);
}

unsigned write_description(calendar_output *out, std::string_view text, bool unusual)
{
	return put_property(&out->buffer, description_name, text, unusual);
}

void write_event_end(calendar_output *out)
{
	if constexpr (strict_profile) {
		constexpr std::size_t size = identity_lines.size + event_end_lines.size;
		char *to = output_reserve(&out->buffer, size);
		std::memcpy(to, out->identity, identity_lines.size);
		put_event_uid(&out->uids, &out->uid, to + UID_AT);
		std::memcpy(to + identity_lines.size, event_end_lines.bytes, event_end_lines.size);
		output_commit(&out->buffer, to + size);
	} else {
		output_put(&out->buffer, event_end_lines.view());
	}
}

void write_calendar_footer(calendar_output *out)
{
	output_put(&out->buffer, calendar_footer.view());
}

void write_start_date(calendar_output *out, std::string_view text)
{
	read_start_date(&out->times, text);
}

start_readings write_start_time_and_end(calendar_output *out, std::string_view text)
{
	char *to = output_reserve(&out->buffer, start_and_end_lines.size);
	const start_readings readings = put_start_and_end(&out->times, text, to);
	if constexpr (strict_profile)
		derive_event_uid(&out->uids, out->title, {to + START_VALUE_AT, START_VALUE_SIZE}, &out->uid);
	output_commit(&out->buffer, to + start_and_end_lines.size);
	return readings;
}
