// The calendar output: every line of the iCalendar document, written into one
// output buffer that is handed to a byte sink in large blocks.
//
// The record scanner calls these operations in input order. Field text is
// passed as a view of its bytes; the operations copy it at once, so the
// caller may reuse the storage as soon as a call returns.
#pragma once

#include <cstddef>
#include <cstring>
#include <ctime>
#include <string_view>

// Where finished bytes go: standard output in the program, a string in tests.
// write returns false when the bytes could not be written; errno then says why.
struct byte_sink {
	bool (*write)(void *context, const char *data, std::size_t size);
	void *context;
};

constexpr int EVENT_LENGTH_HOURS = 3;
constexpr std::size_t OUTPUT_BUFFER_SIZE = std::size_t{128} * 1024;

struct calendar_output {
	char buffer[OUTPUT_BUFFER_SIZE];
	std::size_t length;
	byte_sink sink;
	// Set when the sink refused bytes; write_error holds errno from then.
	// Nothing more is written once it is set.
	bool failed;
	int write_error;
	// The start of the current event. Only valid dates and times are stored
	// in it, so a field that does not parse leaves the last valid value.
	std::tm event_time;
	// The digits YYYYMMDD of event_time's date, for DTSTART and DTEND.
	char start_date[8];
};

// Empties the buffer and sets event_time to its starting value,
// 1 January 1970 at 00:00.
void calendar_output_init(calendar_output *out, byte_sink sink);
// Hands the buffered bytes to the sink. Returns false if that failed now or
// earlier.
bool flush_output(calendar_output *out);

void write_calendar_header(calendar_output *out);
void write_event_begin(calendar_output *out);
void write_summary(calendar_output *out, std::string_view text);
void write_description(calendar_output *out, std::string_view text);
void write_event_end(calendar_output *out);
void write_calendar_footer(calendar_output *out);

// Parses the date field and writes "DTSTART:" and the date, leaving the
// line open for the time. Returns false if the text is not a valid date;
// the last valid date is written then.
bool write_start_date(calendar_output *out, std::string_view text);
// Parses the time field, finishes the DTSTART line and writes the DTEND
// line EVENT_LENGTH_HOURS later. Returns false if the text is not a valid
// time; the last valid time is used then.
bool write_start_time_and_end(calendar_output *out, std::string_view text);

// Whether the date and the time of a line were valid.
struct event_checks {
	bool date;
	bool time;
};

// Writes the whole event of a line whose fields are all at hand: the same
// lines as write_event_begin, write_summary, write_start_date,
// write_start_time_and_end, write_description (when description is not
// null) and write_event_end, called in turn, write.
event_checks write_event(calendar_output *out, std::string_view summary, std::string_view date, std::string_view time,
			 const std::string_view *description);

// Room for size more bytes at the end of the buffer, which is flushed first
// if it has less; the caller fills them and adds size to length.
// size must be at most OUTPUT_BUFFER_SIZE.
inline char *reserve_output(calendar_output *out, std::size_t size)
{
	if (size > OUTPUT_BUFFER_SIZE - out->length)
		flush_output(out);
	return out->buffer + out->length;
}

// put_bytes when the bytes do not fit the buffer's free room.
void put_bytes_flushing(calendar_output *out, const char *data, std::size_t size);

// Appends bytes to the output buffer, flushing it when it is full.
inline void put_bytes(calendar_output *out, const char *data, std::size_t size)
{
	if (size <= OUTPUT_BUFFER_SIZE - out->length) [[likely]] {
		std::memcpy(out->buffer + out->length, data, size);
		out->length += size;
		return;
	}
	put_bytes_flushing(out, data, size);
}

inline void put_text(calendar_output *out, std::string_view text)
{
	put_bytes(out, text.data(), text.size());
}
