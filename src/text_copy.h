// Copying texts into the output buffer in blocks of 16 bytes, and finding
// their unusual bytes in the same blocks as they are moved, so that the
// usual text needs no look of its own. A text handed to the writer may be
// read TEXT_READ_AHEAD bytes past its end (the scanner's padding and
// carry buffer see to that), and the output buffer's OUTPUT_PADDING takes
// what the blocks write past a text's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "line_templates.h"
#include "output_buffer.h"
#include "text_bytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bytes past a text's end that may be read.
constexpr std::size_t TEXT_READ_AHEAD = 32;

// The unusual bytes a text may hold (text_bytes.h, find_separator.h): bit i for its byte
// i, or UNUSUAL_ANYWHERE if they may be anywhere in it. A bit may be set for
// a byte that is not unusual, but no unusual byte may go without one; 0
// promises there are none.
constexpr std::uint64_t UNUSUAL_ANYWHERE = ~std::uint64_t{0};

#if defined(__SSE2__)
// Copies the 16 bytes at from to to and returns where the profile's unusual
// bytes among them are, bit i for byte i: in the plain profile the bytes of
// 0x80 and more, in the rfc5545 profile every byte that
// is_unusual_in_rfc5545_text marks.
inline std::uint64_t copy_block_finding_unusual(char *to, const char *from)
{
	const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
	_mm_storeu_si128(reinterpret_cast<__m128i *>(to), v);
	if constexpr (strict_profile)
		return static_cast<unsigned>(_mm_movemask_epi8(unusual_in_rfc5545_text(v)));
	else
		return static_cast<unsigned>(_mm_movemask_epi8(v));
}
#else
inline std::uint64_t copy_block_finding_unusual(char *to, const char *from)
{
	std::uint64_t mask = 0;
	for (std::size_t i = 0; i < 16; ++i) {
		const auto b = static_cast<unsigned char>(from[i]);
		to[i] = from[i];
		if (strict_profile ? is_unusual_in_rfc5545_text(b) : b >= 0x80)
			mask |= std::uint64_t{1} << i;
	}
	return mask;
}
#endif

// A fixed text padded with zero bytes to whole blocks of 16, to be stored
// with whole-block moves where the bytes after it are written next anyway.
template <std::size_t N> constexpr auto in_blocks(const fixed_text<N> &text)
{
	fixed_text<(N + 15) / 16 * 16> blocks{};
	for (std::size_t i = 0; i < N; ++i)
		blocks.bytes[i] = text.bytes[i];
	return blocks;
}

// Stores TEXT at to in whole blocks, its zero bytes after it: at least 16
// bytes, up to 15 past it (OUTPUT_PADDING covers them at the buffer's end).
template <const auto &TEXT> inline void put_whole_blocks(char *to)
{
	static constexpr auto blocks = in_blocks(TEXT);
	std::memcpy(to, blocks.bytes, blocks.size);
}

// Stores TEXT at to as put_whole_blocks does; a single byte as itself.
template <const auto &TEXT> inline void put_in_blocks(char *to)
{
	if constexpr (TEXT.size == 1)
		to[0] = TEXT.bytes[0];
	else
		put_whole_blocks<TEXT>(to);
}

// Copies a text (TEXT_READ_AHEAD) into the output
// buffer in blocks of 16 bytes, reading and writing up to 31 bytes past its
// end, which OUTPUT_PADDING covers in the buffer. Returns where its unusual
// bytes are, as they are told (UNUSUAL_ANYWHERE): in the plain profile its
// bytes of 0x80 and more, in the rfc5545 profile every byte that
// is_unusual_in_rfc5545_text marks. A text of at most 64 bytes has bits for
// the bytes after it too, up to the 64th, which the caller clears. The bytes
// are found in the blocks as they are moved, so a text needs no look of its
// own. Always inlined where it is asked for so (copy_text_in_blocks below
// leaves it to the compiler): the plain profile's usual texts, whose copy
// is most of its writer's work.
inline __attribute__((always_inline)) std::uint64_t copy_text_in_blocks_inlined(char *to, const char *text,
										std::size_t size)
{
	static_assert(TEXT_READ_AHEAD >= 31 && OUTPUT_PADDING >= 31 + 16);
#if defined(__SSE2__)
	const auto block = [to, text](std::size_t at) { return copy_block_finding_unusual(to + at, text + at); };
	std::uint64_t high = block(0) | block(16) << 16;
	if (size <= 32)
		return high;
	high |= block(32) << 32 | block(48) << 48;
	if (size <= 64)
		return high;
	// The bytes past the first 64, to be told apart only as there or not.
	std::uint64_t far = block(64) | block(80) << 16;
	if (size > 96) {
		far |= block(96) << 32 | block(112) << 48;
		std::uint64_t farther = 0;
		for (std::size_t at = 128; at < size; at += 16) {
			std::uint64_t bits = block(at);
			if (size - at < 16)
				bits &= (std::uint64_t{1} << (size - at)) - 1;
			farther |= bits;
		}
		if (farther != 0)
			return UNUSUAL_ANYWHERE;
	}
	if (size < 128)
		far &= ~std::uint64_t{0} >> (128 - size);
	return far != 0 ? UNUSUAL_ANYWHERE : high;
#else
	std::memcpy(to, text, size <= 32 ? 32 : size <= 64 ? 64 : size);
	std::uint64_t high = 0;
	for (std::size_t i = 0; i < size; ++i) {
		const auto b = static_cast<unsigned char>(text[i]);
		if (strict_profile ? is_unusual_in_rfc5545_text(b) : b >= 0x80) {
			if (i >= 64)
				return UNUSUAL_ANYWHERE;
			high |= std::uint64_t{1} << i;
		}
	}
	return high;
#endif
}

inline std::uint64_t copy_text_in_blocks(char *to, const char *text, std::size_t size)
{
	return copy_text_in_blocks_inlined(to, text, size);
}

// copy_text_in_blocks for a text of 64 to 128 bytes in the rfc5545 profile,
// with the bits of every unusual byte: those of the first 64 in low, those
// of the rest in high (bit i for byte 64 + i), none past its end.
inline void copy_long_text_in_blocks(char *to, const char *text, std::size_t size, std::uint64_t *low,
				     std::uint64_t *high)
{
#if defined(__SSE2__)
	const auto block = [to, text](std::size_t at) { return copy_block_finding_unusual(to + at, text + at); };
	*low = block(0) | block(16) << 16 | block(32) << 32 | block(48) << 48;
	std::uint64_t far = block(64) | block(80) << 16;
	if (size > 96)
		far |= block(96) << 32 | block(112) << 48;
	*high = size > 64 ? far & ~std::uint64_t{0} >> (128 - size) : 0;
#else
	std::memcpy(to, text, size);
	*low = 0;
	*high = 0;
	for (std::size_t i = 0; i < size; ++i) {
		const std::uint64_t bit = is_unusual_in_rfc5545_text(static_cast<unsigned char>(text[i])) ? 1 : 0;
		if (i < 64)
			*low |= bit << i;
		else
			*high |= bit << (i - 64);
	}
#endif
}

// Copies size bytes of a text to to in blocks of 16, reading and writing up
// to 15 bytes past them.
inline void copy_in_blocks(char *to, const char *text, std::size_t size)
{
	static_assert(TEXT_READ_AHEAD >= 15 && OUTPUT_PADDING >= 15);
#if defined(__SSE2__)
	for (std::size_t at = 0; at < size; at += 16)
		_mm_storeu_si128(reinterpret_cast<__m128i *>(to + at),
				 _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at)));
#else
	std::memcpy(to, text, size);
#endif
}
