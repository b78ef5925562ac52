// The text rules about single bytes: the bytes that rfc5545 text cannot
// simply hold, which the scanner's search for separators
// (find_separator.h) and the writers' copies (text_copy.h) mark with these
// same tests, and what becomes of a carriage return in a text.
#pragma once

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The bytes that rfc5545 text cannot simply hold: control characters,
// 0x7F and above (UTF-8 to be checked), and , ; and backslash.
inline bool is_unusual_in_rfc5545_text(unsigned char b)
{
	return b < 0x20 || b >= 0x7F || b == ',' || b == ';' || b == '\\';
}

#if defined(__SSE2__)
// The bytes of v that is_unusual_in_rfc5545_text marks, by the top bit of
// each byte of the result (the bit that _mm_movemask_epi8 takes).
inline __m128i unusual_in_rfc5545_text(__m128i v)
{
	// Adding 1 takes the control bytes to 1 to 32, 0x7F to -128 and the
	// bytes above it to -127 to 0, as signed bytes; taking 33 from those,
	// saturating at -128, leaves them negative and the printable ASCII
	// bytes, now 33 to 127, not: no range comparison is needed.
	const __m128i odd = _mm_subs_epi8(_mm_add_epi8(v, _mm_set1_epi8(1)), _mm_set1_epi8(33));
	const __m128i escaped = _mm_or_si128(
		_mm_cmpeq_epi8(v, _mm_set1_epi8(',')),
		_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(';')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
	return _mm_or_si128(odd, escaped);
}
#endif

// The ASCII bytes that rfc5545 text cannot hold as they are (control
// characters, 0x7F, , ; and backslash), as a class of bytes that
// utf8_well_formed counts as faults (utf8.h): a text without them whose
// other unusual bytes are all parts of UTF-8 characters is only folded.
struct rfc5545_ascii_unusual {
	static constexpr bool any = true;
#if defined(__SSE2__)
	static __m128i in(__m128i v)
	{
		return _mm_andnot_si128(v, unusual_in_rfc5545_text(v));
	}
#endif
	static bool is(unsigned char b)
	{
		return b < 0x80 && is_unusual_in_rfc5545_text(b);
	}
};

// A carriage return followed by more of its text is written as a space:
// readers take a lone one for a line end, so it could start a property of
// the text's choosing. One that ends the text is no text (the carriage
// return of a CR LF line end): the plain profile keeps it, the line then
// ending in CR LF, and the rfc5545 profile drops it.
inline bool carriage_return_is_text(const char *at, const char *end)
{
	return at + 1 != end;
}

// The first carriage return in [p, end) that is text, or nullptr.
inline const char *next_carriage_return_in_text(const char *p, const char *end)
{
	const void *found = std::memchr(p, '\r', static_cast<std::size_t>(end - p));
	if (found == nullptr || !carriage_return_is_text(static_cast<const char *>(found), end))
		return nullptr;
	return static_cast<const char *>(found);
}
