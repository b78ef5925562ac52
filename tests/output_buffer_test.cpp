// The output buffer hands the sink whole blocks, however the bytes arrive:
// a file is written fastest in whole pages.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "output_buffer.h"

namespace {

struct recorded_writes {
	std::string bytes;
	std::vector<std::size_t> sizes;
};

bool record(void *context, const char *data, std::size_t size)
{
	auto *writes = static_cast<recorded_writes *>(context);
	writes->bytes.append(data, size);
	writes->sizes.push_back(size);
	return true;
}

// Puts the texts as the writer puts its lines: short ones through room
// reserved for them, long ones through output_put, then flushes.
recorded_writes put_all(const std::vector<std::string> &texts)
{
	recorded_writes writes;
	const auto out = std::make_unique<output_buffer>();
	output_init(out.get(), {record, &writes});
	for (const std::string &text : texts) {
		if (text.size() <= 300) {
			char *to = output_reserve(out.get(), text.size());
			std::memcpy(to, text.data(), text.size());
			output_commit(out.get(), to + text.size());
		} else {
			output_put(out.get(), text);
		}
	}
	output_flush(out.get());
	return writes;
}

// A text of size bytes that shows where each byte went.
std::string text_of(std::size_t size, std::size_t seed)
{
	std::string text(size, ' ');
	for (std::size_t i = 0; i < size; ++i)
		text[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
	return text;
}

TEST(output_buffer, hands_the_sink_whole_blocks)
{
	const struct {
		const char *name;
		std::vector<std::size_t> sizes;
	} cases[] = {
		{"short lines of many sizes", {}},
		{"a text longer than the buffer among short lines", {100, 250, OUTPUT_BUFFER_SIZE * 3 + 17, 5, 299}},
		{"texts that fill the buffer exactly", {OUTPUT_BUFFER_SIZE, OUTPUT_BUFFER_SIZE, 1}},
		{"a text of a block after one byte", {1, OUTPUT_BLOCK_SIZE, 2}},
	};
	for (const auto &c : cases) {
		std::vector<std::string> texts;
		std::string expected;
		std::vector<std::size_t> sizes = c.sizes;
		if (sizes.empty()) {
			for (std::size_t i = 0; i < 5000; ++i)
				sizes.push_back(1 + i * 37 % 300);
		}
		for (std::size_t i = 0; i < sizes.size(); ++i) {
			texts.push_back(text_of(sizes[i], i));
			expected += texts.back();
		}
		const recorded_writes writes = put_all(texts);
		EXPECT_EQ(writes.bytes, expected) << c.name;
		ASSERT_FALSE(writes.sizes.empty()) << c.name;
		for (std::size_t i = 0; i + 1 < writes.sizes.size(); ++i)
			EXPECT_EQ(writes.sizes[i], OUTPUT_BLOCK_SIZE) << c.name << ", write " << i;
		EXPECT_LE(writes.sizes.back(), OUTPUT_BUFFER_SIZE) << c.name;
	}
}

} // namespace
