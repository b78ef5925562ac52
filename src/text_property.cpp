// The text properties that need more than a copy: the rfc5545 profile's
// escaping and folding, and the plain profile's carriage returns and its
// check of UTF-8.

#include "text_property.h"

#include <cstring>

#include "line_templates.h"
#include "text_bytes.h"
#include "utf8.h"
#include "windows_1252.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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

// One unit that must not be split by a fold: an escape, or the character
// of a byte read as Windows-1252.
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
// characters), folded by the one fold loop.
void put_run(folded_line *line, const char *p, std::size_t size)
{
	const std::size_t room = fold_lines(
		p, size, FOLD_LIMIT - line->column,
		[line](const char *part, std::size_t n) {
			if (n > 0)
				output_put(line->out, {part, n});
		},
		[line](const char *, std::size_t) { output_put(line->out, fold_text.view()); });
	line->column = FOLD_LIMIT - room;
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

} // namespace

// A text property in the rfc5545 profile: TEXT escaped (RFC 5545 section
// 3.3.11), escapes the text already carries kept but in a literal text, a
// line feed written \n, no other control characters, always UTF-8 (a byte
// that is no part of a UTF-8 character read as Windows-1252), and folded,
// written piece by piece: the rare path, a call of its own.
__attribute__((noinline)) unsigned put_rfc5545_property(output_buffer *out, std::string_view name,
							std::string_view text, unsigned form)
{
	const bool literal = (form & TEXT_LITERAL) != 0;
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
		if (c == ',' && (form & TEXT_LIST) != 0) {
			put_unit(&line, ",", 1);
			++p;
		} else if (c == ',' || c == ';') {
			const char escaped[2] = {'\\', static_cast<char>(c)};
			put_unit(&line, escaped, 2);
			++p;
		} else if (c == '\\') {
			// An escape already written is kept; a backslash that starts
			// none is one of its own.
			if (!literal && end - p >= 2 && starts_escape(p[1])) {
				put_unit(&line, p, 2);
				p += 2;
			} else {
				put_unit(&line, "\\\\", 2);
				++p;
			}
		} else if (c == '\r') {
			if (carriage_return_is_text(p, end)) {
				put_unit(&line, " ", 1);
				found |= TEXT_CARRIAGE_RETURN;
			}
			++p;
		} else if (c == '\n') {
			put_unit(&line, "\\n", 2);
			++p;
		} else if (c == '\t') {
			// White space TEXT holds, from a quoted field.
			put_unit(&line, "\t", 1);
			++p;
		} else if (c < 0x80) {
			// Any other control character: TEXT cannot hold it.
			found |= TEXT_CONTROL;
			++p;
		} else {
			// A byte that is no part of a character, where the run
			// stopped: read as Windows-1252.
			const windows_1252_character &character = windows_1252_of(c);
			put_unit(&line, character.bytes, character.size);
			found |= TEXT_INVALID_UTF8;
			++p;
		}
	}
	output_put(out, line_end.view());
	return found;
}

namespace {

// Where the bytes of 0x80 and more and the carriage returns are among the
// 16 at p, bit i for p[i], in *high and *carriage_returns.
void plain_unusual_block(const char *p, std::uint64_t *high, std::uint64_t *carriage_returns)
{
#if defined(__SSE2__)
	const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
	*high = static_cast<unsigned>(_mm_movemask_epi8(v));
	*carriage_returns = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
#else
	*high = 0;
	*carriage_returns = 0;
	for (unsigned i = 0; i < 16; ++i) {
		*high |= std::uint64_t{static_cast<unsigned char>(p[i]) >= 0x80} << i;
		*carriage_returns |= std::uint64_t{p[i] == '\r'} << i;
	}
#endif
}

// The plain profile's check of a text of up to 128 bytes whose unusual
// bytes may be anywhere, a description with a word such as "café" past its
// 64th byte above all, read in blocks of 16 (OUTPUT_PADDING): the
// places of its bytes of 0x80 and more in each half, or false if it holds a
// carriage return.
bool plain_halves_checked(const char *text, std::size_t size, unsigned *found)
{
	std::uint64_t halves[2] = {0, 0};
	std::uint64_t carriage_returns[2] = {0, 0};
	for (std::size_t at = 0; at < size; at += 16) {
		std::uint64_t high = 0;
		std::uint64_t returns = 0;
		plain_unusual_block(text + at, &high, &returns);
		halves[at / 64] |= high << (at % 64);
		carriage_returns[at / 64] |= returns << (at % 64);
	}
	const std::uint64_t first_half = size >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1;
	const std::uint64_t second_half = size <= 64 ? 0 : ~std::uint64_t{0} >> (128 - size);
	halves[0] &= first_half;
	halves[1] &= second_half;
	if (((carriage_returns[0] & first_half) | (carriage_returns[1] & second_half)) != 0)
		return false;
	const bool well_formed = (halves[0] == 0 || utf8_characters_at(text, size, halves[0])) &&
				 (halves[1] == 0 || utf8_characters_at(text, size, halves[1], 64));
	*found = well_formed ? 0 : TEXT_INVALID_UTF8;
	return true;
}

} // namespace

unsigned check_plain_text(char *text, std::size_t size)
{
	unsigned found = 0;
	if (size <= 128 && plain_halves_checked(text, size, &found))
		return found;
	found = utf8_well_formed<no_other_bytes, true>(text, size) ? 0 : TEXT_INVALID_UTF8;
	const char *end = text + size;
	for (const char *at = next_carriage_return_in_text(text, end); at != nullptr;
	     at = next_carriage_return_in_text(at + 1, end)) {
		text[at - text] = ' ';
		found |= TEXT_CARRIAGE_RETURN;
	}
	return found;
}

namespace {

// The plain profile's bytes of a text from p to end without line feeds, but
// for a carriage return that is text, written as a space.
unsigned put_plain_line(output_buffer *out, const char *p, const char *end)
{
	unsigned found = 0;
	for (const char *at; (at = next_carriage_return_in_text(p, end)) != nullptr; p = at + 1) {
		output_put(out, {p, static_cast<std::size_t>(at - p)});
		output_put(out, " ");
		found |= TEXT_CARRIAGE_RETURN;
	}
	output_put(out, {p, static_cast<std::size_t>(end - p)});
	return found;
}

} // namespace

// A text property in the plain profile whose text may hold a carriage
// return or line breaks, or that does not fit the buffer's room: the bytes
// are kept as they are, but for a carriage return that is text, written as
// a space, and a line break, written \n, piece by piece, the buffer handed
// on as it fills. The text's read-ahead is read past it.
__attribute__((noinline)) unsigned put_plain_property(output_buffer *out, std::string_view name, std::string_view text,
						      unsigned form)
{
	unsigned found = utf8_well_formed<no_other_bytes, true>(text.data(), text.size()) ? 0 : TEXT_INVALID_UTF8;
	output_put(out, name);
	const char *p = text.data();
	const char *end = p + text.size();
	if ((form & TEXT_LINE_BREAKS) != 0) {
		for (const void *at; (at = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) != nullptr;) {
			const char *line_feed = static_cast<const char *>(at);
			found |= put_plain_line(out, p, line_feed);
			output_put(out, "\\n");
			p = line_feed + 1;
		}
	}
	found |= put_plain_line(out, p, end);
	output_put(out, line_end.view());
	return found;
}
