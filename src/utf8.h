// UTF-8 validation as RFC 3629 defines it: overlong forms, the surrogates
// U+D800 to U+DFFF, code points past U+10FFFF, sequences cut short and
// continuation bytes without a lead are all invalid.
//
// Validation skips runs of ASCII, by far the most common text, 16 bytes at
// a time, and checks each sequence that is not ASCII directly by its lead
// byte: text in a Latin script has a few such sequences between long ASCII
// runs. The length of an ill-formed sequence's maximal subpart is counted
// by a deterministic automaton in the shift-table form: each byte value has
// one 64-bit row that holds, for every state, the next state as a 6-bit
// field at the state's own bit offset, so a step is one table load and one
// shift.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr std::uint64_t HIGH_BITS = 0x8080808080808080;

// The first byte at or after p that is not ASCII, or end.
inline const unsigned char *skip_ascii(const unsigned char *p, const unsigned char *end)
{
#if defined(__SSE2__)
	while (end - p >= 16) {
		const auto high =
			static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))));
		if (high != 0)
			return p + __builtin_ctz(high);
		p += 16;
	}
#endif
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

// What a lead byte of 0x80 or more starts: the length of its sequence (0
// for a byte that leads none) and the range of the byte after it, which
// rules out overlong forms, surrogates and code points past U+10FFFF. The
// bytes after that are any continuation bytes, 80 to BF.
struct lead_byte {
	unsigned char length;
	unsigned char low;
	unsigned char high;
};

constexpr lead_byte lead_of(unsigned byte)
{
	if (byte >= 0xC2 && byte <= 0xDF)
		return {2, 0x80, 0xBF};
	if (byte == 0xE0)
		return {3, 0xA0, 0xBF};
	if (byte == 0xED)
		return {3, 0x80, 0x9F};
	if (byte >= 0xE1 && byte <= 0xEF)
		return {3, 0x80, 0xBF};
	if (byte == 0xF0)
		return {4, 0x90, 0xBF};
	if (byte >= 0xF1 && byte <= 0xF3)
		return {4, 0x80, 0xBF};
	if (byte == 0xF4)
		return {4, 0x80, 0x8F};
	return {0, 0, 0};
}

struct lead_table {
	lead_byte leads[128];
};

constexpr lead_table make_leads()
{
	lead_table table{};
	for (unsigned byte = 0x80; byte < 256; ++byte)
		table.leads[byte - 0x80] = lead_of(byte);
	return table;
}

inline constexpr lead_table LEADS = make_leads();

} // namespace utf8_dfa

// The length of the well-formed sequence at p, whose first byte is 0x80 or
// more, within the left bytes from p; 0 if none starts there.
inline std::size_t utf8_sequence_at(const char *p, std::size_t left)
{
	const auto *bytes = reinterpret_cast<const unsigned char *>(p);
	const utf8_dfa::lead_byte lead = utf8_dfa::LEADS.leads[bytes[0] - 0x80];
	if (lead.length == 0 || lead.length > left || bytes[1] < lead.low || bytes[1] > lead.high)
		return 0;
	if (lead.length >= 3 && (bytes[2] & 0xC0) != 0x80)
		return 0;
	if (lead.length == 4 && (bytes[3] & 0xC0) != 0x80)
		return 0;
	return lead.length;
}

// The length of the longest valid UTF-8 prefix of [text, text + size).
inline std::size_t utf8_valid_prefix(const char *text, std::size_t size)
{
	const auto *const begin = reinterpret_cast<const unsigned char *>(text);
	const unsigned char *const end = begin + size;
	const unsigned char *p = begin;
	for (;;) {
		p = utf8_dfa::skip_ascii(p, end);
		if (p == end)
			return size;
		const std::size_t length =
			utf8_sequence_at(reinterpret_cast<const char *>(p), static_cast<std::size_t>(end - p));
		if (length == 0)
			return static_cast<std::size_t>(p - begin);
		p += length;
	}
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

// True if a two-byte sequence, the usual character of a Latin script,
// starts at p: a lead of C2 to DF and a continuation byte. p[1] is read, so
// it must be there.
inline bool is_two_byte_character(const char *p)
{
	return static_cast<unsigned char>(p[0]) - 0xC2U <= 0xDFU - 0xC2U &&
	       (static_cast<unsigned char>(p[1]) & 0xC0U) == 0x80U;
}

// The length of the UTF-8 character at p, whose first byte is 0x80 or more,
// within the left bytes from p; 0 if none starts there.
inline std::size_t character_at(const char *p, std::size_t left)
{
	if (left >= 2 && is_two_byte_character(p))
		return 2;
	return utf8_sequence_at(p, left);
}

// Masks of places in a text, bit i for its byte i: the bytes a copy found
// that need more than a copy. These say whether they are all parts of
// whole characters, which are copied as they are.

// True if the bytes at places (bit i for byte i of text) are all parts of
// valid UTF-8 characters that start there; *reach gets how many bytes past
// the 64th the last of them takes, up to three.
inline bool characters_at_places(std::string_view text, std::uint64_t places, std::size_t *reach)
{
	std::size_t end = 0;
	while (places != 0) {
		const auto at = static_cast<std::size_t>(__builtin_ctzll(places));
		if (static_cast<unsigned char>(text[at]) < 0x80)
			return false;
		const std::size_t size = character_at(text.data() + at, text.size() - at);
		if (size == 0)
			return false;
		places &= ~(((std::uint64_t{1} << size) - 1) << at);
		end = at + size;
	}
	*reach = end > 64 ? end - 64 : 0;
	return true;
}

// characters_at_places for a text of up to 128 bytes whose places are low
// for its first 64 and high for the rest (bit i for byte 64 + i): a
// character that starts in the first 64 may reach three bytes into the rest.
inline bool characters_at_places_128(std::string_view text, std::uint64_t low, std::uint64_t high)
{
	std::size_t reach = 0;
	if (!characters_at_places(text, low, &reach))
		return false;
	if (text.size() <= 64)
		return high == 0;
	return characters_at_places(text.substr(64), high & ~std::uint64_t{0} << reach, &reach);
}

// True if the bytes at places (bit i for p[i]) are all two-byte sequences,
// each a lead with its continuation byte after it, the bit of the lead set
// and that of the continuation byte set or not: the usual unusual text in a
// Latin script, such as "café", seen at once. The byte after the last place
// is read. *crosses gets whether the last lead is the 64th byte, whose
// continuation byte is then the 65th.
inline bool only_two_byte_characters_at(const char *p, std::uint64_t places, bool *crosses)
{
	unsigned at = 0;
	while (places != 0) {
		at = static_cast<unsigned>(__builtin_ctzll(places));
		if (!is_two_byte_character(p + at))
			return false;
		// The lead's bit, and the continuation byte's if it is there.
		places &= ~(std::uint64_t{3} << at);
	}
	*crosses = at == 63;
	return true;
}
