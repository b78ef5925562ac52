/*
 * Empties the buffer into its sink, a block at a time as it fills or entirely on a flush; the
 * first failed write is remembered, and later bytes are dropped without reaching the sink.
 */
#include "output_buffer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

void hand_to_sink(output_buffer *out, const char *data, std::size_t size)
{
	if (out->failed || size == 0)
		return;
	if (!out->sink.write(out->sink.context, data, size)) {
		out->failed = true;
		out->write_error = errno;
	}
}

} // namespace

void output_overrun(std::size_t size, std::size_t room)
{
	(void)std::fprintf(stderr, "output buffer overrun: %zu bytes written where there was room for %zu\n", size,
			   room);
	std::abort();
}

void output_init(output_buffer *out, byte_sink sink)
{
	out->length = 0;
	out->sink = sink;
	out->failed = false;
	out->write_error = 0;
}

bool output_flush(output_buffer *out)
{
	hand_to_sink(out, out->bytes, out->length);
	// Cleared even after a failure, so that callers still find room and can go on until they
	// check.
	out->length = 0;
	return !out->failed;
}

void output_make_room(output_buffer *out, std::size_t size)
{
	if (out->length >= OUTPUT_BLOCK_SIZE) {
		hand_to_sink(out, out->bytes, OUTPUT_BLOCK_SIZE);
		out->length -= OUTPUT_BLOCK_SIZE;
		std::memmove(out->bytes, out->bytes + OUTPUT_BLOCK_SIZE, out->length);
		if (size <= OUTPUT_BUFFER_SIZE - out->length)
			return;
	}
	// Also reached after a block went out: with 140 KiB held and 140 KiB asked for, the 12 KiB
	// left over must go too.
	output_flush(out);
}

void output_put_flushing(output_buffer *out, const char *data, std::size_t size)
{
	// Through the buffer, so that the sink still gets whole blocks.
	for (;;) {
		const std::size_t room = OUTPUT_BUFFER_SIZE - out->length;
		const std::size_t part = size < room ? size : room;
		std::memcpy(out->bytes + out->length, data, part);
		out->length += part;
		data += part;
		size -= part;
		if (size == 0)
			return;
		// The buffer is full here, 144 KiB: one block goes out, 16 KiB stay, and 128 KiB are free
		// for the next part.
		output_make_room(out, 1);
	}
}
