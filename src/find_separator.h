// Finding the bytes that end a field: tab and line feed, and the bytes the
// line reader looks at besides (line_reader.h). The input is examined 64
// bytes at a time into a bit mask with one bit per candidate, so that each
// next candidate costs one count of trailing zeros however short the fields
// are. The candidates are every byte up to the carriage return, which one
// saturating addition finds: the separators, the zero byte and the
// carriage return, which the reader's rules look at, and the other control
// bytes, which it passes over.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr std::size_t SEPARATOR_WINDOW = 64;

// The bytes the mask's bits stand for.
constexpr unsigned char LAST_CANDIDATE = '\r';

constexpr bool is_candidate(char c)
{
	return static_cast<unsigned char>(c) <= LAST_CANDIDATE;
}

// The separators among the candidates, as bits of their values.
constexpr unsigned SEPARATOR_BITS = 1U << '\t' | 1U << '\n';

// The plain version, the reference for the fast one: the candidates of the
// 64 bytes at p.
inline std::uint64_t candidates_plain(const char *p)
{
	std::uint64_t candidates = 0;
	for (std::size_t i = 0; i < SEPARATOR_WINDOW; ++i)
		candidates |= static_cast<std::uint64_t>(is_candidate(p[i])) << i;
	return candidates;
}

#if defined(__SSE2__)
// The bytes of v that are not candidates, by the top bit of each byte of
// the result (the bit that _mm_movemask_epi8 takes): adding 0x7F -
// LAST_CANDIDATE, saturating at 0xFF, takes the candidates to at most 0x7F
// and every other byte to 0x80 or more (SSE2 has no unsigned comparison);
// the mask of a window is inverted once instead.
inline __m128i others_in(__m128i v)
{
	return _mm_adds_epu8(v, _mm_set1_epi8(static_cast<char>(0x7F - LAST_CANDIDATE)));
}
#endif

// The candidates of the 64 bytes at p.
inline std::uint64_t candidates_64(const char *p)
{
#if defined(__SSE2__)
	std::uint64_t others = 0;
	for (std::size_t i = 0; i < 4; ++i) {
		const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
		others |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(others_in(v))))
			  << (16 * i);
	}
	return ~others;
#else
	return candidates_plain(p);
#endif
}

// The reader's cursor, on full windows of 64 bytes, which may reach past
// the end of the bytes it is given into their padding: a stop byte at their
// end is a candidate, so the cursor comes to it before any byte past it.
struct line_cursor {
	const char *window; // the 64 bytes the bits describe
	std::uint64_t bits; // candidates of the window not yet returned
};

inline line_cursor start_line_cursor(const char *begin)
{
	return {begin, candidates_64(begin)};
}

// The next candidate.
inline const char *take_candidate(line_cursor *c)
{
	while (c->bits == 0)
		[[unlikely]]
		{
			c->window += SEPARATOR_WINDOW;
			c->bits = candidates_64(c->window);
		}
	const auto at = static_cast<unsigned>(__builtin_ctzll(c->bits));
	c->bits &= c->bits - 1;
	return c->window + at;
}
