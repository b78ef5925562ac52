// The calendar writer: the fixed header and footer, the framing of each event
// and its text properties. Text is copied byte for byte: no escaping, no
// folding, no change of encoding, and every line ends in a single line feed.

#include <cerrno>
#include <cstring>

#include "calendar_output.h"
#include "publisher.h"

namespace {

void hand_to_sink(calendar_output *out, const char *data, std::size_t size)
{
	if (out->failed || size == 0)
		return;
	if (!out->sink.write(out->sink.context, data, size)) {
		out->failed = true;
		out->write_error = errno;
	}
}

// One text property: name, the text and a line feed.
inline __attribute__((always_inline)) void put_property(calendar_output *out, std::string_view name,
							std::string_view text)
{
	// Short lines, the common case, go in with one check for room.
	const std::size_t size = name.size() + text.size() + 1;
	if (size <= OUTPUT_BUFFER_SIZE - out->length) {
		char *to = out->buffer + out->length;
		std::memcpy(to, name.data(), name.size());
		std::memcpy(to + name.size(), text.data(), text.size());
		to[size - 1] = '\n';
		out->length += size;
		return;
	}
	put_text(out, name);
	put_text(out, text);
	put_bytes(out, "\n", 1);
}

} // namespace

void calendar_output_init(calendar_output *out, byte_sink sink)
{
	out->length = 0;
	out->sink = sink;
	out->failed = false;
	out->write_error = 0;
	out->event_time = std::tm{};
	out->event_time.tm_year = 70;
	out->event_time.tm_mday = 1;
	std::memcpy(out->start_date, "19700101", 8);
}

bool flush_output(calendar_output *out)
{
	hand_to_sink(out, out->buffer, out->length);
	out->length = 0;
	return !out->failed;
}

void put_bytes_flushing(calendar_output *out, const char *data, std::size_t size)
{
	flush_output(out);
	if (size >= OUTPUT_BUFFER_SIZE) {
		// A text larger than the buffer goes to the sink as it is.
		hand_to_sink(out, data, size);
		return;
	}
	std::memcpy(out->buffer, data, size);
	out->length = size;
}

void write_calendar_header(calendar_output *out)
{
	put_text(out, "BEGIN:VCALENDAR\n"
		      "VERSION:2.0\n"
		      "PRODID:-//");
	put_text(out, publisher_domain);
	put_text(out, "//Quintaro 1.0//EN\n"
		      "CALSCALE:GREGORIAN\n"
		      "METHOD:PUBLISH\n"
		      "ORGANIZER:Vellamor\n"
		      "\n");
}

void write_event_begin(calendar_output *out)
{
	put_text(out, "BEGIN:VEVENT\n");
}

void write_summary(calendar_output *out, std::string_view text)
{
	put_property(out, "SUMMARY:", text);
}

void write_description(calendar_output *out, std::string_view text)
{
	put_property(out, "DESCRIPTION:", text);
}

void write_event_end(calendar_output *out)
{
	put_text(out, "END:VEVENT\n\n");
}

void write_calendar_footer(calendar_output *out)
{
	put_text(out, "END:VCALENDAR\n");
}
