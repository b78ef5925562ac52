// Windows-1252, as the rfc5545 profile reads a byte that is no part of a
// UTF-8 character: the character of each byte of 0x80 and more, in UTF-8.
// From 0xA0 on they are Latin-1's, the byte's own code point; 0x80 to 0x9F
// hold Windows-1252's signs and letters (the euro sign, curly quotes,
// dashes), but for the five bytes it leaves undefined, which stay U+FFFD.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The characters of the bytes 0x80 to 0x9F.
inline constexpr std::array<char32_t, 32> windows_1252_80_to_9f = {
	U'\u20AC', U'\uFFFD', U'\u201A', U'\u0192', U'\u201E', U'\u2026', U'\u2020', U'\u2021',
	U'\u02C6', U'\u2030', U'\u0160', U'\u2039', U'\u0152', U'\uFFFD', U'\u017D', U'\uFFFD',
	U'\uFFFD', U'\u2018', U'\u2019', U'\u201C', U'\u201D', U'\u2022', U'\u2013', U'\u2014',
	U'\u02DC', U'\u2122', U'\u0161', U'\u203A', U'\u0153', U'\uFFFD', U'\u017E', U'\u0178',
};

// A character of the table in UTF-8: two or three bytes.
struct windows_1252_character {
	char bytes[3];
	std::uint8_t size;
};

// The UTF-8 of a code point below U+10000.
constexpr windows_1252_character utf8_of(char32_t code_point)
{
	if (code_point < 0x800)
		return {{static_cast<char>(0xC0 | (code_point >> 6)), static_cast<char>(0x80 | (code_point & 0x3F)), 0},
			2};
	return {{static_cast<char>(0xE0 | (code_point >> 12)), static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
		 static_cast<char>(0x80 | (code_point & 0x3F))},
		3};
}

constexpr std::array<windows_1252_character, 128> make_windows_1252_table()
{
	std::array<windows_1252_character, 128> table{};
	for (std::size_t i = 0; i < table.size(); ++i) {
		const char32_t code_point =
			i < windows_1252_80_to_9f.size() ? windows_1252_80_to_9f[i] : static_cast<char32_t>(0x80 + i);
		table[i] = utf8_of(code_point);
	}
	return table;
}

// The UTF-8 of each byte from 0x80 to 0xFF, at the byte less 0x80.
inline constexpr std::array<windows_1252_character, 128> windows_1252_table = make_windows_1252_table();

constexpr std::size_t windows_1252_size_limit()
{
	std::size_t limit = 0;
	for (const windows_1252_character &c : windows_1252_table)
		limit = c.size > limit ? c.size : limit;
	return limit;
}

// A byte takes at most the three bytes that the room of an event counts for
// a replaced one.
static_assert(windows_1252_size_limit() <= 3);
static_assert(windows_1252_table[0].bytes[0] == '\xE2' && windows_1252_table[0].bytes[1] == '\x82' &&
	      windows_1252_table[0].bytes[2] == '\xAC');

// The character of a byte of 0x80 or more.
inline const windows_1252_character &windows_1252_of(unsigned char byte)
{
	return windows_1252_table[byte - 0x80];
}
