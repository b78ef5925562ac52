// A line-by-line check that a document is a calendar as the program must
// write it in the build's output profile, whatever the input was. Used by
// the tests and by the fuzzer.
//
// Both profiles: the fixed header first; then events, each BEGIN:VEVENT,
// SUMMARY, DTSTART, DTEND, the properties a list's named columns add
// (LOCATION, CLASS:PRIVATE, CATEGORIES), at most one DESCRIPTION, a
// VALARM (ACTION:DISPLAY, DESCRIPTION, TRIGGER:-PTnM) where a reminder asks
// for one, and END:VEVENT; and END:VCALENDAR as the last line. Every
// DTSTART and DTEND is a real DATE-TIME in floating time, and DTEND is not
// before DTSTART (three hours after it, but where a list names its end);
// or, for an event that lasts all day, both are DATEs (VALUE=DATE), and
// DTEND is a whole number of days after DTSTART.
//
// Plain profile: the header has METHOD, ORGANIZER and an empty line, and an
// empty line follows each event. Lines end in a line feed; text is copied as
// it is, but a carriage return may only be a line's last byte and no line
// holds a zero byte.
//
// rfc5545 profile: the header is BEGIN:VCALENDAR, VERSION, PRODID and
// CALSCALE, and nothing else; there are no empty lines. Every line ends in
// CR LF, and no other CR or LF appears; no line is longer than 75 octets. A
// line that starts with a space goes on with the SUMMARY or DESCRIPTION
// before it; a line is folded only where the next character or escape would
// not fit, so never inside a UTF-8 sequence or an escape. The text is valid UTF-8 with no control characters, every
// backslash starts one of the escapes \\ \, \; \n \N, and no , or ; is left
// unescaped. After DTEND and DESCRIPTION, if any, come UID, a version-8
// UUID that no other event of the document has, and DTSTAMP, a UTC
// DATE-TIME that is the same in every event.
//
// Only the check that the UIDs are unique needs memory that grows with the
// document: an open hash table of 16 bytes a slot, kept at most three
// quarters full and doubled when it would be fuller, which comes to 21 to 43
// bytes per UID, and 64 at the peak of a doubling. A gigabyte of random
// input gives about a million events and a peak of about 50 MiB; nothing
// else is kept, so the check can follow a stream of any length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.h"
#include "line_templates.h"

namespace calendar_check_detail {

// Where the check is between lines. The header's lines are states 0 to
// HEADER_LINES - 1; from then on the names say what is expected next.
enum : int {
	BETWEEN_EVENTS = 7,
	EXPECT_SUMMARY = 8,
	EXPECT_DTSTART = 9,
	EXPECT_DTEND = 10,
	EXPECT_DESCRIPTION_OR_END = 11,
	EXPECT_EVENT_END = 12,
	EXPECT_EMPTY_LINE = 13, // plain profile only
	CALENDAR_ENDED = 14,
	EXPECT_UID = 15,     // rfc5545 profile only
	EXPECT_DTSTAMP = 16, // rfc5545 profile only
	// A VALARM's lines, from its BEGIN:VALARM on.
	EXPECT_ALARM_ACTION = 17,
	EXPECT_ALARM_DESCRIPTION = 18,
	EXPECT_ALARM_TRIGGER = 19,
	EXPECT_ALARM_END = 20,
};

// The UIDs seen so far, as their 128 bits in an open hash table with linear
// probing: two words per slot, high then low. A UID's low word always has
// its variant bits set, so a low word of 0 marks a free slot.
struct uid_set {
	std::vector<std::uint64_t> words;
	std::size_t used = 0;
};

} // namespace calendar_check_detail

// state is CALENDAR_CHECK_ENDED once END:VCALENDAR has been seen.
constexpr int CALENDAR_CHECK_ENDED = calendar_check_detail::CALENDAR_ENDED;

struct calendar_check {
	int state = 0;
	std::uint64_t line = 0;
	std::uint64_t events = 0;
	std::uint64_t descriptions = 0;
	long long start_seconds = 0;
	// Whether the event lasts all day: its DTSTART and DTEND are DATEs.
	bool all_day = false;
	std::string error; // the first fault found, or empty
	// For the rfc5545 profile only: the line before is a text, which a
	// continuation line may go on with.
	bool in_text = false;
	// The text's last byte was a backslash, whose partner is still to come.
	bool escape_open = false;
	// Octets of the line before, without its line end.
	std::size_t last_length = 0;
	// The first event's DTSTAMP value; the others must be the same.
	std::string stamp;
	calendar_check_detail::uid_set uids;
};

namespace calendar_check_detail {

// RFC 5545 section 3.1: lines of at most 75 octets.
constexpr std::size_t LINE_LIMIT = 75;

inline bool digits(std::string_view text, std::size_t from, std::size_t count, int *value)
{
	*value = 0;
	for (std::size_t i = from; i < from + count; ++i) {
		if (text[i] < '0' || text[i] > '9')
			return false;
		*value = *value * 10 + (text[i] - '0');
	}
	return true;
}

// Days since 1 January 1970 of a proleptic Gregorian date (H. Hinnant).
inline long long days_from_civil(long long y, unsigned m, unsigned d)
{
	if (m <= 2)
		--y;
	const long long era = (y >= 0 ? y : y - 399) / 400;
	const unsigned yoe = static_cast<unsigned>(y - era * 400);
	const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
	const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
	return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Seconds from a fixed day in year 0 to the DATE-TIME "YYYYMMDDTHHMMSS" in
// text's first 15 characters, or -1 if they are not one.
inline long long date_time_seconds(std::string_view text)
{
	int year, month, day, hour, minute, second;
	if (text.size() < 15 || text[8] != 'T' || !digits(text, 0, 4, &year) || !digits(text, 4, 2, &month) ||
	    !digits(text, 6, 2, &day) || !digits(text, 9, 2, &hour) || !digits(text, 11, 2, &minute) ||
	    !digits(text, 13, 2, &second))
		return -1;
	if (year < 1 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
		return -1;
	const long long days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
	// The day must exist: it must not have rolled into the next month.
	const long long next_month = month < 12 ? days_from_civil(year, static_cast<unsigned>(month) + 1, 1)
						: days_from_civil(year + 1, 1, 1);
	if (days >= next_month)
		return -1;
	return ((days + 719468) * 1440 + hour * 60LL + minute) * 60 + second;
}

// Seconds from that day to a floating DATE-TIME "YYYYMMDDTHHMMSS", or -1 if
// text is not one.
inline long long floating_date_time_seconds(std::string_view text)
{
	return text.size() == 15 ? date_time_seconds(text) : -1;
}

// Seconds from that day to the start of a DATE "YYYYMMDD", or -1 if text is
// not one.
inline long long date_seconds(std::string_view text)
{
	return text.size() == 8 ? floating_date_time_seconds(std::string(text) + "T000000") : -1;
}

// A UTC DATE-TIME "YYYYMMDDTHHMMSSZ".
inline bool is_utc_date_time(std::string_view text)
{
	return text.size() == 16 && text[15] == 'Z' && date_time_seconds(text) >= 0;
}

inline bool starts_with(std::string_view line, std::string_view prefix)
{
	return line.substr(0, prefix.size()) == prefix;
}

inline int hex_digit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	return -1;
}

// A version-8 UUID in lower case, "xxxxxxxx-xxxx-8xxx-Vxxx-xxxxxxxxxxxx" with
// V one of 8 9 a b (RFC 9562): its 128 bits, or false.
inline bool parse_uuid(std::string_view text, std::uint64_t *high, std::uint64_t *low)
{
	if (text.size() != 36 || text[14] != '8' || hex_digit(text[19]) < 8 || hex_digit(text[19]) > 11)
		return false;
	*high = 0;
	*low = 0;
	int count = 0;
	for (std::size_t i = 0; i < text.size(); ++i) {
		if (i == 8 || i == 13 || i == 18 || i == 23) {
			if (text[i] != '-')
				return false;
			continue;
		}
		const int digit = hex_digit(text[i]);
		if (digit < 0)
			return false;
		std::uint64_t *word = count < 16 ? high : low;
		*word = *word << 4 | static_cast<std::uint64_t>(digit);
		++count;
	}
	return true;
}

inline std::size_t uid_slot(const uid_set &set, std::uint64_t high, std::uint64_t low)
{
	const std::size_t mask = set.words.size() / 2 - 1;
	return static_cast<std::size_t>((high ^ (low * 0x9e3779b97f4a7c15)) >> 20) & mask;
}

inline void uid_set_place(uid_set *set, std::uint64_t high, std::uint64_t low)
{
	const std::size_t mask = set->words.size() / 2 - 1;
	std::size_t slot = uid_slot(*set, high, low);
	while (set->words[2 * slot + 1] != 0)
		slot = (slot + 1) & mask;
	set->words[2 * slot] = high;
	set->words[2 * slot + 1] = low;
}

// Adds a UID; false if it was there already.
inline bool uid_set_insert(uid_set *set, std::uint64_t high, std::uint64_t low)
{
	if (4 * (set->used + 1) > 3 * (set->words.size() / 2)) {
		std::vector<std::uint64_t> old(set->words.empty() ? 2048 : 2 * set->words.size(), 0);
		old.swap(set->words);
		for (std::size_t i = 0; i < old.size(); i += 2) {
			if (old[i + 1] != 0)
				uid_set_place(set, old[i], old[i + 1]);
		}
	}
	const std::size_t mask = set->words.size() / 2 - 1;
	for (std::size_t slot = uid_slot(*set, high, low);; slot = (slot + 1) & mask) {
		if (set->words[2 * slot + 1] == 0)
			break;
		if (set->words[2 * slot] == high && set->words[2 * slot + 1] == low)
			return false;
	}
	uid_set_place(set, high, low);
	++set->used;
	return true;
}

// The length of the well-formed UTF-8 sequence (RFC 3629) at the start of
// [p, p + size) that begins with a byte of 0x80 or more; 0 if it is not
// one, and SIZE_MAX if it is cut short by the end but right so far.
inline std::size_t utf8_sequence(const unsigned char *p, std::size_t size)
{
	std::size_t length = 0;
	unsigned low = 0x80;
	unsigned high = 0xBF; // the second byte's range
	if (p[0] >= 0xC2 && p[0] <= 0xDF)
		length = 2;
	else if (p[0] >= 0xE0 && p[0] <= 0xEF)
		length = 3;
	else if (p[0] >= 0xF0 && p[0] <= 0xF4)
		length = 4;
	else
		return 0;
	if (p[0] == 0xE0)
		low = 0xA0; // else overlong
	else if (p[0] == 0xED)
		high = 0x9F; // else a surrogate
	else if (p[0] == 0xF0)
		low = 0x90; // else overlong
	else if (p[0] == 0xF4)
		high = 0x8F; // else past U+10FFFF
	for (std::size_t i = 1; i < length; ++i) {
		if (i == size)
			return SIZE_MAX;
		const unsigned lowest = i == 1 ? low : 0x80;
		const unsigned highest = i == 1 ? high : 0xBF;
		if (p[i] < lowest || p[i] > highest)
			return 0;
	}
	return length;
}

// Checks the part of a TEXT value (RFC 5545 section 3.3.11) that one line
// holds; an escape may go on into the next line. Returns a fault, or null.
inline const char *check_text(calendar_check *c, std::string_view text)
{
	const auto *p = reinterpret_cast<const unsigned char *>(text.data());
	const std::size_t size = text.size();
	for (std::size_t i = 0; i < size; ++i) {
		const unsigned char b = p[i];
		// TEXT holds white space, the tab included (RFC 5545 3.3.11).
		if ((b < 0x20 && b != '\t') || b == 0x7F)
			return "a control character in a text";
		if (c->escape_open) {
			if (b != '\\' && b != ',' && b != ';' && b != 'n' && b != 'N')
				return "a backslash in a text that starts no escape";
			c->escape_open = false;
		} else if (b == '\\') {
			c->escape_open = true;
		} else if (b == ',' || b == ';') {
			return "a , or ; in a text without its backslash";
		} else if (b >= 0x80) {
			const std::size_t length = utf8_sequence(p + i, size - i);
			if (length == SIZE_MAX)
				return "a line that ends inside a UTF-8 sequence";
			if (length == 0)
				return "a text that is not valid UTF-8";
			i += length - 1;
		}
	}
	return nullptr;
}

// The octets of the first character or escape of a continuation line's
// text: the unit that did not fit on the line before.
inline std::size_t first_unit_size(std::string_view text)
{
	const auto lead = static_cast<unsigned char>(text[0]);
	if (lead == '\\')
		return 2;
	return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

inline const std::string *header_lines()
{
	static const std::string plain[] = {"BEGIN:VCALENDAR",
					    "VERSION:2.0",
					    "PRODID:-//" + std::string(publisher_domain) + "//Quintaro 1.0//EN",
					    "CALSCALE:GREGORIAN",
					    "METHOD:PUBLISH",
					    "ORGANIZER:Vellamor",
					    ""};
	return plain;
}

// The rfc5545 header is the plain one's first four lines.
constexpr int HEADER_LINES = strict_profile ? 4 : 7;

} // namespace calendar_check_detail

// Feeds one line, without its line feed (in the rfc5545 profile, with the
// carriage return before it).
inline void check_line(calendar_check *c, std::string_view line)
{
	using namespace calendar_check_detail;
	++c->line;
	if (!c->error.empty())
		return;
	auto fail = [&](const char *what) {
		c->error = "line " + std::to_string(c->line) + ": " + what + ": \"" + std::string(line.substr(0, 80)) +
			   "\"";
	};
	if constexpr (strict_profile) {
		if (line.empty() || line.back() != '\r')
			return fail("a line feed without a carriage return before it");
		line.remove_suffix(1);
		if (line.find('\r') != std::string_view::npos)
			return fail("a carriage return inside a line");
		if (line.size() > LINE_LIMIT)
			return fail("a line longer than 75 octets");
		if (line.empty())
			return fail("an empty line");
		if (line[0] == '\t')
			return fail("a line that starts with a tab, not the space of a continuation line");
		const std::size_t length_before = c->last_length;
		c->last_length = line.size();
		if (line[0] == ' ') {
			if (c->state == CALENDAR_ENDED)
				return fail("a line after END:VCALENDAR");
			if (!c->in_text)
				return fail("a continuation line after a line that is no text");
			if (line.size() == 1)
				return fail("a continuation line with nothing in it");
			if (c->escape_open)
				return fail("a fold that splits an escape");
			if (length_before + first_unit_size(line.substr(1)) <= LINE_LIMIT)
				return fail("a fold where the line before had room for what follows it");
			if (const char *fault = check_text(c, line.substr(1)))
				return fail(fault);
			return;
		}
		if (c->in_text && c->escape_open)
			return fail("a text before this line ends in a backslash that escapes nothing");
		c->in_text = false;
	} else {
		if (line.find('\r') < line.size() - 1)
			return fail("a carriage return inside a line");
		if (line.find('\0') != std::string_view::npos)
			return fail("a zero byte in a line");
	}
	// A text property: its value is checked, and it may go on in the lines
	// that follow.
	auto text = [&](std::size_t name_size) {
		if constexpr (strict_profile) {
			c->in_text = true;
			c->escape_open = false;
			if (const char *fault = check_text(c, line.substr(name_size)))
				fail(fault);
		}
	};
	if (c->state < HEADER_LINES) {
		if (line != header_lines()[c->state])
			return fail("not the header line expected");
		c->state = c->state + 1 < HEADER_LINES ? c->state + 1 : BETWEEN_EVENTS;
		return;
	}
	const auto uid_line = [&] {
		std::uint64_t high = 0;
		std::uint64_t low = 0;
		if (!starts_with(line, "UID:") || !parse_uuid(line.substr(4), &high, &low))
			return fail("no version-8 UUID as UID after DTEND or DESCRIPTION");
		if (!uid_set_insert(&c->uids, high, low))
			return fail("a UID that an earlier event has");
		c->state = EXPECT_DTSTAMP;
	};
	switch (c->state) {
	case BETWEEN_EVENTS:
		if (line == "END:VCALENDAR")
			c->state = CALENDAR_ENDED;
		else if (line == "BEGIN:VEVENT")
			c->state = EXPECT_SUMMARY;
		else
			fail("neither BEGIN:VEVENT nor END:VCALENDAR");
		return;
	case EXPECT_SUMMARY:
		if (!starts_with(line, "SUMMARY:"))
			return fail("no SUMMARY after BEGIN:VEVENT");
		c->state = EXPECT_DTSTART;
		return text(8);
	case EXPECT_DTSTART:
		c->all_day = starts_with(line, "DTSTART;VALUE=DATE:");
		if (c->all_day)
			c->start_seconds = date_seconds(line.substr(19));
		else if (!starts_with(line, "DTSTART:") ||
			 (c->start_seconds = floating_date_time_seconds(line.substr(8))) < 0)
			return fail("no valid DTSTART after SUMMARY");
		if (c->start_seconds < 0)
			return fail("no valid DTSTART after SUMMARY");
		c->state = EXPECT_DTEND;
		return;
	case EXPECT_DTEND:
		if (c->all_day) {
			if (!starts_with(line, "DTEND;VALUE=DATE:") || date_seconds(line.substr(17)) < 0)
				return fail("no valid DTEND;VALUE=DATE after an all-day DTSTART");
			const std::int64_t days = date_seconds(line.substr(17)) - c->start_seconds;
			if (days <= 0 || days % (24 * 3600) != 0)
				return fail("an all-day DTEND is not a day or more after DTSTART");
		} else {
			if (!starts_with(line, "DTEND:") || floating_date_time_seconds(line.substr(6)) < 0)
				return fail("no valid DTEND after DTSTART");
			// Three hours, but where a list's end columns say otherwise.
			if (floating_date_time_seconds(line.substr(6)) < c->start_seconds)
				return fail("DTEND is before DTSTART");
		}
		c->state = EXPECT_DESCRIPTION_OR_END;
		return;
	case EXPECT_DESCRIPTION_OR_END:
		// The properties a list's named columns add.
		if (starts_with(line, "LOCATION:"))
			return text(9);
		if (line == "CLASS:PRIVATE")
			return;
		if (starts_with(line, "CATEGORIES:"))
			return;
		if (starts_with(line, "DESCRIPTION:")) {
			++c->descriptions;
			c->state = strict_profile ? EXPECT_UID : EXPECT_EVENT_END;
			return text(12);
		}
		if constexpr (strict_profile)
			return uid_line();
		[[fallthrough]];
	case EXPECT_EVENT_END:
		if (line == "BEGIN:VALARM") {
			c->state = EXPECT_ALARM_ACTION;
			return;
		}
		if (line != "END:VEVENT")
			return fail("no END:VEVENT where the event must end");
		if constexpr (strict_profile) {
			++c->events;
			c->state = BETWEEN_EVENTS;
		} else {
			c->state = EXPECT_EMPTY_LINE;
		}
		return;
	case EXPECT_ALARM_ACTION:
		if (line != "ACTION:DISPLAY")
			return fail("no ACTION:DISPLAY after BEGIN:VALARM");
		c->state = EXPECT_ALARM_DESCRIPTION;
		return;
	case EXPECT_ALARM_DESCRIPTION:
		if (!starts_with(line, "DESCRIPTION:"))
			return fail("no DESCRIPTION in a VALARM");
		c->state = EXPECT_ALARM_TRIGGER;
		return text(12);
	case EXPECT_ALARM_TRIGGER:
		if (!starts_with(line, "TRIGGER:-PT") || line.size() < 13 || line.back() != 'M' ||
		    line.substr(11, line.size() - 12).find_first_not_of("0123456789") != std::string_view::npos)
			return fail("no TRIGGER of minutes before the start in a VALARM");
		c->state = EXPECT_ALARM_END;
		return;
	case EXPECT_ALARM_END:
		if (line != "END:VALARM")
			return fail("no END:VALARM after its TRIGGER");
		c->state = EXPECT_EVENT_END;
		return;
	case EXPECT_UID:
		return uid_line();
	case EXPECT_DTSTAMP:
		if (!starts_with(line, "DTSTAMP:") || !is_utc_date_time(line.substr(8)))
			return fail("no UTC DATE-TIME as DTSTAMP after UID");
		if (c->stamp.empty())
			c->stamp = line.substr(8);
		else if (line.substr(8) != c->stamp)
			return fail("a DTSTAMP unlike the first event's");
		c->state = EXPECT_EVENT_END;
		return;
	case EXPECT_EMPTY_LINE:
		if (!line.empty())
			return fail("no empty line after END:VEVENT");
		++c->events;
		c->state = BETWEEN_EVENTS;
		return;
	default:
		return fail("a line after END:VCALENDAR");
	}
}

// Ends the check of a document fed line by line; returns the first fault,
// or an empty string.
inline std::string check_end(calendar_check *c)
{
	if (c->error.empty() && c->state != CALENDAR_CHECK_ENDED)
		c->error = "the document does not end with END:VCALENDAR";
	return c->error;
}

// Checks a whole document; the result's error is the first fault, or empty.
inline calendar_check check_document(std::string_view document)
{
	calendar_check c;
	const std::string_view ending = strict_profile ? "\r\n" : "\n";
	if (document.size() < ending.size() || document.substr(document.size() - ending.size()) != ending) {
		c.error = strict_profile ? "the document does not end in CR LF"
					 : "the document does not end in a line feed";
		return c;
	}
	for (std::size_t from = 0; from < document.size();) {
		const std::size_t end = document.find('\n', from);
		check_line(&c, document.substr(from, end - from));
		from = end + 1;
	}
	check_end(&c);
	return c;
}

inline std::string check_calendar(std::string_view document)
{
	return check_document(document).error;
}
