// UTF-8 validation as RFC 3629 defines it: overlong forms, the surrogates
// U+D800 to U+DFFF, code points past U+10FFFF, sequences cut short and
// continuation bytes without a lead are all invalid.
//
// The check is a deterministic automaton in the shift-table form: each byte
// value has one 64-bit row that holds, for every state, the next state as a
// 6-bit field at the state's own bit offset. A step is then one table load
// that does not depend on the state and one shift that does, with no
// branch. Runs of ASCII, by far the most common text, are skipped 8 bytes
// at a time before the automaton is started.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace utf8_dfa {

// The states, each the bit offset of its field in a row. ACCEPT is a
// character boundary; REJECT is never left again.
constexpr unsigned ACCEPT = 0;
constexpr unsigned REJECT = 6;
constexpr unsigned TAIL_1 = 12;   // one continuation byte (80-BF) to come
constexpr unsigned TAIL_2 = 18;   // two
constexpr unsigned TAIL_3 = 24;   // three
constexpr unsigned AFTER_E0 = 30; // A0-BF next, else the form is overlong
constexpr unsigned AFTER_ED = 36; // 80-9F next, else a surrogate
constexpr unsigned AFTER_F0 = 42; // 90-BF next, else the form is overlong
constexpr unsigned AFTER_F4 = 48; // 80-8F next, else past U+10FFFF
constexpr std::uint64_t STATE_MASK = 63;

constexpr std::array<unsigned, 9> STATES = {ACCEPT,   REJECT,   TAIL_1,   TAIL_2,  TAIL_3,
					    AFTER_E0, AFTER_ED, AFTER_F0, AFTER_F4};

// The well-formed sequences of the Unicode Standard's table 3-7, which are
// those of RFC 3629, one byte at a time.
constexpr unsigned next_state(unsigned state, unsigned byte)
{
	const bool continuation = byte >= 0x80 && byte <= 0xBF;
	switch (state) {
	case ACCEPT:
		if (byte <= 0x7F)
			return ACCEPT;
		if (byte >= 0xC2 && byte <= 0xDF)
			return TAIL_1;
		if (byte == 0xE0)
			return AFTER_E0;
		if (byte == 0xED)
			return AFTER_ED;
		if (byte >= 0xE1 && byte <= 0xEF)
			return TAIL_2;
		if (byte == 0xF0)
			return AFTER_F0;
		if (byte >= 0xF1 && byte <= 0xF3)
			return TAIL_3;
		if (byte == 0xF4)
			return AFTER_F4;
		return REJECT;
	case TAIL_1:
		return continuation ? ACCEPT : REJECT;
	case TAIL_2:
		return continuation ? TAIL_1 : REJECT;
	case TAIL_3:
		return continuation ? TAIL_2 : REJECT;
	case AFTER_E0:
		return byte >= 0xA0 && byte <= 0xBF ? TAIL_1 : REJECT;
	case AFTER_ED:
		return byte >= 0x80 && byte <= 0x9F ? TAIL_1 : REJECT;
	case AFTER_F0:
		return byte >= 0x90 && byte <= 0xBF ? TAIL_2 : REJECT;
	case AFTER_F4:
		return byte >= 0x80 && byte <= 0x8F ? TAIL_2 : REJECT;
	default:
		return REJECT;
	}
}

// A plain array, so that a step is a plain load in every build.
struct transition_table {
	std::uint64_t rows[256];
};

constexpr transition_table make_table()
{
	transition_table table{};
	for (unsigned byte = 0; byte < 256; ++byte) {
		for (unsigned state : STATES)
			table.rows[byte] |= static_cast<std::uint64_t>(next_state(state, byte)) << state;
	}
	return table;
}

inline constexpr transition_table TABLE = make_table();

// The state after byte in state; only the low 6 bits of the result count.
inline std::uint64_t step(std::uint64_t state, unsigned char byte)
{
	return TABLE.rows[byte] >> (state & STATE_MASK);
}

// Bytes run through the automaton between two checks for REJECT.
constexpr std::ptrdiff_t CHUNK = 16;

constexpr std::uint64_t HIGH_BITS = 0x8080808080808080;

// The first byte at or after p that is not ASCII, or end.
inline const unsigned char *skip_ascii(const unsigned char *p, const unsigned char *end)
{
	while (end - p >= 8) {
		std::uint64_t word = 0;
		std::memcpy(&word, p, sizeof word);
		const std::uint64_t high = word & HIGH_BITS;
		if (high != 0) {
			if constexpr (std::endian::native == std::endian::little)
				return p + std::countr_zero(high) / 8;
			else
				return p + std::countl_zero(high) / 8;
		}
		p += 8;
	}
	while (p < end && *p < 0x80)
		++p;
	return p;
}

// Runs the automaton byte by byte from p, where it is in state, and returns
// the offset from begin of the last character boundary before the input
// ends or a byte is rejected. When p is inside a character, the bytes from
// that character's lead up to p were accepted, so its lead, the last byte
// before p that is not a continuation byte, is the boundary so far.
inline std::size_t finish_bytewise(const unsigned char *begin, const unsigned char *p, const unsigned char *end,
				   std::uint64_t state)
{
	const unsigned char *boundary = p;
	if (state != ACCEPT) {
		do
			--boundary;
		while (*boundary >= 0x80 && *boundary <= 0xBF);
	}
	for (; p < end; ++p) {
		state = step(state, *p) & STATE_MASK;
		if (state == REJECT)
			break;
		if (state == ACCEPT)
			boundary = p + 1;
	}
	return static_cast<std::size_t>(boundary - begin);
}

} // namespace utf8_dfa

// The length of the longest valid UTF-8 prefix of [text, text + size).
inline std::size_t utf8_valid_prefix(const char *text, std::size_t size)
{
	using namespace utf8_dfa;
	const auto *const begin = reinterpret_cast<const unsigned char *>(text);
	const unsigned char *const end = begin + size;
	const unsigned char *p = begin;
	std::uint64_t state = ACCEPT;
	for (;;) {
		if (state == ACCEPT)
			p = skip_ascii(p, end);
		if (end - p < CHUNK)
			break;
		std::uint64_t next = state;
		for (std::ptrdiff_t i = 0; i < CHUNK; ++i)
			next = step(next, p[i]);
		next &= STATE_MASK;
		// The chunk holds an error: the byte-by-byte run from its start
		// finds where.
		if (next == REJECT)
			break;
		state = next;
		p += CHUNK;
	}
	return finish_bytewise(begin, p, end, state);
}

inline bool is_valid_utf8(const char *text, std::size_t size)
{
	return utf8_valid_prefix(text, size) == size;
}

// At text, where a valid prefix stopped (size >= 1): the length (1 to 3) of
// the maximal subpart of the ill-formed sequence there, as the Unicode
// Standard's "U+FFFD substitution of maximal subparts" (chapter 3, table
// 3-8) counts it: the bytes the automaton accepts before it rejects one or
// the input ends, or the first byte alone if that is rejected. Each such
// subpart becomes one U+FFFD.
inline std::size_t utf8_invalid_length(const char *text, std::size_t size)
{
	using namespace utf8_dfa;
	const auto *const bytes = reinterpret_cast<const unsigned char *>(text);
	std::uint64_t state = ACCEPT;
	std::size_t length = 0;
	while (length < size) {
		state = step(state, bytes[length]) & STATE_MASK;
		if (state == REJECT)
			break;
		++length;
		if (state == ACCEPT)
			break;
	}
	return length > 0 ? length : 1;
}

// The length (2 to 4) of the valid character of more than one byte that
// starts at text, or 0 if none does (an ASCII byte included).
inline std::size_t utf8_character_length(const char *text, std::size_t size)
{
	using namespace utf8_dfa;
	const auto *const bytes = reinterpret_cast<const unsigned char *>(text);
	std::uint64_t state = ACCEPT;
	for (std::size_t i = 0; i < size && i < 4; ++i) {
		state = step(state, bytes[i]) & STATE_MASK;
		if (state == REJECT)
			return 0;
		if (state == ACCEPT)
			return i == 0 ? 0 : i + 1;
	}
	return 0;
}
