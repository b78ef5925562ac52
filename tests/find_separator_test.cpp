// The reader's candidates against the plain search, at every alignment, and
// its cursor over them.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "find_separator.h"
#include "text_bytes.h"

namespace {

TEST(separator_mask, agrees_with_the_plain_mask)
{
	std::mt19937 random(7);
	// Candidates, and the bytes just above them.
	const char bytes[] = {'\t', '\n', '\0', '\r', '\x01', '\x0b', '\x0c', '\x0e', ' ', '\x7f', '\x80', '\xff'};
	for (std::size_t offset = 0; offset < 16; ++offset) {
		for (unsigned density : {0U, 2U, 10U, 60U}) {
			std::string text(offset + SEPARATOR_WINDOW, 'a');
			for (std::size_t i = 0; i < SEPARATOR_WINDOW; ++i) {
				if (density != 0 && random() % density == 0)
					text[offset + i] = bytes[random() % sizeof bytes];
			}
			const char *window = text.data() + offset;
			ASSERT_EQ(candidates_64<'\t'>(window), candidates_plain<'\t'>(window))
				<< "offset " << offset << ", density " << density;
		}
	}
}

// Every byte value at every place of a window.
TEST(separator_mask, tells_every_byte_value_apart)
{
	for (unsigned b = 0; b < 256; ++b) {
		for (std::size_t at = 0; at < SEPARATOR_WINDOW; ++at) {
			std::string window(SEPARATOR_WINDOW, 'a');
			window[at] = static_cast<char>(b);
			ASSERT_EQ(candidates_64<'\t'>(window.data()), b <= LAST_CANDIDATE ? std::uint64_t{1} << at : 0U)
				<< "byte " << b << " at " << at;
		}
	}
}

// The cursor takes every candidate in order, across windows, and none past
// a stop byte's window.
TEST(separator_mask, cursor_takes_every_candidate_in_order)
{
	std::mt19937 random(11);
	for (int round = 0; round < 200; ++round) {
		std::string text(5 * SEPARATOR_WINDOW, 'x');
		std::vector<std::size_t> places;
		for (std::size_t i = 0; i + SEPARATOR_WINDOW < text.size(); ++i) {
			if (random() % 9 == 0) {
				text[i] = "\t\n\r\0\x01"[random() % 5];
				places.push_back(i);
			}
		}
		const std::size_t stop = text.size() - SEPARATOR_WINDOW;
		text[stop] = '\r';
		places.push_back(stop);
		line_cursor cursor = start_line_cursor<'\t'>(text.data());
		for (const std::size_t place : places)
			ASSERT_EQ(take_candidate<'\t'>(&cursor), text.data() + place) << "round " << round;
	}
}

#if defined(__SSE2__)
// The rfc5545 profile's writer finds its unusual bytes with a vector test:
// every byte value, at every place of a block, as the plain test has it.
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
