// The separator masks against the plain ones, at every alignment, for full
// windows and for the short windows at the end of a piece of input.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "find_separator.h"

namespace {

TEST(separator_mask, agrees_with_the_plain_mask)
{
	std::mt19937 random(7);
	// Separators, and bytes that are unusual in one profile or the other.
	const char separators[] = {'\t', '\n', '\0', '\r', ',', ';', '\\', '\x7f', '\x80', '\xff', '\x01'};
	for (std::size_t offset = 0; offset < 16; ++offset) {
		for (std::size_t length = 1; length <= 2 * SEPARATOR_WINDOW; ++length) {
			for (unsigned density : {0u, 2u, 10u, 60u}) {
				// Separators just past end must not be seen.
				std::string text(offset + length + SEPARATOR_WINDOW, '\n');
				for (std::size_t i = 0; i < length; ++i)
					text[offset + i] = density != 0 && random() % density == 0
								   ? separators[random() % sizeof separators]
								   : static_cast<char>('a' + i % 26);
				const char *begin = text.data() + offset;
				const window_masks fast = window_masks_at(begin, begin + length);
				const window_masks plain = window_masks_plain(begin, begin + length);
				ASSERT_EQ(fast.separators, plain.separators)
					<< "offset " << offset << ", length " << length << ", density " << density;
				ASSERT_EQ(fast.unusual, plain.unusual)
					<< "offset " << offset << ", length " << length << ", density " << density;
			}
		}
	}
}

// One separator at every position of a full window and of every short one.
TEST(separator_mask, finds_one_separator_anywhere)
{
	for (char separator : {'\t', '\n', '\0'}) {
		for (std::size_t length = 1; length <= SEPARATOR_WINDOW; ++length) {
			for (std::size_t at = 0; at < length; ++at) {
				std::string text(length, 'a');
				text[at] = separator;
				ASSERT_EQ(window_masks_at(text.data(), text.data() + length).separators,
					  std::uint64_t{1} << at)
					<< "length " << length << ", at " << at;
			}
		}
	}
}

} // namespace
