#include "output_buffer.h"

#include <cerrno>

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
	out->length = 0;
	return !out->failed;
}

void output_put_flushing(output_buffer *out, const char *data, std::size_t size)
{
	output_flush(out);
	if (size >= OUTPUT_BUFFER_SIZE) {
		// A text larger than the buffer goes to the sink as it is.
		hand_to_sink(out, data, size);
		return;
	}
	std::memcpy(out->bytes, data, size);
	out->length = size;
}
