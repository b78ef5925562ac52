// UTF-8 validation as RFC 3629 defines it: overlong forms, the surrogates
// U+D800 to U+DFFF, code points past U+10FFFF, sequences cut short and
// continuation bytes without a lead are all invalid.
//
// Whether a whole text is well-formed is asked in one way,
// utf8_well_formed, which looks at 16 bytes at a time with no branch on
// their values: each byte is checked against the three before it (whether
// it must be a continuation byte and is one, and the ranges the second byte
// of E0, ED, F0 and F4 sequences must keep), as simdjson and others check
// UTF-8, with SSE2 comparisons in place of table look-ups. Text in any
// script costs the same per block, with no mispredicted branch per
// character. Without SSE2 the same question goes to the walk below.
//
// Where a valid prefix ends, and how long the ill-formed sequence there is,
// is found one sequence at a time: validation skips runs of ASCII 16 bytes
// at a time and checks each sequence that is not ASCII directly by its lead
// byte. The length of an ill-formed sequence's maximal subpart is counted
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

// The bytes a caller counts as not well-formed besides the UTF-8 checked:
// none. A class of bytes for utf8_well_formed has these three: whether it
// has any, the vector form (the bytes whose top bit it sets in its result)
// and the byte form.
struct no_other_bytes {
	static constexpr bool any = false;
#if defined(__SSE2__)
	static __m128i in(__m128i)
	{
		return _mm_setzero_si128();
	}
#endif
	static bool is(unsigned char)
	{
		return false;
	}
};

namespace utf8_blocks {

// Without SSE2: the walk of utf8_valid_prefix, and OTHER byte by byte.
template <class OTHER> inline bool well_formed_portable(const char *text, std::size_t size)
{
	if (utf8_valid_prefix(text, size) != size)
		return false;
	for (std::size_t i = 0; i < size; ++i) {
		if (OTHER::is(static_cast<unsigned char>(text[i])))
			return false;
	}
	return true;
}

#if defined(__SSE2__)
inline __m128i bytes(unsigned value)
{
	return _mm_set1_epi8(static_cast<char>(value));
}

// The rules, each for the 16 bytes of cur at once: a byte of a result is
// not zero where its byte breaks the rule. Signed comparisons order the
// continuation bytes 80 to BF below every other byte; a saturating
// subtraction leaves a byte above its limit not zero.

// A byte must be a continuation byte where must is not zero, and may be one
// nowhere else.
inline __m128i continuation_errors(__m128i cur, __m128i must)
{
	return _mm_cmpeq_epi8(_mm_cmpeq_epi8(must, _mm_setzero_si128()), _mm_cmplt_epi8(cur, bytes(0xC0)));
}

// C0 and C1 lead only overlong forms.
inline __m128i overlong_leads(__m128i cur)
{
	return _mm_cmpeq_epi8(_mm_and_si128(cur, bytes(0xFE)), bytes(0xC0));
}

// After a lead of two or more bytes, before_1 (the bytes one place before
// cur), the byte must be a continuation byte.
inline __m128i after_any_lead(__m128i before_1)
{
	return _mm_subs_epu8(before_1, bytes(0xBF));
}

// Every rule, for cur with the bytes 1, 2 and 3 places before it: a byte
// must be a continuation byte after any lead, two after one of three or
// four bytes, three after one of four; the second byte keeps the ranges of
// the leads E0, ED, F0 and F4; F5 to FF lead nothing.
inline __m128i block_errors(__m128i cur, __m128i before_1, __m128i before_2, __m128i before_3)
{
	const __m128i must = _mm_or_si128(after_any_lead(before_1), _mm_or_si128(_mm_subs_epu8(before_2, bytes(0xDF)),
										 _mm_subs_epu8(before_3, bytes(0xEF))));
	__m128i errors = _mm_or_si128(continuation_errors(cur, must), overlong_leads(cur));
	errors = _mm_or_si128(errors, _mm_subs_epu8(cur, bytes(0xF4)));
	// A0 or more after E0 and 90 or more after F0 (else the form is
	// overlong), 9F or less after ED (else a surrogate), 8F or less after
	// F4 (else past U+10FFFF).
	const auto after = [before_1](unsigned lead, __m128i wrong) {
		return _mm_and_si128(_mm_cmpeq_epi8(before_1, bytes(lead)), wrong);
	};
	errors = _mm_or_si128(errors, _mm_or_si128(after(0xE0, _mm_cmplt_epi8(cur, bytes(0xA0))),
						   after(0xF0, _mm_cmplt_epi8(cur, bytes(0x90)))));
	errors = _mm_or_si128(errors, _mm_or_si128(after(0xED, _mm_cmpgt_epi8(cur, bytes(0x9F))),
						   after(0xF4, _mm_cmpgt_epi8(cur, bytes(0x8F)))));
	return errors;
}

// The rules for cur when none of the three bytes before it is E0 or more:
// then the byte before (in before_1, the bytes one place before cur) alone
// tells whether a byte must be a continuation byte, and nothing else can be
// wrong as long as every lead is one of C2 to DF. The faults, by bit: a
// lead of C0 or C1 (overlong) or E0 and more (left to the whole check)
// among them.
inline unsigned two_byte_block_faults(__m128i cur, __m128i before_1)
{
	const __m128i wrong = continuation_errors(cur, after_any_lead(before_1));
	// As (cur + 40) ^ 20, the leads C0, C1 and E0 to FF are the bytes up
	// to 21, and no other byte is one.
	const __m128i other_leads = _mm_xor_si128(_mm_add_epi8(cur, bytes(0x40)), bytes(0x20));
	const __m128i fine = _mm_andnot_si128(wrong, _mm_subs_epu8(other_leads, bytes(0x21)));
	return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(fine, _mm_setzero_si128())));
}

// block_errors of cur, the last three bytes of prev before it.
inline __m128i block_errors_after(__m128i prev, __m128i cur)
{
	return block_errors(cur, _mm_or_si128(_mm_slli_si128(cur, 1), _mm_srli_si128(prev, 15)),
			    _mm_or_si128(_mm_slli_si128(cur, 2), _mm_srli_si128(prev, 14)),
			    _mm_or_si128(_mm_slli_si128(cur, 3), _mm_srli_si128(prev, 13)));
}

// The faults of a text that ends with the block last: a lead in its last
// three bytes whose sequence goes past them.
inline __m128i cut_at_end(__m128i last)
{
	alignas(16) static constexpr unsigned char LIMITS[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
								 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF};
	return _mm_subs_epu8(last, _mm_load_si128(reinterpret_cast<const __m128i *>(LIMITS)));
}

// 16 bytes of 0xFF, then 16 of zero: the 16 from 16 - n on keep n bytes.
alignas(16) inline constexpr unsigned char KEEP[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
						       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

constexpr char FILLER = 'x';

// The 16 bytes at p of which the first left (all if left is 16 or more)
// are a text's, the others made bytes that are ASCII and in no class.
inline __m128i load_text_block(const char *p, std::size_t left)
{
	const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i *>(KEEP + 16 - (left < 16 ? left : 16)));
	return _mm_or_si128(_mm_and_si128(keep, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
			    _mm_andnot_si128(keep, _mm_set1_epi8(FILLER)));
}

// The last left bytes of a text, 1 to 15, at p, as such a block: READ_PAST
// says the 16 bytes at p may be read, else they are copied.
template <bool READ_PAST> inline __m128i last_block(const char *p, std::size_t left)
{
	if constexpr (READ_PAST) {
		return load_text_block(p, left);
	} else {
		char padded[16];
		std::memset(padded, FILLER, sizeof padded);
		std::memcpy(padded, p, left);
		return _mm_loadu_si128(reinterpret_cast<const __m128i *>(padded));
	}
}

template <class OTHER, bool READ_PAST> inline bool well_formed_sse2(const char *text, std::size_t size)
{
	__m128i prev = _mm_setzero_si128();
	__m128i errors = _mm_setzero_si128();
	__m128i others = _mm_setzero_si128();
	const auto take = [&](__m128i cur) {
		errors = _mm_or_si128(errors, block_errors_after(prev, cur));
		others = _mm_or_si128(others, OTHER::in(cur));
		prev = cur;
	};
	std::size_t at = 0;
	for (; size - at >= 16; at += 16)
		take(_mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at)));
	if (at < size)
		take(last_block<READ_PAST>(text + at, size - at));
	errors = _mm_or_si128(errors, cut_at_end(prev));
	return _mm_movemask_epi8(_mm_cmpeq_epi8(errors, _mm_setzero_si128())) == 0xFFFF &&
	       _mm_movemask_epi8(others) == 0;
}
#endif

} // namespace utf8_blocks

// True if the size bytes at text are well-formed UTF-8 and hold no byte of
// OTHER (no_other_bytes, or a class of bytes the caller cannot take as they
// are). READ_PAST says that 15 bytes past the text may be read (the output
// buffer's padding, a text's read-ahead), which spares the copy of its last
// bytes.
template <class OTHER = no_other_bytes, bool READ_PAST = false>
inline bool utf8_well_formed(const char *text, std::size_t size)
{
#if defined(__SSE2__)
	return utf8_blocks::well_formed_sse2<OTHER, READ_PAST>(text, size);
#else
	return utf8_blocks::well_formed_portable<OTHER>(text, size);
#endif
}

#if defined(__SSE2__)
namespace utf8_blocks {

// Whether the rules of two-byte characters settle the 16 bytes at place at
// of places, and no place among them is of OTHER (a place that is ASCII is
// one). The three bytes before a block are ASCII, in the block before,
// whose bytes are all below E0, or settled before offset.
template <class OTHER>
inline bool settled_at(const char *text, std::size_t offset, std::uint64_t places, std::size_t at)
{
	const char *p = text + offset + at;
	const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
	const bool settled = two_byte_block_faults(cur, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p - 1))) == 0;
	if constexpr (OTHER::any) {
		const auto high = static_cast<unsigned>(_mm_movemask_epi8(cur));
		return settled && (static_cast<unsigned>(places >> at) & ~high & 0xFFFFU) == 0;
	}
	return settled;
}

// utf8_well_formed of a copy, for the text that its blocks at places do not
// settle: a call of its own.
template <class OTHER> __attribute__((noinline)) bool well_formed_copy(const char *text, std::size_t size)
{
	return utf8_well_formed<OTHER, true>(text, size);
}

// The places of utf8_characters_at after its first block, a call of its
// own: a sequence that starts in the last three bytes of a block is looked
// at again from its lead.
template <class OTHER>
__attribute__((noinline)) bool characters_after(const char *text, std::size_t size, std::uint64_t left,
						std::size_t offset)
{
	for (;;) {
		const auto at = static_cast<std::size_t>(__builtin_ctzll(left));
		if (!settled_at<OTHER>(text, offset, left, at))
			return well_formed_copy<OTHER>(text, size);
		const std::uint64_t rest = left >> at >> 13;
		if (rest == 0)
			return true;
		left = rest << 13 << at;
	}
}

} // namespace utf8_blocks
#endif

// utf8_well_formed for a text whose bytes that are not ASCII, or are of
// OTHER, from offset on, are all at places (bit i for text[offset + i]; not
// 0), and whose bytes before offset are known to be well-formed, read
// where a copy has put it: the 15 bytes after it are read, of which the
// first must be ASCII (the line end written after the copy). The 16 bytes
// from each place that the blocks before have not settled are checked by
// the rules of two-byte characters, so a text with a word or two in a Latin
// script takes a block or two; a text that they do not settle (in another
// script, not well-formed, or followed within the block by bytes that are
// not ASCII, which the usual line's next fields copied after it are not) is
// checked whole.
template <class OTHER = no_other_bytes>
inline __attribute__((always_inline)) bool utf8_characters_at(const char *text, std::size_t size, std::uint64_t places,
							      std::size_t offset = 0)
{
#if defined(__SSE2__)
	using namespace utf8_blocks;
	const auto at = static_cast<std::size_t>(__builtin_ctzll(places));
	// The usual text with a word in a Latin script: one two-byte character,
	// its lead and its continuation byte, looked at as they are.
	if (places >> at == 3) [[likely]] {
		const auto lead = static_cast<unsigned char>(text[offset + at]);
		const auto continuation = static_cast<unsigned char>(text[offset + at + 1]);
		if (lead >= 0xC2 && lead <= 0xDF && (continuation & 0xC0U) == 0x80U)
			return true;
	}
	if (!settled_at<OTHER>(text, offset, places, at)) [[unlikely]]
		return well_formed_copy<OTHER>(text, size);
	const std::uint64_t rest = places >> at >> 13;
	if (rest == 0) [[likely]]
		return true;
	return characters_after<OTHER>(text, size, rest << 13 << at, offset);
#else
	return utf8_blocks::well_formed_portable<OTHER>(text, size);
#endif
}

inline bool is_valid_utf8(const char *text, std::size_t size)
{
	return utf8_well_formed(text, size);
}
