// Finding the bytes that end or cut a field: tab, line feed and the zero
// byte, many bytes at a time.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The plain version, the reference for the fast one.
inline const char *find_separator_plain(const char *begin, const char *end)
{
	for (; begin < end; ++begin) {
		if (*begin == '\t' || *begin == '\n' || *begin == '\0')
			return begin;
	}
	return end;
}

// The first tab, line feed or zero byte in [begin, end), or end.
inline const char *find_separator(const char *begin, const char *end)
{
#if defined(__SSE2__)
	const __m128i tab = _mm_set1_epi8('\t');
	const __m128i line_feed = _mm_set1_epi8('\n');
	const __m128i zero = _mm_setzero_si128();
	while (end - begin >= 16) {
		const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(begin));
		const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, line_feed)),
						  _mm_cmpeq_epi8(v, zero));
		const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
		if (mask != 0)
			return begin + __builtin_ctz(mask);
		begin += 16;
	}
#endif
	return find_separator_plain(begin, end);
}
