// The output buffer: the calendar's bytes are gathered here and handed to
// the byte sink in large blocks. It is emptied when full, never grown.
//
// The sink gets whole blocks of OUTPUT_BLOCK_SIZE bytes, a multiple of the
// page size, except where the output is flushed early (at the end, or while
// the input is slow): a file is written fastest in whole pages, where a
// write that ends inside a page makes the next one start there. So that
// the blocks come out whole, the buffer holds a little more than one, and
// what is written past the block when it fills is kept for the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "byte_sink.h"

constexpr std::size_t OUTPUT_BLOCK_SIZE = std::size_t{128} * 1024;
// The buffer's size: room for up to this much can be made at once.
constexpr std::size_t OUTPUT_BUFFER_SIZE = OUTPUT_BLOCK_SIZE + std::size_t{16} * 1024;
// Bytes after the buffer's end that may be read or written, though never
// handed to the sink: a text in the buffer can then be read in whole blocks
// of 16 bytes, and short lines stored with fixed-size moves, however close
// to the end they are.
constexpr std::size_t OUTPUT_PADDING = 64;

struct output_buffer {
	char bytes[OUTPUT_BUFFER_SIZE + OUTPUT_PADDING];
	std::size_t length;
	byte_sink sink;
	// Set when the sink refused bytes; write_error holds errno from then.
	// Nothing more is written once it is set.
	bool failed;
	int write_error;
};

void output_init(output_buffer *out, byte_sink sink);
// Hands the buffered bytes to the sink. Returns false if that failed now or
// earlier.
bool output_flush(output_buffer *out);
// Makes room for size bytes, at most OUTPUT_BUFFER_SIZE, in a buffer that
// has less: a whole block goes to the sink if there is one, else all.
void output_make_room(output_buffer *out, std::size_t size);
inline bool output_pending(const output_buffer *out)
{
	return out->length > 0;
}
inline bool output_failed(const output_buffer *out)
{
	return out->failed;
}
inline int output_write_error(const output_buffer *out)
{
	return out->write_error;
}

// Room for size bytes can be short only in a buffer whose block is full
// if size is at most this: the compiler then leaves out the second test for
// a size it knows, and a caller may leave it out for one that it knows to
// be small.
constexpr std::size_t OUTPUT_SMALL_SIZE = OUTPUT_BUFFER_SIZE - OUTPUT_BLOCK_SIZE;

// Room for size more bytes at the end of the buffer, made first if it has
// less (output_make_room). The caller writes at most size bytes there and then calls
// output_commit with the end of what it wrote. size is at most
// OUTPUT_BUFFER_SIZE.
inline char *output_reserve(output_buffer *out, std::size_t size)
{
	// A block that is full is written at once, so that little is left over
	// to be kept for the next.
	if (out->length >= OUTPUT_BLOCK_SIZE || (size > OUTPUT_SMALL_SIZE && size > OUTPUT_BUFFER_SIZE - out->length))
		[[unlikely]]
		output_make_room(out, size);
	return out->bytes + out->length;
}
// Room for size more bytes without a flush, or nullptr if the buffer has
// less.
inline char *output_room(output_buffer *out, std::size_t size)
{
	return size <= OUTPUT_BUFFER_SIZE - out->length ? out->bytes + out->length : nullptr;
}
// The room left after to, the end of bytes written into the buffer and
// not yet committed.
inline std::size_t output_room_at(const output_buffer *out, const char *to)
{
	return OUTPUT_BUFFER_SIZE - static_cast<std::size_t>(to - out->bytes);
}
// Stops the run: size bytes were written into the buffer where there was
// room for room.
[[noreturn]] void output_overrun(std::size_t size, std::size_t room);

// The end of what was written into the buffer: it becomes the buffer's
// length. A write may go past that into OUTPUT_PADDING, but no commit may:
// the tests' builds check it (QUINTARO_ROOM_CHECKS).
inline void output_commit(output_buffer *out, const char *end)
{
	out->length = static_cast<std::size_t>(end - out->bytes);
#if defined(QUINTARO_ROOM_CHECKS)
	if (out->length > OUTPUT_BUFFER_SIZE)
		output_overrun(out->length, OUTPUT_BUFFER_SIZE);
#endif
}

// output_put when the bytes do not fit the buffer's free room.
void output_put_flushing(output_buffer *out, const char *data, std::size_t size);

// Appends bytes of any number, flushing as the buffer fills.
inline void output_put(output_buffer *out, std::string_view text)
{
	if (text.size() <= OUTPUT_BUFFER_SIZE - out->length) [[likely]] {
		std::memcpy(out->bytes + out->length, text.data(), text.size());
		out->length += text.size();
		return;
	}
	output_put_flushing(out, text.data(), text.size());
}

// Copies size bytes, from sizeof(Word) to twice that, as two words that
// may overlap: the first bytes and the last.
template <typename Word> inline void copy_head_and_tail(char *to, const char *text, std::size_t size)
{
	Word head = 0;
	Word tail = 0;
	std::memcpy(&head, text, sizeof head);
	std::memcpy(&tail, text + size - sizeof tail, sizeof tail);
	std::memcpy(to, &head, sizeof head);
	std::memcpy(to + size - sizeof tail, &tail, sizeof tail);
}

// Copies size bytes from text, which may be followed by nothing readable,
// to to, which OUTPUT_PADDING covers for 16 bytes past the copy's end: the
// short texts of a calendar line go in a few fixed-size moves, from both
// ends of the text where they overlap, with no call.
inline void output_copy_text(char *to, const char *text, std::size_t size)
{
	if (size >= 16) {
		if (size > 256) {
			std::memcpy(to, text, size);
			return;
		}
		char block[16];
		for (std::size_t at = 0; at + 16 < size; at += 16) {
			std::memcpy(block, text + at, 16);
			std::memcpy(to + at, block, 16);
		}
		std::memcpy(block, text + size - 16, 16);
		std::memcpy(to + size - 16, block, 16);
	} else if (size >= 8) {
		copy_head_and_tail<std::uint64_t>(to, text, size);
	} else if (size >= 4) {
		copy_head_and_tail<std::uint32_t>(to, text, size);
	} else if (size > 0) {
		to[0] = text[0];
		to[size / 2] = text[size / 2];
		to[size - 1] = text[size - 1];
	}
}

// Appends a text of fixed size N of at most OUTPUT_BUFFER_SIZE.
template <std::size_t N> inline void output_put_fixed(output_buffer *out, const char (&bytes)[N])
{
	if (out->length >= OUTPUT_BLOCK_SIZE || (N > OUTPUT_SMALL_SIZE && N > OUTPUT_BUFFER_SIZE - out->length))
		[[unlikely]]
		output_make_room(out, N);
	std::memcpy(out->bytes + out->length, bytes, N);
	out->length += N;
}
