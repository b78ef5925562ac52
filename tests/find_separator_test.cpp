// The separator masks against the plain ones, at every alignment, for full
// windows and for the short windows at the end of a piece of input.

#include <gtest/gtest.h>

#include <cstring>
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
				// The whole line's scan takes the candidates of full windows.
				if (length >= SEPARATOR_WINDOW)
					ASSERT_EQ(candidates_64(begin), plain.separators)
						<< "offset " << offset << ", length " << length << ", density "
						<< density;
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

#if defined(__SSE2__)
// The rfc5545 profile's writer finds its unusual bytes with the same
// vector test as the window's mask, on texts with no candidates left out:
// every byte value, at every place of a block.
TEST(separator_mask, rfc5545_text_test_marks_every_unusual_byte)
{
	for (unsigned b = 0; b < 256; ++b) {
		for (unsigned at = 0; at < 16; ++at) {
			char block[16];
			std::memset(block, 'a', sizeof block);
			block[at] = static_cast<char>(b);
			const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
			const auto mask = static_cast<unsigned>(_mm_movemask_epi8(unusual_in_rfc5545_text(v)));
			ASSERT_EQ(mask, is_unusual_in_rfc5545_text(static_cast<unsigned char>(b)) ? 1U << at : 0U)
				<< "byte " << b << " at " << at;
		}
	}
}
#endif

} // namespace
