// Finding the bytes that end or cut a field: tab, line feed and the zero
// byte. The input is examined 64 bytes at a time into a bit mask with one
// bit per separator, so that each next separator costs one count of
// trailing zeros however short the fields are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr std::size_t SEPARATOR_WINDOW = 64;

inline bool is_separator(char c)
{
	return c == '\t' || c == '\n' || c == '\0';
}

// The plain version, the reference for the fast one: bit i is set if byte i
// of [window, end) is a separator, for the first 64 bytes.
inline std::uint64_t separator_mask_plain(const char *window, const char *end)
{
	std::uint64_t mask = 0;
	for (std::size_t i = 0; i < SEPARATOR_WINDOW && window + i < end; ++i)
		mask |= static_cast<std::uint64_t>(is_separator(window[i])) << i;
	return mask;
}

// Bit i is set if byte i of the 64 at p is a separator.
inline std::uint64_t separator_mask_64(const char *p)
{
#if defined(__SSE2__)
	const __m128i tab = _mm_set1_epi8('\t');
	const __m128i line_feed = _mm_set1_epi8('\n');
	const __m128i zero = _mm_setzero_si128();
	std::uint64_t mask = 0;
	for (std::size_t i = 0; i < 4; ++i) {
		const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
		const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, line_feed)),
						  _mm_cmpeq_epi8(v, zero));
		mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * i);
	}
	return mask;
#else
	return separator_mask_plain(p, p + SEPARATOR_WINDOW);
#endif
}

// The separators of the window at [window, end), for at most 64 bytes. A
// window shorter than 64 bytes, at the end of a piece of input, is copied
// into a padded one first, so no byte past end is ever read.
inline std::uint64_t separator_mask(const char *window, const char *end)
{
	if (static_cast<std::size_t>(end - window) >= SEPARATOR_WINDOW)
		return separator_mask_64(window);
	char padded[SEPARATOR_WINDOW];
	std::memset(padded, 'x', sizeof padded);
	std::memcpy(padded, window, static_cast<std::size_t>(end - window));
	return separator_mask_64(padded);
}

// Walks through the separators of one piece of input, in order.
struct separator_cursor {
	const char *window; // the 64 bytes the bits describe
	std::uint64_t bits; // separators of the window not yet returned
	const char *end;    // the end of the piece
};

inline separator_cursor start_cursor(const char *begin, const char *end)
{
	return {begin, begin < end ? separator_mask(begin, end) : 0, end};
}

// The next separator, or nullptr at the end of the piece.
inline const char *next_separator(separator_cursor *c)
{
	while (c->bits == 0) {
		// Test before moving: a window pointer past the piece's end would
		// point outside the caller's buffer.
		if (c->end - c->window <= static_cast<std::ptrdiff_t>(SEPARATOR_WINDOW))
			return nullptr;
		c->window += SEPARATOR_WINDOW;
		c->bits = separator_mask(c->window, c->end);
	}
	const char *separator = c->window + __builtin_ctzll(c->bits);
	c->bits &= c->bits - 1;
	return separator;
}
