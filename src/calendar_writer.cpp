// The calendar writer: the fixed header and footer, the framing of each event
// and its text properties. Text is copied byte for byte: no escaping, no
// folding, no change of encoding, and every line ends in a single line feed.

#include <cerrno>
#include <cstring>

#include "calendar_output.h"
#include "event_times.h"
#include "build_settings.h"

namespace {

constexpr std::string_view event_begin = "BEGIN:VEVENT\n";
constexpr std::string_view event_end_lines = "END:VEVENT\n\n";
constexpr std::string_view summary_name = "SUMMARY:";
constexpr std::string_view description_name = "DESCRIPTION:";

void hand_to_sink(calendar_output *out, const char *data, std::size_t size)
{
	if (out->failed || size == 0)
		return;
	if (!out->sink.write(out->sink.context, data, size)) {
		out->failed = true;
		out->write_error = errno;
	}
}

// These two write at to, which has room for what they write, and return
// the end of it.
char *put_literal(char *to, std::string_view text)
{
	std::memcpy(to, text.data(), text.size());
	return to + text.size();
}

char *put_text_line(char *to, std::string_view name, std::string_view text)
{
	to = put_literal(to, name);
	to = put_literal(to, text);
	*to = '\n';
	return to + 1;
}

// One text property: name, the text and a line feed.
inline __attribute__((always_inline)) void put_property(calendar_output *out, std::string_view name,
							std::string_view text)
{
	// Short lines, the common case, go in with one check for room.
	const std::size_t size = name.size() + text.size() + 1;
	if (size <= OUTPUT_BUFFER_SIZE - out->length) {
		put_text_line(out->buffer + out->length, name, text);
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
	put_text(out, event_begin);
}

void write_summary(calendar_output *out, std::string_view text)
{
	put_property(out, summary_name, text);
}

void write_description(calendar_output *out, std::string_view text)
{
	put_property(out, description_name, text);
}

void write_event_end(calendar_output *out)
{
	put_text(out, event_end_lines);
}

event_checks write_event(calendar_output *out, std::string_view summary, std::string_view date, std::string_view time,
			 const std::string_view *description)
{
	event_checks checks{};
	// Each text line is its name, its text and a line feed.
	std::size_t size = event_begin.size() + summary_name.size() + summary.size() + 1 + START_DATE_SIZE +
			   START_TIME_AND_END_SIZE + event_end_lines.size();
	if (description != nullptr)
		size += description_name.size() + description->size() + 1;
	if (size > OUTPUT_BUFFER_SIZE - out->length) {
		// No room for all of it: line by line, flushing where needed.
		write_event_begin(out);
		write_summary(out, summary);
		checks.date = write_start_date(out, date);
		checks.time = write_start_time_and_end(out, time);
		if (description != nullptr)
			write_description(out, *description);
		write_event_end(out);
		return checks;
	}
	// All of it in the buffer through one pointer, with one check for room.
	char *to = out->buffer + out->length;
	to = put_literal(to, event_begin);
	to = put_text_line(to, summary_name, summary);
	to = put_start_date(out, date, to, &checks.date);
	to = put_start_time_and_end(out, time, to, &checks.time);
	if (description != nullptr)
		to = put_text_line(to, description_name, *description);
	to = put_literal(to, event_end_lines);
	out->length = static_cast<std::size_t>(to - out->buffer);
	return checks;
}

void write_calendar_footer(calendar_output *out)
{
	put_text(out, "END:VCALENDAR\n");
}
