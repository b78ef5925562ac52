// Finding the bytes that end or cut a field: tab, line feed and the zero
// byte. The input is examined 64 bytes at a time into a bit mask with one
// bit per candidate, so that each next separator costs one count of
// trailing zeros however short the fields are. The candidates are every
// byte up to the carriage return, which one comparison with a minimum
// finds; the cursor passes over those that are not separators, the
// carriage return above all, and marks them unusual.
//
// The scan of a gathered line marks the unusual bytes too: those a
// field's text cannot simply be copied with. In the plain profile they are
// the carriage return and every byte of 0x80 or more (which must be checked
// as UTF-8); the rfc5545 profile adds the other control characters and the
// characters that TEXT escapes: , ; and backslash. A field without them, the
// usual case, is copied with no further look at its bytes. The whole line's
// scan finds its candidates alone and leaves the unusual bytes to the
// writer's copy (text_copy.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "line_templates.h"
#include "text_bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr std::size_t SEPARATOR_WINDOW = 64;

// The bytes the mask's bits stand for: each separator and the control
// bytes below the carriage return and it, which are found in fewer steps
// than the separators alone.
constexpr unsigned char LAST_CANDIDATE = '\r';

constexpr bool is_candidate(char c)
{
	return static_cast<unsigned char>(c) <= LAST_CANDIDATE;
}

// The separators among the candidates, as bits of their values.
constexpr unsigned SEPARATOR_BITS = 1U << '\0' | 1U << '\t' | 1U << '\n';

// The unusual bytes that the window's mask marks; the cursor adds the
// candidates that are not separators, the carriage return among them.
inline bool is_unusual(char c)
{
	const auto b = static_cast<unsigned char>(c);
	if constexpr (strict_profile)
		return !is_candidate(c) && is_unusual_in_rfc5545_text(b);
	else
		return b >= 0x80;
}

// Bit i of separators and of unusual stands for byte i of a window:
// separators has the candidates.
struct window_masks {
	std::uint64_t separators;
	std::uint64_t unusual;
};

// The plain version, the reference for the fast one, for the first 64
// bytes of [window, end).
inline window_masks window_masks_plain(const char *window, const char *end)
{
	window_masks masks{0, 0};
	for (std::size_t i = 0; i < SEPARATOR_WINDOW && window + i < end; ++i) {
		masks.separators |= static_cast<std::uint64_t>(is_candidate(window[i])) << i;
		masks.unusual |= static_cast<std::uint64_t>(is_unusual(window[i])) << i;
	}
	return masks;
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

// The masks of the 64 bytes at p.
inline window_masks window_masks_64(const char *p)
{
#if defined(__SSE2__)
	std::uint64_t others = 0;
	std::uint64_t unusual = 0;
	for (std::size_t i = 0; i < 4; ++i) {
		const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
		const __m128i other = others_in(v);
		unsigned block_unusual = 0;
		if constexpr (strict_profile)
			block_unusual = static_cast<unsigned>(
				_mm_movemask_epi8(_mm_and_si128(other, unusual_in_rfc5545_text(v))));
		else
			block_unusual = static_cast<unsigned>(_mm_movemask_epi8(v));
		others |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(other))) << (16 * i);
		unusual |= static_cast<std::uint64_t>(block_unusual) << (16 * i);
	}
	return {~others, unusual};
#else
	return window_masks_plain(p, p + SEPARATOR_WINDOW);
#endif
}

// The candidates alone of the 64 bytes at p, for the whole line's scan,
// which leaves the unusual bytes to the writer's copy (text_copy.h).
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
	return window_masks_64(p).separators;
#endif
}

// The masks of the window at [window, end), for at most 64 bytes. A window
// shorter than 64 bytes, at the end of a piece of input, is copied into a
// padded one first, so no byte past end is ever read.
inline window_masks window_masks_at(const char *window, const char *end)
{
	if (static_cast<std::size_t>(end - window) >= SEPARATOR_WINDOW)
		return window_masks_64(window);
	char padded[SEPARATOR_WINDOW];
	std::memset(padded, 'x', sizeof padded);
	std::memcpy(padded, window, static_cast<std::size_t>(end - window));
	return window_masks_64(padded);
}

// Walks through the candidates of one piece of input, in order, and, for
// a gathered line, says whether any unusual byte lies between a
// mark and a separator, once for each field.
struct separator_cursor {
	const char *window;    // the 64 bytes the bits describe
	std::uint64_t bits;    // candidates of the window not yet returned
	std::uint64_t unusual; // unusual bytes of the window after the mark
	bool unusual_earlier;  // an unusual byte after the mark, in a window before that
	const char *end;       // the end of the piece
};

inline separator_cursor start_cursor(const char *begin, const char *end)
{
	const window_masks masks = begin < end ? window_masks_at(begin, end) : window_masks{0, 0};
	return {begin, masks.separators, masks.unusual, false, end};
}

// The next candidate, or nullptr at the end of the piece.
inline const char *next_candidate(separator_cursor *c)
{
	while (c->bits == 0)
		[[unlikely]]
		{
			// Test before moving: a window pointer past the piece's end would
			// point outside the caller's buffer.
			if (c->end - c->window <= static_cast<std::ptrdiff_t>(SEPARATOR_WINDOW))
				return nullptr;
			c->unusual_earlier = c->unusual_earlier || c->unusual != 0;
			c->window += SEPARATOR_WINDOW;
			const window_masks masks = window_masks_at(c->window, c->end);
			c->bits = masks.separators;
			c->unusual = masks.unusual;
		}
	const char *candidate = c->window + __builtin_ctzll(c->bits);
	c->bits &= c->bits - 1;
	return candidate;
}

// The whole line's scan has a cursor of its own, on full windows of 64
// bytes, which may reach past the piece's end into its padding: the stop
// byte at the end is a candidate, so the cursor comes to it before any byte
// past it, and a line cut by the end is never taken for a whole one. Its
// windows have no unusual bytes marked: the writer finds those as it copies
// the texts. Once a line turns out to be of another kind, it is gathered,
// with a cursor started afresh.
struct line_cursor {
	const char *window; // the 64 bytes the bits describe
	std::uint64_t bits; // candidates of the window not yet returned
};

inline line_cursor start_line_cursor(const char *begin)
{
	return {begin, candidates_64(begin)};
}

// The next candidate of a whole line's cursor.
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

// From the candidate at on (one that next_candidate returned last), the
// first that is a separator, or nullptr at the end of the piece. A
// candidate that is not one is data, but marked unusual: the carriage
// return must be written as a space, and the other control bytes below it
// are dropped in the rfc5545 profile (a check that finds nothing in the
// plain one). Callers that expect a certain separator call this only when
// at is not it.
inline const char *settle_separator(separator_cursor *c, const char *at)
{
	while (at != nullptr && ((SEPARATOR_BITS >> static_cast<unsigned char>(*at)) & 1) == 0) {
		c->unusual |= std::uint64_t{1} << (at - c->window);
		at = next_candidate(c);
	}
	return at;
}

// The next separator, or nullptr at the end of the piece.
inline const char *next_separator(separator_cursor *c)
{
	return settle_separator(c, next_candidate(c));
}

// Whether the bytes from the mark up to the separator at, the one that
// next_separator returned last, hold an unusual one; the mark then moves
// past them.
inline bool unusual_until(separator_cursor *c, const char *at)
{
	bool unusual = c->unusual_earlier;
	c->unusual_earlier = false;
	// A separator is never unusual, so the bits below its own are those
	// of the bytes before it.
	const std::uint64_t below = (std::uint64_t{1} << (at - c->window)) - 1;
	unusual = unusual || (c->unusual & below) != 0;
	c->unusual &= ~below;
	return unusual;
}

// Whether the bytes from the mark to the end of the piece hold an unusual
// one.
inline bool unusual_until_end(separator_cursor *c)
{
	const bool unusual = c->unusual_earlier || c->unusual != 0;
	c->unusual_earlier = false;
	c->unusual = 0;
	return unusual;
}
