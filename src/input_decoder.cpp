#include "input_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "record_scanner.h"

namespace {

// The most UTF-8 bytes one code unit or surrogate pair becomes, and one
// code unit that is not a surrogate.
constexpr std::size_t LONGEST_SEQUENCE = 4;
constexpr std::size_t LONGEST_UNIT_SEQUENCE = 3;
// Code units are converted in runs of this many, with room made for the
// longest UTF-8 they can become.
constexpr std::size_t RUN_UNITS = 16;
constexpr std::size_t RUN_ROOM = RUN_UNITS * LONGEST_UNIT_SEQUENCE;

// The line ends' stage, between the text and the scanner.

constexpr char UTF8_MARK[] = "\xEF\xBB\xBF";
constexpr std::size_t UTF8_MARK_SIZE = sizeof UTF8_MARK - 1;

constexpr const char *UNPAIRED = "unpaired UTF-16 surrogate";

// Hands on size bytes at data that a buffer's rest follows, leaving the
// INPUT_PADDING bytes after them, which the scanner writes over, as they
// were.
void feed_part(record_scanner *scanner, char *data, std::size_t size)
{
	if (size == 0)
		return;
	char after[INPUT_PADDING];
	std::memcpy(after, data + size, INPUT_PADDING);
	scanner_feed(scanner, data, size);
	std::memcpy(data + size, after, INPUT_PADDING);
}

// Lines that end in carriage returns: each becomes a line feed, and a line
// feed straight after one is dropped, the text closing up over it, in
// place. Returns the text's new size.
std::size_t end_lines_at_carriage_returns(input_decoder *decoder, char *data, std::size_t size)
{
	if (size == 0)
		return 0;
	const char *in = data;
	const char *const end = data + size;
	const bool ends_in_carriage_return = end[-1] == '\r';
	if (decoder->after_carriage_return && *in == '\n')
		++in;
	char *out = data;
	for (;;) {
		const auto *found =
			static_cast<const char *>(std::memchr(in, '\r', static_cast<std::size_t>(end - in)));
		const char *const stop = found != nullptr ? found : end;
		const auto run = static_cast<std::size_t>(stop - in);
		if (out != in)
			std::memmove(out, in, run);
		out += run;
		if (found == nullptr)
			break;
		*out++ = '\n';
		in = found + 1;
		if (in < end && *in == '\n')
			++in;
	}
	decoder->after_carriage_return = ends_in_carriage_return;
	return static_cast<std::size_t>(out - data);
}

// Hands on the text held from its first carriage return, as the line ends
// have it; an unpaired surrogate's warning is given where its U+FFFD
// stands, after the lines before it.
void hand_on_window(input_decoder *decoder, record_scanner *scanner)
{
	char *const text = decoder->window;
	std::size_t size = decoder->held_size;
	if (decoder->ends == line_ends::carriage_returns)
		size = end_lines_at_carriage_returns(decoder, text, size);
	std::size_t from = 0;
	// A U+FFFD that goes just after the held text, in the bytes that end
	// the hold, is marked at its end.
	constexpr std::size_t words = sizeof decoder->replaced / sizeof decoder->replaced[0];
	for (std::size_t word = 0; word < words && word * 64 <= size; ++word) {
		for (std::uint64_t bits = decoder->replaced[word]; bits != 0; bits &= bits - 1) {
			const std::size_t at = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
			feed_part(scanner, text + from, at - from);
			scanner_warn_replacement(scanner, UNPAIRED);
			from = at;
		}
		decoder->replaced[word] = 0;
	}
	if (size > from)
		scanner_feed(scanner, text + from, size - from);
	decoder->held_size = 0;
	decoder->holding = false;
}

void decide_line_ends(input_decoder *decoder, record_scanner *scanner, line_ends ends)
{
	decoder->ends = ends;
	if (ends == line_ends::carriage_returns)
		report(decoder->diag, "lines end in carriage returns alone; each is read as a line end");
	else if (decoder->encoding == input_encoding::utf8)
		decoder->encoding = input_encoding::unchanged;
	if (decoder->holding)
		hand_on_window(decoder, scanner);
}

// While the line ends are unknown: a line feed in the window makes them
// line feeds, and so does the window's end without a carriage return in
// it; its end with one, and no line feed, makes them carriage returns. The
// text before the first carriage return goes on as it comes, the rest of
// the window is held.
void look_at_line_ends(input_decoder *decoder, record_scanner *scanner, char *data, std::size_t size)
{
	// The window starts after a UTF-8 byte order mark, if the text starts
	// with one.
	for (std::size_t i = 0; i < size && decoder->window_seen + i < UTF8_MARK_SIZE; ++i) {
		if (data[i] != UTF8_MARK[decoder->window_seen + i])
			decoder->window_end = LINE_END_WINDOW;
	}
	const std::size_t in_window = std::min(size, decoder->window_end - decoder->window_seen);
	decoder->window_seen += in_window;
	if (std::memchr(data, '\n', in_window) != nullptr) {
		decide_line_ends(decoder, scanner, line_ends::line_feeds);
		scanner_feed(scanner, data, size);
		return;
	}
	std::size_t held_from = 0;
	if (!decoder->holding) {
		const auto *found = static_cast<const char *>(std::memchr(data, '\r', in_window));
		if (found == nullptr) {
			if (decoder->window_seen == decoder->window_end)
				decide_line_ends(decoder, scanner, line_ends::line_feeds);
			scanner_feed(scanner, data, size);
			return;
		}
		held_from = static_cast<std::size_t>(found - data);
		feed_part(scanner, data, held_from);
		decoder->holding = true;
	}
	std::memcpy(decoder->window + decoder->held_size, data + held_from, in_window - held_from);
	decoder->held_size += in_window - held_from;
	if (decoder->window_seen < decoder->window_end)
		return;
	decide_line_ends(decoder, scanner, line_ends::carriage_returns);
	char *const rest = data + in_window;
	scanner_feed(scanner, rest, end_lines_at_carriage_returns(decoder, rest, size - in_window));
}

// Hands text on to the scanner as its line ends have it.
void pass_on(input_decoder *decoder, record_scanner *scanner, char *data, std::size_t size)
{
	switch (decoder->ends) {
	case line_ends::line_feeds:
		scanner_feed(scanner, data, size);
		break;
	case line_ends::carriage_returns:
		scanner_feed(scanner, data, end_lines_at_carriage_returns(decoder, data, size));
		break;
	case line_ends::unknown:
		look_at_line_ends(decoder, scanner, data, size);
		break;
	}
}

// The input's end, if the window's has not come: with a carriage return
// held, its lines end in them.
void end_window(input_decoder *decoder, record_scanner *scanner)
{
	if (decoder->ends == line_ends::unknown)
		decide_line_ends(decoder, scanner,
				 decoder->holding ? line_ends::carriage_returns : line_ends::line_feeds);
}

void hand_on(input_decoder *decoder, record_scanner *scanner)
{
	if (decoder->converted_size == 0)
		return;
	pass_on(decoder, scanner, decoder->converted, decoder->converted_size);
	decoder->converted_size = 0;
}

// U+FEFF inside UTF-16 text, which some programs repeat in their exports,
// is dropped.
constexpr char32_t BYTE_ORDER_MARK = 0xFEFF;

// Writes code_point in UTF-8 at p, or nothing for U+FEFF; returns the end
// of what it wrote.
char *encode(char *p, char32_t code_point)
{
	if (code_point < 0x80) {
		p[0] = static_cast<char>(code_point);
		return p + 1;
	}
	if (code_point < 0x800) {
		p[0] = static_cast<char>(0xC0 | code_point >> 6);
		p[1] = static_cast<char>(0x80 | (code_point & 0x3F));
		return p + 2;
	}
	if (code_point < 0x10000) {
		if (code_point == BYTE_ORDER_MARK)
			return p;
		p[0] = static_cast<char>(0xE0 | code_point >> 12);
		p[1] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
		p[2] = static_cast<char>(0x80 | (code_point & 0x3F));
		return p + 3;
	}
	p[0] = static_cast<char>(0xF0 | code_point >> 18);
	p[1] = static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
	p[2] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
	p[3] = static_cast<char>(0x80 | (code_point & 0x3F));
	return p + 4;
}

void put_code_point(input_decoder *decoder, record_scanner *scanner, char32_t code_point)
{
	if (DECODED_BLOCK_SIZE - decoder->converted_size < LONGEST_SEQUENCE)
		hand_on(decoder, scanner);
	char *p = decoder->converted + decoder->converted_size;
	decoder->converted_size = static_cast<std::size_t>(encode(p, code_point) - decoder->converted);
}

// U+FFFD in place of what, with a warning. What was converted before goes
// on first: the scanner has then said the warnings of every line before
// this one, and its line number is the line this one goes into, so the
// warnings come in the same order however the input was split. While the
// text is held, where its U+FFFD goes is marked instead, and the warning
// given when it goes on (hand_on_window); the input's end settles the line
// ends before its own replacements.
void replace(input_decoder *decoder, record_scanner *scanner, const char *what)
{
	hand_on(decoder, scanner);
	if (decoder->holding) {
		const std::size_t at = decoder->held_size;
		decoder->replaced[at / 64] |= std::uint64_t{1} << (at % 64);
	} else {
		scanner_warn_replacement(scanner, what);
	}
	put_code_point(decoder, scanner, 0xFFFD);
}

bool is_high_surrogate(unsigned unit)
{
	return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(unsigned unit)
{
	return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool is_surrogate(unsigned unit)
{
	return unit >= 0xD800 && unit <= 0xDFFF;
}

void take_unit(input_decoder *decoder, record_scanner *scanner, unsigned unit)
{
	if (decoder->high_surrogate != 0) {
		const unsigned high = decoder->high_surrogate;
		decoder->high_surrogate = 0;
		if (is_low_surrogate(unit)) {
			put_code_point(decoder, scanner, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
			return;
		}
		replace(decoder, scanner, UNPAIRED);
	}
	if (is_high_surrogate(unit))
		decoder->high_surrogate = static_cast<std::uint16_t>(unit);
	else if (is_low_surrogate(unit))
		replace(decoder, scanner, UNPAIRED);
	else
		put_code_point(decoder, scanner, unit);
}

template <bool little_endian> unsigned code_unit(unsigned first, unsigned second)
{
	return little_endian ? first | second << 8 : first << 8 | second;
}

// Converts the code units from p to stop into UTF-8 at *out, as far as the
// first surrogate, which is take_unit's; returns where it stopped.
template <bool little_endian>
const unsigned char *convert_units(const unsigned char *p, const unsigned char *stop, char **out)
{
	char *o = *out;
	for (; p < stop; p += 2) {
		const unsigned unit = code_unit<little_endian>(p[0], p[1]);
		if (is_surrogate(unit))
			break;
		o = encode(o, unit);
	}
	*out = o;
	return p;
}

#if defined(__SSE2__)
// Code units taken in each 16-byte load.
constexpr std::size_t LOAD_UNITS = 8;
static_assert(RUN_UNITS % (2 * LOAD_UNITS) == 0 && RUN_UNITS <= 32);

// The LOAD_UNITS code units from unit on, of those at p.
__m128i load_units(const unsigned char *p, std::size_t unit)
{
	return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2 * unit));
}

// The bits of a code unit that are 0 in ASCII, as a load holds it: x86
// loads are little-endian, so a UTF-16BE unit's bytes come swapped, its
// ASCII byte the high one.
template <bool little_endian> __m128i not_ascii_bits()
{
	return _mm_set1_epi16(static_cast<short>(little_endian ? 0xFF80 : 0x80FF));
}

// Writes the RUN_UNITS code units at p at out as bytes, right for the ASCII
// ones (convert_units writes over the others); returns which are ASCII, a
// bit for each.
template <bool little_endian> std::uint32_t copy_ascii(const unsigned char *p, char *out)
{
	const __m128i not_ascii = not_ascii_bits<little_endian>();
	std::uint32_t ascii = 0;
	for (std::size_t i = 0; i < RUN_UNITS; i += 2 * LOAD_UNITS) {
		const __m128i first = load_units(p, i);
		const __m128i second = load_units(p, i + LOAD_UNITS);
		__m128i bytes;
		if constexpr (little_endian)
			bytes = _mm_packus_epi16(first, second);
		else
			bytes = _mm_packus_epi16(_mm_srli_epi16(first, 8), _mm_srli_epi16(second, 8));
		_mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), bytes);
		// Packed with signed saturation, any of those bits set leaves
		// the unit's byte nonzero.
		const __m128i high_bits =
			_mm_packs_epi16(_mm_and_si128(first, not_ascii), _mm_and_si128(second, not_ascii));
		ascii |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high_bits, _mm_setzero_si128())))
			 << i;
	}
	return ascii;
}
#endif

// Converts the code units at p that are not surrogates, as far as the
// block has room; returns where it stopped. With SSE2 they go RUN_UNITS at
// a time: the ASCII ones with one pack, and those from the first that is
// not ASCII to the last through convert_units; without, all through
// convert_units.
template <bool little_endian>
const unsigned char *convert_run(input_decoder *decoder, const unsigned char *p, const unsigned char *end)
{
	char *out = decoder->converted + decoder->converted_size;
	char *const room_end = decoder->converted + DECODED_BLOCK_SIZE;
#if defined(__SSE2__)
	constexpr auto all_ascii = static_cast<std::uint32_t>((std::uint64_t{1} << RUN_UNITS) - 1);
	if (static_cast<std::size_t>(end - p) < 2 * RUN_UNITS)
		return p;
	const unsigned char *const last_run = end - 2 * RUN_UNITS;
	const char *const last_room = room_end - RUN_ROOM;
	while (p <= last_run && out <= last_room) {
		const std::uint32_t others = ~copy_ascii<little_endian>(p, out) & all_ascii;
		if (others == 0) {
			p += 2 * RUN_UNITS;
			out += RUN_UNITS;
			continue;
		}
		const auto first = static_cast<std::size_t>(std::countr_zero(others));
		const auto last = static_cast<std::size_t>(std::bit_width(others));
		out += first;
		const unsigned char *stop = p + 2 * last;
		p = convert_units<little_endian>(p + 2 * first, stop, &out);
		if (p != stop)
			break;
	}
#else
	const std::size_t units = std::min(static_cast<std::size_t>(end - p) / 2,
					   static_cast<std::size_t>(room_end - out) / LONGEST_UNIT_SEQUENCE);
	p = convert_units<little_endian>(p, p + 2 * units, &out);
#endif
	decoder->converted_size = static_cast<std::size_t>(out - decoder->converted);
	return p;
}

// Converts a piece of UTF-16 and hands on all it makes; a code unit cut
// by the piece's end waits for its second byte in held.
template <bool little_endian>
void decode_utf16(input_decoder *decoder, record_scanner *scanner, const unsigned char *p, const unsigned char *end)
{
	if (decoder->has_held && p < end) {
		decoder->has_held = false;
		take_unit(decoder, scanner, code_unit<little_endian>(decoder->held, *p++));
	}
	while (end - p >= 2) {
		if (decoder->high_surrogate == 0) {
			if (DECODED_BLOCK_SIZE - decoder->converted_size < RUN_ROOM)
				hand_on(decoder, scanner);
			p = convert_run<little_endian>(decoder, p, end);
			if (end - p < 2)
				break;
		}
		take_unit(decoder, scanner, code_unit<little_endian>(p[0], p[1]));
		p += 2;
	}
	if (p < end) {
		decoder->held = *p;
		decoder->has_held = true;
	}
	hand_on(decoder, scanner);
}

// The held first byte, handed on as a piece of its own.
void hand_on_held(input_decoder *decoder, record_scanner *scanner)
{
	char piece[1 + INPUT_PADDING] = {static_cast<char>(decoder->held)};
	pass_on(decoder, scanner, piece, 1);
}

// The input's start: decides the encoding from its first two bytes.
// Returns where the piece's UTF-16 begins, or nullptr when the piece has
// been handed on, or held, already.
unsigned char *read_start(input_decoder *decoder, record_scanner *scanner, unsigned char *p, unsigned char *end)
{
	if (p == end)
		return nullptr;
	if (!decoder->has_held) {
		if (*p != 0xFF && *p != 0xFE) {
			decoder->encoding = input_encoding::utf8;
			pass_on(decoder, scanner, reinterpret_cast<char *>(p), static_cast<std::size_t>(end - p));
			return nullptr;
		}
		decoder->held = *p++;
		decoder->has_held = true;
		if (p == end)
			return nullptr;
	}
	decoder->has_held = false;
	if (decoder->held == 0xFF && *p == 0xFE) {
		decoder->encoding = input_encoding::utf16le;
		return p + 1;
	}
	if (decoder->held == 0xFE && *p == 0xFF) {
		decoder->encoding = input_encoding::utf16be;
		return p + 1;
	}
	decoder->encoding = input_encoding::utf8;
	hand_on_held(decoder, scanner);
	pass_on(decoder, scanner, reinterpret_cast<char *>(p), static_cast<std::size_t>(end - p));
	return nullptr;
}

} // namespace

void decoder_start(input_decoder *decoder, diagnostics *diag)
{
	decoder->diag = diag;
	decoder->encoding = input_encoding::start;
	decoder->ends = line_ends::unknown;
	decoder->held = 0;
	decoder->has_held = false;
	decoder->high_surrogate = 0;
	decoder->converted_size = 0;
	decoder->window_seen = 0;
	decoder->window_end = LINE_END_WINDOW + UTF8_MARK_SIZE;
	decoder->held_size = 0;
	decoder->holding = false;
	std::fill(std::begin(decoder->replaced), std::end(decoder->replaced), 0);
	decoder->after_carriage_return = false;
}

void decoder_feed(input_decoder *decoder, record_scanner *scanner, char *data, std::size_t size)
{
	// The usual input: the caller's piece goes on as it is, not copied.
	if (decoder->encoding == input_encoding::unchanged) [[likely]] {
		scanner_feed(scanner, data, size);
		return;
	}
	auto *p = reinterpret_cast<unsigned char *>(data);
	unsigned char *end = p + size;
	if (decoder->encoding == input_encoding::start) {
		p = read_start(decoder, scanner, p, end);
		if (p == nullptr)
			return;
	}
	if (decoder->encoding == input_encoding::utf16le)
		decode_utf16<true>(decoder, scanner, p, end);
	else if (decoder->encoding == input_encoding::utf16be)
		decode_utf16<false>(decoder, scanner, p, end);
	else
		pass_on(decoder, scanner, data, size);
}

void decoder_finish(input_decoder *decoder, record_scanner *scanner)
{
	switch (decoder->encoding) {
	case input_encoding::start:
		if (decoder->has_held) {
			decoder->encoding = input_encoding::utf8;
			hand_on_held(decoder, scanner);
		}
		end_window(decoder, scanner);
		break;
	case input_encoding::utf8:
		end_window(decoder, scanner);
		break;
	case input_encoding::unchanged:
		break;
	case input_encoding::utf16le:
	case input_encoding::utf16be:
		hand_on(decoder, scanner);
		end_window(decoder, scanner);
		if (decoder->high_surrogate != 0)
			replace(decoder, scanner, UNPAIRED);
		if (decoder->has_held)
			replace(decoder, scanner, "odd byte at the end of UTF-16 input");
		hand_on(decoder, scanner);
		break;
	}
	decoder->high_surrogate = 0;
	decoder->has_held = false;
}
