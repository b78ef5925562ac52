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
constexpr auto calendar_footer = literal("END:VCALENDAR") + line_end;

constexpr char replacement_character[] = "\xEF\xBF\xBD"; // U+FFFD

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
	while (q < end && !is_unusual_in_rfc5545_text(static_cast<unsigned char>(*q)))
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
		output_put(line->out, fold_text.view());
		line->column = 1;
	}
	output_put(line->out, {bytes, size});
	line->column += size;
}

// A run of text copied as it is (printable ASCII and whole UTF-8
// characters), folded wherever the line is full, between characters.
void put_run(folded_line *line, const char *p, std::size_t size)
{
	while (size > 0) {
		const std::size_t room = FOLD_LIMIT - line->column;
		std::size_t part = size;
		if (part > room)
			part = fold_point(p, room);
		if (part > 0) {
			output_put(line->out, {p, part});
			line->column += part;
			p += part;
			size -= part;
		}
		if (size > 0) {
			output_put(line->out, fold_text.view());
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
		const std::size_t size = utf8_sequence_at(p, static_cast<std::size_t>(end - p));
		if (size == 0)
			return p;
		p += size;
	}
}

bool starts_escape(char c)
{
	return c == ',' || c == ';' || c == '\\' || c == 'n' || c == 'N';
}

// The bytes that the rfc5545 profile does not simply copy among the first
// size of the 64 at p (all if size is 64 or more), bit i for byte i. No
// byte past p + size is read.
std::uint64_t rfc5545_unusual_mask(const char *p, std::size_t size)
{
#if defined(__SSE2__)
	if (size < 16) {
		char padded[16];
		std::memset(padded, 'x', sizeof padded);
		output_copy_text(padded, p, size);
		return unusual_rfc5545_mask(_mm_loadu_si128(reinterpret_cast<const __m128i *>(padded)));
	}
	std::uint64_t mask = 0;
	std::size_t at = 0;
	for (; at < 64 && at + 16 <= size; at += 16)
		mask |= std::uint64_t{unusual_rfc5545_mask(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at)))}
			<< at;
	if (at < 64 && at < size) {
		// The last bytes: the 16 that end with them, of which those before
		// were looked at already.
		const std::size_t left = size - at;
		const unsigned tail =
			unusual_rfc5545_mask(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + size - 16)));
		mask |= std::uint64_t{tail >> (16 - left)} << at;
	}
	return mask;
#else
	std::uint64_t mask = 0;
	for (std::size_t i = 0; i < 64 && i < size; ++i)
		mask |= std::uint64_t{is_unusual_in_rfc5545_text(static_cast<unsigned char>(p[i]))} << i;
	return mask;
#endif
}

// Whether the unusual bytes among the 64 of the text at p (of size bytes)
// from block on, mask (bit i for byte block + i), are all parts of whole
// UTF-8 characters. next is where the bytes not yet known to be parts of
// characters begin, moved on past those found: a character may reach up to
// three bytes into the next block.
inline bool characters_in_block(const char *p, std::size_t size, std::size_t block, std::uint64_t mask,
				std::size_t *next)
{
	if (*next > block)
		mask &= ~std::uint64_t{0} << (*next - block);
	while (mask != 0) {
		const std::size_t i = block + static_cast<std::size_t>(__builtin_ctzll(mask));
		if (static_cast<unsigned char>(p[i]) < 0x80)
			return false;
		const std::size_t length = character_at(p + i, size - i);
		if (length == 0)
			return false;
		*next = i + length;
		mask = *next - block >= 64 ? 0 : mask & (~std::uint64_t{0} << (*next - block));
	}
	return true;
}

// Whether the whole text is copied as it is in the rfc5545 profile: its
// unusual bytes (bit i for byte i, or UNUSUAL_ANYWHERE) are all parts of
// whole UTF-8 characters.
bool copied_whole(std::string_view text, std::uint64_t unusual)
{
	if (unusual != UNUSUAL_ANYWHERE)
		return unusual == 0 || only_characters(text, unusual);
	const char *p = text.data();
	const std::size_t size = text.size();
	std::size_t next = 0;
	for (std::size_t block = 0; block < size; block += 64) {
		if (!characters_in_block(p, size, block, rfc5545_unusual_mask(p + block, size - block), &next))
			return false;
	}
	return true;
}

// The most octets a text property takes when its text is only folded. A
// line holds at least FOLD_LIMIT - name.size() - 3 octets of text (a fold
// moves back at most three continuation bytes), so no more than one fold
// for each 59 octets: each costs a line end and a space.
std::size_t folded_size_limit(std::string_view name, std::string_view text)
{
	static_assert(FOLD_LIMIT - 12 - 3 >= 59, "the longest name leaves 59 octets");
	return name.size() + text.size() + fold_text.size * (text.size() / 59 + 1) + line_end.size;
}

// A text property whose text is copied as it is, straight into the
// buffer's room: the text in lines of at most FOLD_LIMIT octets, each fold
// between two characters, as put_run makes them. False, with nothing
// written, if the room is too small.
bool put_folded_copy(output_buffer *out, std::string_view name, std::string_view text)
{
	char *to = output_room(out, folded_size_limit(name, text));
	if (to == nullptr) [[unlikely]]
		return false;
	output_copy_text(to, name.data(), name.size());
	to += name.size();
	const char *p = text.data();
	std::size_t left = text.size();
	std::size_t room = FOLD_LIMIT - name.size();
	while (left > room) {
		const std::size_t part = fold_point(p, room);
		output_copy_text(to, p, part);
		std::memcpy(to + part, fold_text.bytes, fold_text.size);
		to += part + fold_text.size;
		p += part;
		left -= part;
		room = FOLD_LIMIT - 1;
	}
	output_copy_text(to, p, left);
	std::memcpy(to + left, line_end.bytes, line_end.size);
	output_commit(out, to + left + line_end.size);
	return true;
}

// A text from the whole line's scan whose unusual bytes are not found yet,
// written as put_folded_copy writes it if it is only folded: its bytes are
// looked at as they are copied in blocks of 16, unfolded, to where its
// first line goes, reading and writing up to 15 bytes past its end, which
// TEXT_READ_AHEAD and OUTPUT_PADDING cover. Each later line is then copied
// again from the text, after its fold. False, with nothing written, if the
// text needs more than folding or the room is too small.
bool put_folded_whole(output_buffer *out, std::string_view name, std::string_view text)
{
#if defined(__SSE2__)
	static_assert(TEXT_READ_AHEAD >= 15 && OUTPUT_PADDING >= 15);
	char *to = output_room(out, folded_size_limit(name, text));
	if (to == nullptr) [[unlikely]]
		return false;
	output_copy_text(to, name.data(), name.size());
	char *line = to + name.size();
	const char *p = text.data();
	const std::size_t size = text.size();
	std::size_t next = 0;
	for (std::size_t block = 0; block < size; block += 64) {
		std::uint64_t mask = 0;
		for (std::size_t at = 0; at < 64 && block + at < size; at += 16) {
			const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + block + at));
			_mm_storeu_si128(reinterpret_cast<__m128i *>(line + block + at), v);
			mask |= std::uint64_t{unusual_rfc5545_mask(v)} << at;
		}
		if (size - block < 64)
			mask &= (std::uint64_t{1} << (size - block)) - 1;
		if (!characters_in_block(p, size, block, mask, &next))
			return false;
	}
	std::size_t left = size;
	std::size_t room = FOLD_LIMIT - name.size();
	while (left > room) {
		const std::size_t part = fold_point(p, room);
		std::memcpy(line + part, fold_text.bytes, fold_text.size);
		line += part + fold_text.size;
		p += part;
		left -= part;
		room = FOLD_LIMIT - 1;
		// The next line's bytes, the last one's or as many as a line may
		// hold, over what was copied there before.
		output_copy_text(line, p, left < FOLD_LIMIT ? left : FOLD_LIMIT);
	}
	std::memcpy(line + left, line_end.bytes, line_end.size);
	output_commit(out, line + left + line_end.size);
	return true;
#else
	return copied_whole(text, UNUSUAL_ANYWHERE) && put_folded_copy(out, name, text);
#endif
}

// A text property in the rfc5545 profile, as put_rfc5545_property writes
// it, when the text needs more than folding or the buffer's room is too
// small. Not inlined, so that the usual text does not pay for its
// registers.
[[maybe_unused]] __attribute__((noinline)) unsigned
put_rfc5545_escaped_property(output_buffer *out, std::string_view name, std::string_view text)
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

// A text property in the rfc5545 profile: TEXT escaped (RFC 5545 section
// 3.3.11), escapes the text already carries kept, no control characters,
// always UTF-8, and folded. unusual says where the text may hold bytes that
// need more than a copy, as for put_text_property.
[[maybe_unused]] unsigned put_rfc5545_property(output_buffer *out, std::string_view name, std::string_view text,
					       std::uint64_t unusual, bool whole)
{
	// The usual long text, one that is only folded.
	if (whole && unusual == UNUSUAL_ANYWHERE) {
		if (put_folded_whole(out, name, text)) [[likely]]
			return 0;
	} else if (copied_whole(text, unusual) && put_folded_copy(out, name, text)) [[likely]] {
		return 0;
	}
	return put_rfc5545_escaped_property(out, name, text);
}

// A text property in the plain profile whose text may hold a carriage
// return or bytes that are not ASCII, when it does not fit the buffer's
// room: the bytes are kept as they are, but a carriage return followed by
// more of the text is written as a space, since readers take it for a line
// end.
[[maybe_unused]] __attribute__((noinline)) unsigned
put_plain_unusual_property_flushing(output_buffer *out, std::string_view name, std::string_view text)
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

// The unusual bytes of the 32 at p, of which the first left count (all if
// left is 32 or more): carriage returns and bytes of 0x80 or more.
[[maybe_unused]] std::uint32_t plain_unusual_mask(const char *p, std::size_t left)
{
	std::uint32_t mask = 0;
#if defined(__SSE2__)
	const __m128i carriage_return = _mm_set1_epi8('\r');
	const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
	const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
	mask = static_cast<std::uint32_t>(_mm_movemask_epi8(low)) |
	       static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, carriage_return))) |
	       (static_cast<std::uint32_t>(_mm_movemask_epi8(high)) |
		static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, carriage_return))))
		       << 16;
#else
	for (unsigned i = 0; i < 32; ++i) {
		const auto b = static_cast<unsigned char>(p[i]);
		mask |= static_cast<std::uint32_t>(b == '\r' || b >= 0x80) << i;
	}
#endif
	if (left < 32)
		mask &= (std::uint32_t{1} << left) - 1;
	return mask;
}

// The plain profile's checks on a text already copied into the output
// buffer, where it may be read in blocks of 32 bytes (OUTPUT_PADDING): a
// carriage return followed by more of the text becomes a space there, since
// readers take it for a line end (one that ends the text stays, and the
// line then ends in CR LF, which readers take for the line end it is), and
// bytes that are not UTF-8 are found. Everything else is ASCII or a
// well-formed sequence, skipped whole.
[[maybe_unused]] unsigned check_plain_blocks(char *text, std::size_t size)
{
	unsigned found = 0;
	// Where the bytes not yet looked at begin: a sequence may reach up to
	// three bytes into the next block.
	std::size_t next = 0;
	for (std::size_t block = 0; block < size; block += 32) {
		std::uint32_t mask = plain_unusual_mask(text + block, size - block);
		if (next > block)
			mask &= ~std::uint32_t{0} << (next - block);
		while (mask != 0) {
			const std::size_t i = block + static_cast<std::size_t>(__builtin_ctz(mask));
			mask &= mask - 1;
			if (text[i] == '\r') {
				if (i + 1 < size) {
					text[i] = ' ';
					found |= TEXT_CARRIAGE_RETURN;
				}
				continue;
			}
			const auto c = static_cast<unsigned char>(text[i]);
			std::size_t length = 0;
			// A two-byte sequence, the most common kind, is checked directly.
			if (c - 0xC2U <= 0xDFU - 0xC2U && i + 1 < size &&
			    (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
				length = 2;
			else
				length = utf8_sequence_at(text + i, size - i);
			if (length == 0) {
				found |= TEXT_INVALID_UTF8;
				continue;
			}
			// The sequence's continuation bytes are no leads.
			next = i + length;
			mask = next - block >= 32 ? 0 : mask & (~std::uint32_t{0} << (next - block));
		}
	}
	return found;
}

// The plain profile's checks as check_plain_text makes them, on a text
// whose unusual bytes are known to be among the places given: only those
// are looked at.
[[maybe_unused]] unsigned check_plain_places(char *text, std::size_t size, std::uint64_t places)
{
	unsigned found = 0;
	while (places != 0) {
		const auto i = static_cast<std::size_t>(__builtin_ctzll(places));
		places &= places - 1;
		const auto c = static_cast<unsigned char>(text[i]);
		if (c == '\r') {
			if (i + 1 < size) {
				text[i] = ' ';
				found |= TEXT_CARRIAGE_RETURN;
			}
			continue;
		}
		if (c < 0x80)
			continue;
		// A two-byte sequence, the most common kind, is checked directly.
		if (c - 0xC2U <= 0xDFU - 0xC2U && i + 1 < size &&
		    (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
			places &= ~(std::uint64_t{2} << i);
			continue;
		}
		const std::size_t length = utf8_sequence_at(text + i, size - i);
		if (length == 0) {
			found |= TEXT_INVALID_UTF8;
			continue;
		}
		// The sequence's continuation bytes are no leads.
		places = i + length >= 64 ? 0 : places & (~std::uint64_t{0} << (i + length));
	}
	return found;
}

// A text property in the plain profile whose text may hold a carriage
// return or bytes that are not ASCII: copied, then checked in place.
[[maybe_unused]] unsigned put_plain_unusual_property(output_buffer *out, std::string_view name, std::string_view text,
						     std::uint64_t unusual)
{
	char *to = output_room(out, name.size() + text.size() + line_end.size);
	if (to == nullptr) [[unlikely]]
		return put_plain_unusual_property_flushing(out, name, text);
	output_copy_text(to, name.data(), name.size());
	char *copy = to + name.size();
	output_copy_text(copy, text.data(), text.size());
	std::memcpy(copy + text.size(), line_end.bytes, line_end.size);
	output_commit(out, copy + text.size() + line_end.size);
	if (unusual != UNUSUAL_ANYWHERE)
		return check_plain_places(copy, text.size(), unusual);
	return check_plain_blocks(copy, text.size());
}

} // namespace

unsigned check_plain_text(char *text, std::size_t size, std::uint64_t unusual)
{
	if (unusual != UNUSUAL_ANYWHERE)
		return check_plain_places(text, size, unusual);
	// A text of up to 128 bytes whose unusual bytes may be anywhere, a
	// description with a word such as "café" past its 64th byte above all:
	// the masks of both halves, and a text whose unusual bytes are all
	// two-byte sequences is seen at once.
	if (size <= 128) {
		std::uint64_t halves[2] = {0, 0};
		for (std::size_t block = 0; block < size; block += 32)
			halves[block / 64] |= static_cast<std::uint64_t>(plain_unusual_mask(text + block, size - block))
					      << (block % 64);
		bool crosses = false;
		if (only_pairs_at(text, halves[0], &crosses) &&
		    only_pairs_at(text + 64, halves[1] & ~static_cast<std::uint64_t>(crosses), &crosses))
			return 0;
	}
	return check_plain_blocks(text, size);
}

unsigned put_other_property(output_buffer *out, std::string_view name, std::string_view text, std::uint64_t unusual,
			    [[maybe_unused]] bool whole)
{
	if constexpr (strict_profile) {
		return put_rfc5545_property(out, name, text, unusual, whole);
	} else {
		// Text with no unusual byte that does not fit the room: the general
		// path finds nothing to change in it.
		return put_plain_unusual_property(out, name, text, unusual);
	}
}

void calendar_output_init(calendar_output *out, byte_sink sink, std::int64_t stamp)
{
	output_init(&out->buffer, sink);
	event_times_init(&out->times);
	if constexpr (strict_profile) {
		out->title = {};
		out->title_text = {};
		out->title_hashed = true;
		late_uids_init(&out->uid);
		uid_registry_init(&out->uids, publisher_domain);
		std::memcpy(out->identity, identity_lines.bytes, identity_lines.size);
		format_utc_stamp(stamp, out->identity + STAMP_AT);
	}
}

bool calendar_flush(calendar_output *out)
{
	if constexpr (strict_profile)
		settle_event_uids(&out->uids, &out->uid);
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

const std::tm &event_start(calendar_output *out)
{
	return event_start_time(&out->times);
}

void write_calendar_header(calendar_output *out)
{
	output_put(&out->buffer, calendar_header.view());
}

void write_calendar_footer(calendar_output *out)
{
	if constexpr (strict_profile)
		settle_event_uids(&out->uids, &out->uid);
	output_put(&out->buffer, calendar_footer.view());
}

__attribute__((flatten)) void derive_identity(calendar_output *out, const char *start_lines)
{
	if constexpr (strict_profile) {
		if (!out->title_hashed)
			out->title = hash_title(&out->uids, out->title_text);
		derive_next_event_uid(&out->uids, &out->uid, out->title,
				      {start_lines + START_VALUE_AT, START_VALUE_SIZE});
	}
}

void put_identity_lines(calendar_output *out, char *to)
{
	if constexpr (strict_profile) {
		// In blocks of 16 bytes, the last one overlapping the one before:
		// a copy of this size would otherwise be a string move, which is
		// slow to start.
		static_assert(identity_lines.size >= 16);
		char block[16];
		for (std::size_t at = 0; at + 16 < identity_lines.size; at += 16) {
			std::memcpy(block, out->identity + at, 16);
			std::memcpy(to + at, block, 16);
		}
		std::memcpy(block, out->identity + identity_lines.size - 16, 16);
		std::memcpy(to + identity_lines.size - 16, block, 16);
		hold_event_uid(&out->uid, to + UID_AT);
	}
}
