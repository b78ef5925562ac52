// UTF-16 lists for the tests, made from their code units.
#pragma once

#include <string>
#include <string_view>

// The input with a UTF-16 byte order mark, in either byte order.
inline std::string utf16(std::u16string_view units, bool little_endian)
{
	std::string bytes = little_endian ? "\xff\xfe" : "\xfe\xff";
	for (const char16_t unit : units) {
		const auto low = static_cast<char>(unit & 0xFF);
		const auto high = static_cast<char>(unit >> 8);
		bytes += little_endian ? std::string{low, high} : std::string{high, low};
	}
	return bytes;
}
