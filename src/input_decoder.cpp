#include "input_decoder.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "record_scanner.h"

namespace {

// The most UTF-8 bytes one code unit or surrogate pair becomes.
constexpr std::size_t LONGEST_SEQUENCE = 4;

void hand_on(input_decoder *decoder, record_scanner *scanner)
{
	if (decoder->converted_size == 0)
		return;
	scanner_feed(scanner, decoder->converted, decoder->converted_size);
	decoder->converted_size = 0;
}

void put_code_point(input_decoder *decoder, record_scanner *scanner, char32_t code_point)
{
	if (DECODED_BLOCK_SIZE - decoder->converted_size < LONGEST_SEQUENCE)
		hand_on(decoder, scanner);
	char *p = decoder->converted + decoder->converted_size;
	if (code_point < 0x80) {
		p[0] = static_cast<char>(code_point);
		decoder->converted_size += 1;
		if (code_point == '\n')
			++decoder->line_number;
	} else if (code_point < 0x800) {
		p[0] = static_cast<char>(0xC0 | code_point >> 6);
		p[1] = static_cast<char>(0x80 | (code_point & 0x3F));
		decoder->converted_size += 2;
	} else if (code_point < 0x10000) {
		p[0] = static_cast<char>(0xE0 | code_point >> 12);
		p[1] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
		p[2] = static_cast<char>(0x80 | (code_point & 0x3F));
		decoder->converted_size += 3;
	} else {
		p[0] = static_cast<char>(0xF0 | code_point >> 18);
		p[1] = static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
		p[2] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
		p[3] = static_cast<char>(0x80 | (code_point & 0x3F));
		decoder->converted_size += 4;
	}
}

// U+FFFD in place of what, with a warning. What was converted before goes
// on first: the scanner has then said the warnings of every line before
// this one, so the warnings come in the same order however the input was
// split.
void replace(input_decoder *decoder, record_scanner *scanner, const char *what)
{
	hand_on(decoder, scanner);
	warn(decoder->diag, decoder->line_number, "%s written as U+FFFD", what);
	put_code_point(decoder, scanner, 0xFFFD);
}

constexpr const char *UNPAIRED = "unpaired UTF-16 surrogate";

bool is_high_surrogate(unsigned unit)
{
	return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(unsigned unit)
{
	return unit >= 0xDC00 && unit <= 0xDFFF;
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

// Copies the run of ASCII code units at p, 8 at a time, as far as the
// block has room; returns where it stopped.
template <bool little_endian>
const unsigned char *copy_ascii(input_decoder *decoder, const unsigned char *p, const unsigned char *end)
{
#if defined(__SSE2__)
	const __m128i not_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
	const __m128i line_feed = _mm_set1_epi16('\n');
	while (end - p >= 16 && DECODED_BLOCK_SIZE - decoder->converted_size >= 8) {
		// x86 loads are little-endian: a UTF-16BE unit's bytes are swapped.
		__m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
		if constexpr (!little_endian)
			units = _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8));
		const __m128i high_bits = _mm_and_si128(units, not_ascii);
		if (_mm_movemask_epi8(_mm_cmpeq_epi16(high_bits, _mm_setzero_si128())) != 0xFFFF)
			break;
		_mm_storel_epi64(reinterpret_cast<__m128i *>(decoder->converted + decoder->converted_size),
				 _mm_packus_epi16(units, units));
		decoder->converted_size += 8;
		// Two mask bits for each line feed.
		const auto line_feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, line_feed)));
		decoder->line_number += static_cast<unsigned>(std::popcount(line_feeds)) / 2;
		p += 16;
	}
#else
	(void)decoder;
	(void)end;
#endif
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
		if (decoder->high_surrogate == 0)
			p = copy_ascii<little_endian>(decoder, p, end);
		if (end - p < 2)
			break;
		take_unit(decoder, scanner, code_unit<little_endian>(p[0], p[1]));
		p += 2;
	}
	if (p < end) {
		decoder->held = *p;
		decoder->has_held = true;
	}
	hand_on(decoder, scanner);
}

// The input's start: decides the encoding from its first two bytes.
// Returns where the piece's UTF-16 begins, or nullptr when the piece has
// been handed on, or held, already.
// The held first byte, handed on as a piece of its own.
void hand_on_held(input_decoder *decoder, record_scanner *scanner)
{
	char piece[1 + INPUT_PADDING] = {static_cast<char>(decoder->held)};
	scanner_feed(scanner, piece, 1);
}

unsigned char *read_start(input_decoder *decoder, record_scanner *scanner, unsigned char *p, unsigned char *end)
{
	if (p == end)
		return nullptr;
	if (!decoder->has_held) {
		if (*p != 0xFF && *p != 0xFE) {
			decoder->encoding = input_encoding::unchanged;
			scanner_feed(scanner, reinterpret_cast<char *>(p), static_cast<std::size_t>(end - p));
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
	decoder->encoding = input_encoding::unchanged;
	hand_on_held(decoder, scanner);
	scanner_feed(scanner, reinterpret_cast<char *>(p), static_cast<std::size_t>(end - p));
	return nullptr;
}

} // namespace

void decoder_start(input_decoder *decoder, diagnostics *diag)
{
	decoder->diag = diag;
	decoder->encoding = input_encoding::start;
	decoder->held = 0;
	decoder->has_held = false;
	decoder->high_surrogate = 0;
	decoder->line_number = 1;
	decoder->converted_size = 0;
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
	else
		decode_utf16<false>(decoder, scanner, p, end);
}

void decoder_finish(input_decoder *decoder, record_scanner *scanner)
{
	switch (decoder->encoding) {
	case input_encoding::start:
		if (decoder->has_held)
			hand_on_held(decoder, scanner);
		break;
	case input_encoding::unchanged:
		break;
	case input_encoding::utf16le:
	case input_encoding::utf16be:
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
