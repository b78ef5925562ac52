// The fast separator search against the plain one, at every alignment and
// length, with the separator at every position of the block and its tail.

#include <gtest/gtest.h>

#include <string>

#include "find_separator.h"

namespace {

TEST(find_separator, agrees_with_the_plain_search)
{
	for (char separator : {'\t', '\n', '\0'}) {
		for (std::size_t offset = 0; offset < 16; ++offset) {
			for (std::size_t length = 0; length < 80; ++length) {
				for (std::size_t at = 0; at <= length; ++at) {
					// Separators outside [begin, end) must not be seen.
					std::string text(offset + length + 16, separator);
					for (std::size_t i = 0; i < length; ++i)
						text[offset + i] = static_cast<char>(i == at ? separator : 'a' + i % 26);
					if (at == length)
						text[offset + length] = separator;
					const char *begin = text.data() + offset;
					const char *end = begin + length;
					ASSERT_EQ(find_separator(begin, end), find_separator_plain(begin, end))
						<< "offset " << offset << ", length " << length << ", at " << at;
				}
			}
		}
	}
}

} // namespace
