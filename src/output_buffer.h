// The output buffer: the calendar's bytes are gathered here and handed to
// the byte sink in large blocks. It is flushed when full, never grown.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "byte_sink.h"

constexpr std::size_t OUTPUT_BUFFER_SIZE = std::size_t{128} * 1024;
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

// Room for size more bytes at the end of the buffer, which is flushed first
// if it has less. The caller writes at most size bytes there and then calls
// output_commit with the end of what it wrote. size is at most
// OUTPUT_BUFFER_SIZE.
inline char *output_reserve(output_buffer *out, std::size_t size)
{
	if (size > OUTPUT_BUFFER_SIZE - out->length) [[unlikely]]
		output_flush(out);
	return out->bytes + out->length;
}
// Room for size more bytes without a flush, or nullptr if the buffer has
// less.
inline char *output_room(output_buffer *out, std::size_t size)
{
	return size <= OUTPUT_BUFFER_SIZE - out->length ? out->bytes + out->length : nullptr;
}
inline void output_commit(output_buffer *out, const char *end)
{
	out->length = static_cast<std::size_t>(end - out->bytes);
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
