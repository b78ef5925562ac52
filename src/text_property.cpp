// The text properties that need more than a copy: the rfc5545 profile's
// escaping and folding, and the plain profile's checks of carriage returns
// and UTF-8.

#include "text_property.h"

#include <cstring>

#include "find_separator.h"
#include "line_templates.h"
#include "utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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

// A text property of the rfc5545 profile whose text is only folded: its
// bytes are looked at as they are copied in blocks of 16, unfolded, to where
// its first line goes, reading and writing up to 15 bytes past its end,
// which TEXT_READ_AHEAD and OUTPUT_PADDING cover, then folded in place.
// False, with nothing written, if the text needs more than folding or the
// room is too small.
bool put_folded_text(output_buffer *out, std::string_view name, std::string_view text)
{
	char *to = output_room(out, name.size() + text.size() + folds_size_limit(text.size()) + line_end.size);
	if (to == nullptr) [[unlikely]]
		return false;
	output_copy_text(to, name.data(), name.size());
	char *line = to + name.size();
	const char *p = text.data();
	const std::size_t size = text.size();
	std::size_t next = 0;
	for (std::size_t block = 0; block < size; block += 64) {
		std::uint64_t mask = 0;
		for (std::size_t at = 0; at < 64 && block + at < size; at += 16)
			mask |= copy_block_finding_unusual(line + block + at, p + block + at) << at;
		if (size - block < 64)
			mask &= (std::uint64_t{1} << (size - block)) - 1;
		if (!characters_in_block(p, size, block, mask, &next))
			return false;
	}
	char *end = fold_copied_text(line, p, size, FOLD_LIMIT - name.size());
	std::memcpy(end, line_end.bytes, line_end.size);
	output_commit(out, end + line_end.size);
	return true;
}

// A text property in the rfc5545 profile, as put_rfc5545_property writes
// it, when the text needs more than folding or the buffer's room is too
// small: the rare path, a call of its own.
__attribute__((noinline)) unsigned put_rfc5545_escaped_property(output_buffer *out, std::string_view name,
								std::string_view text)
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
// return or bytes that are not ASCII, when it does not fit the buffer's
// room: the bytes are kept as they are, but a carriage return followed by
// more of the text is written as a space, since readers take it for a line
// end.
__attribute__((noinline)) unsigned put_plain_unusual_property_flushing(output_buffer *out, std::string_view name,
								       std::string_view text)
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
std::uint32_t plain_unusual_mask(const char *p, std::size_t left)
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
unsigned check_plain_blocks(char *text, std::size_t size)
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
			const std::size_t length = character_at(text + i, size - i);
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
unsigned check_plain_places(char *text, std::size_t size, std::uint64_t places)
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
		const std::size_t length = character_at(text + i, size - i);
		if (length == 0) {
			found |= TEXT_INVALID_UTF8;
			continue;
		}
		// The sequence's continuation bytes are no leads.
		places = i + length >= 64 ? 0 : places & (~std::uint64_t{0} << (i + length));
	}
	return found;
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
		if (only_two_byte_characters_at(text, halves[0], &crosses) &&
		    only_two_byte_characters_at(text + 64, halves[1] & ~static_cast<std::uint64_t>(crosses), &crosses))
			return 0;
	}
	return check_plain_blocks(text, size);
}

// A text property in the rfc5545 profile: TEXT escaped (RFC 5545 section
// 3.3.11), escapes the text already carries kept, no control characters,
// always UTF-8, and folded. unusual says where the text may hold bytes that
// need more than a copy, as for put_text_property: a text whose unusual
// bytes are known is known to need more than folding.
unsigned put_rfc5545_property(output_buffer *out, std::string_view name, std::string_view text, std::uint64_t unusual)
{
	if (unusual == UNUSUAL_ANYWHERE && put_folded_text(out, name, text)) [[likely]]
		return 0;
	return put_rfc5545_escaped_property(out, name, text);
}

// A text property in the plain profile whose text may hold a carriage
// return or bytes that are not ASCII: copied, then checked in place.
unsigned put_plain_property(output_buffer *out, std::string_view name, std::string_view text, std::uint64_t unusual)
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
