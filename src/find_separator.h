// Finding the bytes that end a field: the list's separator and line feed,
// and the bytes the line reader looks at besides (line_reader.h). The input
// is examined 64 bytes at a time into a bit mask with one bit per candidate,
// so that each next candidate costs one count of trailing zeros however
// short the fields are. The candidates are every byte up to the carriage
// return, which one saturating addition finds (the tab, the line feed, the
// zero byte and the carriage return, which the reader's rules look at, and
// the other control bytes, which it passes over), and the separator of a
// list that is not tab-separated (a comma or a semicolon), which one
// comparison more finds.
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

// The separators of the lists the reader reads: a tab, which is a candidate
// of its own, a comma or a semicolon.
constexpr bool is_list_separator(char c)
{
	return c == '\t' || c == ',' || c == ';';
}

// The plain version, the reference for the fast one: the candidates of the
// 64 bytes at p in a list separated by SEPARATOR.
template <char SEPARATOR> inline std::uint64_t candidates_plain(const char *p)
{
	std::uint64_t candidates = 0;
	for (std::size_t i = 0; i < SEPARATOR_WINDOW; ++i)
		candidates |= static_cast<std::uint64_t>(is_candidate(p[i]) || p[i] == SEPARATOR) << i;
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

// The candidates of the 64 bytes at p in a list separated by SEPARATOR.
template <char SEPARATOR> inline std::uint64_t candidates_64(const char *p)
{
	static_assert(is_list_separator(SEPARATOR));
#if defined(__SSE2__)
	std::uint64_t others = 0;
	std::uint64_t separators = 0;
	for (std::size_t i = 0; i < 4; ++i) {
		const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
		others |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(others_in(v))))
			  << (16 * i);
		if constexpr (!is_candidate(SEPARATOR)) {
			const __m128i separator = _mm_cmpeq_epi8(v, _mm_set1_epi8(SEPARATOR));
			separators |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(separator)))
				      << (16 * i);
		}
	}
	return ~others | separators;
#else
	return candidates_plain<SEPARATOR>(p);
#endif
}

// The reader's cursor, on full windows of 64 bytes, which may reach past
// the end of the bytes it is given into their padding: a stop byte at their
// end is a candidate, so the cursor comes to it before any byte past it.
struct line_cursor {
	const char *window; // the 64 bytes the bits describe
	std::uint64_t bits; // candidates of the window not yet returned
};

template <char SEPARATOR> inline line_cursor start_line_cursor(const char *begin)
{
	return {begin, candidates_64<SEPARATOR>(begin)};
}

// The next candidate.
template <char SEPARATOR> inline __attribute__((always_inline)) const char *take_candidate(line_cursor *c)
{
	while (c->bits == 0)
		[[unlikely]]
		{
			c->window += SEPARATOR_WINDOW;
			c->bits = candidates_64<SEPARATOR>(c->window);
		}
	const auto at = static_cast<unsigned>(__builtin_ctzll(c->bits));
	c->bits &= c->bits - 1;
	return c->window + at;
}
