// The baseline for the benchmark: the converter as plainly as it can be
// written, getc for every byte, printf for every line and strptime for the
// date and time, with no checks at all.

#include <time.h>

#include <cstdio>

namespace {

// Gathers bytes into one field buffer until a tab or line feed ends the field, then prints that
// field's line according to its number. The date and time fields share event_time: the date has to
// be parsed first, because the time step prints the end from the day, month and year left there.
constexpr int FIELD_BUFFER_SIZE = 256;
constexpr int EVENT_LENGTH_HOURS = 3;
tm event_time;

// Leaves the DTSTART line open; write_start_time_and_end adds the time and the line feed.
void write_start_date(const char *text)
{
	strptime(text, "%d.%m.%Y", &event_time);
	std::printf("DTSTART:%.4d%.2d%.2d", event_time.tm_year + 1900, event_time.tm_mon + 1, event_time.tm_mday);
}

void write_start_time_and_end(const char *text)
{
	strptime(text, "%H:%M", &event_time);
	std::printf("T%.2d%.2d00\n", event_time.tm_hour, event_time.tm_min);
	// The end: plain calendar arithmetic, day by day.
	tm end = event_time;
	end.tm_hour += EVENT_LENGTH_HOURS;
	// The hour is at most 23 + 3 = 26, so one step of a day is enough. For 31.12.2024 22:30, hour
	// 25 becomes 1, day 32 exceeds 31, month 12 wraps to 0 and the end is 20250101T013000.
	if (end.tm_hour >= 24) {
		static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
		const int year = end.tm_year + 1900;
		const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
		end.tm_hour -= 24;
		if (++end.tm_mday > days[end.tm_mon] + (end.tm_mon == 1 && leap)) {
			end.tm_mday = 1;
			if (++end.tm_mon == 12) {
				end.tm_mon = 0;
				++end.tm_year;
			}
		}
	}
	std::printf("DTEND:%.4d%.2d%.2dT%.2d%.2d00\n", end.tm_year + 1900, end.tm_mon + 1, end.tm_mday, end.tm_hour,
		    end.tm_min);
}

} // namespace

int main()
{
	static char field_buffer[FIELD_BUFFER_SIZE];
	int field_length = 0;
	int field_number = 0;
	bool begin_pending = true;
	std::printf("BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//quintaro.example//Quintaro 1.0//EN\n"
		    "CALSCALE:GREGORIAN\nMETHOD:PUBLISH\nORGANIZER:Vellamor\n\n");
	// An int, so that EOF stays distinct from the byte 0xFF.
	int c;
	while ((c = std::getc(stdin)) != EOF) {
		// BEGIN waits for a further byte, so the line feed ending the last line opens no empty
		// event.
		if (begin_pending) {
			std::printf("BEGIN:VEVENT\n");
			begin_pending = false;
		}
		field_buffer[field_length] = static_cast<char>(c);
		if (c != '\t' && c != '\n') {
			// At 255 the index stops, later bytes overwrite the last slot, and the terminator
			// replaces it: a longer field is cut to its first 255 bytes.
			if (field_length < FIELD_BUFFER_SIZE - 1)
				++field_length;
			continue;
		}
		++field_number;
		field_buffer[field_length] = '\0';
		if (field_number < 3 && c == '\n') {
			field_number = 0;
			field_length = 0;
			continue;
		}
		switch (field_number) {
		case 1:
			std::printf("SUMMARY:%s\n", field_buffer);
			break;
		case 2:
			write_start_date(field_buffer);
			break;
		case 3:
			write_start_time_and_end(field_buffer);
			break;
		case 4:
			std::printf("DESCRIPTION:%s\n", field_buffer);
			break;
		// Fields from the fifth on are dropped.
		default:
			break;
		}
		if (c == '\n') {
			std::printf("END:VEVENT\n\n");
			begin_pending = true;
			field_number = 0;
		}
		field_length = 0;
	}
	std::printf("END:VCALENDAR\n");
	return 0;
}
