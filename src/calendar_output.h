// The calendar output: the operations that write every line of the
// iCalendar document, in the order the record scanner calls them.
//
// Field text is passed as a view of its bytes; the operations read it at
// once, so the caller may reuse the storage as soon as a call returns. What
// a line looks like depends on the build's output profile (build_settings.h):
// the plain profile copies text byte for byte and ends lines in a line
// feed; the rfc5545 profile escapes, folds and ends lines in CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "byte_sink.h"
#include "event_times.h"
#include "event_uid.h"
#include "find_separator.h"
#include "line_templates.h"
#include "output_buffer.h"
#include "utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// What writing a text found, for the warnings: a bit set of these.
// A carriage return followed by more of its field, written as a space:
// readers take a lone carriage return for a line end, so it could start a
// property of the text's choosing.
constexpr unsigned TEXT_CARRIAGE_RETURN = 1;
// Bytes that are not UTF-8 (RFC 3629): kept in the plain profile, written
// as U+FFFD in the rfc5545 profile.
constexpr unsigned TEXT_INVALID_UTF8 = 2;
// Another control character, which RFC 5545 text cannot hold: dropped
// (rfc5545 profile only).
constexpr unsigned TEXT_CONTROL = 4;

// The rfc5545 profile's lines before END:VEVENT: the UID and the time
// stamp.
constexpr auto identity_lines = literal("UID:") + "uuuuuuuu-uuuu-uuuu-uuuu-uuuuuuuuuuuu" + line_end +
				"DTSTAMP:" + "YYYYMMDDTHHMMSSZ" + line_end;
constexpr std::size_t UID_AT = identity_lines.find("uuuu");
constexpr std::size_t STAMP_AT = identity_lines.find("YYYYMMDDTHHMMSSZ");
static_assert(identity_lines.find("-uuuuuuuuuuuu") + 13 - UID_AT == UID_SIZE);

struct calendar_output {
	// The rfc5545 profile's UIDs written so far. Never touched in the
	// plain profile, so its pages are never mapped.
	uid_registry uids;
	output_buffer buffer;
	event_times times;
	// The rfc5545 profile's hash of the current event's title, from its
	// SUMMARY to its start, and its UID, from its start to the next event's
	// start, when it is written into its lines. The whole line's scan
	// leaves the title in its input until then, in title_text, and the
	// title is hashed with the UID's derivation.
	title_hash title;
	std::string_view title_text;
	late_uids uid;
	// identity_lines with this run's DTSTAMP filled in.
	char identity[identity_lines.size];
	// Whether title holds the current title's hash yet.
	bool title_hashed;
};

// Starts a document written to sink. stamp is the run's start in seconds
// since 1970 (UTC), for the rfc5545 profile's DTSTAMP; see run_stamp.h.
void calendar_output_init(calendar_output *out, byte_sink sink, std::int64_t stamp);
// Hands what is buffered to the sink; false if that failed, now or before.
bool calendar_flush(calendar_output *out);
// True if bytes are buffered that the sink has not had.
bool calendar_pending(const calendar_output *out);
// True, with errno's value, once the sink refused bytes.
bool calendar_failed(const calendar_output *out);
int calendar_write_error(const calendar_output *out);

// The fixed lines and the names of the text properties.
inline constexpr auto event_begin_line = literal("BEGIN:VEVENT") + line_end;
// The plain profile leaves an empty line after each event; RFC 5545 has
// no empty lines.
inline constexpr auto event_end_lines = [] {
	if constexpr (strict_profile)
		return literal("END:VEVENT") + line_end;
	else
		return literal("END:VEVENT") + line_end + line_end;
}();
inline constexpr auto summary_name = literal("SUMMARY:");
inline constexpr auto description_name = literal("DESCRIPTION:");
// An event starts with one store of its first line and the title's name,
// and the plain profile's description's line ends with one store of that
// line end and the event's end.
inline constexpr auto event_begin_and_summary = event_begin_line + summary_name;
inline constexpr auto description_end_and_event_end = line_end + event_end_lines;

// RFC 5545 section 3.1: lines of at most 75 octets, not counting the line
// end; a longer one goes on after a line end and one space.
constexpr std::size_t FOLD_LIMIT = 75;

// A text property that is more than a copy (calendar_writer.cpp): one
// whose text may hold unusual bytes, one that must be folded, or one that
// does not fit the buffer's room. name is whatever goes before the text, in
// the rfc5545 profile the property's name alone, from which its lines are
// folded. whole says that the text comes from the whole line's scan, as for
// the operations below: the rfc5545 profile then reads it past its end.
unsigned put_other_property(output_buffer *out, std::string_view name, std::string_view text, std::uint64_t unusual,
			    bool whole);

// The unusual bytes a text may hold (see find_separator.h), for
// write_event_begin and write_description_and_end: bit i for its byte i, or
// UNUSUAL_ANYWHERE if they may be anywhere in it. A bit may be set for a
// byte that is not unusual, but no unusual byte may go without one; 0
// promises there are none. For a text from the whole line's scan (whole,
// below) the writer finds the unusual bytes itself as it copies it, but for
// the carriage returns in the plain profile: only those must be told.
constexpr std::uint64_t UNUSUAL_ANYWHERE = ~std::uint64_t{0};

// The whole line's scan hands over texts after which at least this many
// bytes may be read: they are copied in whole blocks of 16, whatever their
// size.
constexpr std::size_t TEXT_READ_AHEAD = 32;

// The bytes of an event's lines in the plain profile besides its texts.
inline constexpr std::size_t EVENT_LINES_SIZE = event_begin_and_summary.size + line_end.size +
						start_and_end_lines.size + description_name.size +
						description_end_and_event_end.size;
// The longest line whose event reserve_event_room makes room for.
constexpr std::size_t LINE_ROOM_LIMIT = OUTPUT_BUFFER_SIZE - EVENT_LINES_SIZE;

// The plain profile's checks on a text with unusual bytes, once it is
// copied into the output buffer (calendar_writer.cpp): a carriage return
// inside it becomes a space, and bytes that are not UTF-8 are found.
unsigned check_plain_text(char *text, std::size_t size, std::uint64_t unusual);

void write_calendar_header(calendar_output *out);
// The operations for an event's lines are small and run for every line of
// the input: they are inline, below. unusual says where the text may hold
// bytes that need more than a copy (UNUSUAL_ANYWHERE, above). whole says
// that the text comes from the whole line's scan: it may be read past its
// end (TEXT_READ_AHEAD), and the event's room is made (reserve_event_room).
// They return what they found in the text (TEXT_ bits).
//
// For the whole line's scan, before its event's operations: room in the
// buffer for all of the event of a line of line_size bytes, so that its
// text properties need no check of their own. False, with no room made, if
// the line is longer than LINE_ROOM_LIMIT.
inline bool reserve_event_room(calendar_output *out, std::size_t line_size);
// The event's first lines, up to its title's.
inline unsigned write_event_begin(calendar_output *out, std::string_view title, std::uint64_t unusual, bool whole);
// The description's line and the event's last lines: an event with a
// description ends with it.
inline unsigned write_description_and_end(calendar_output *out, std::string_view text, std::uint64_t unusual,
					  bool whole);
// The last lines of an event without a description.
inline void write_event_end(calendar_output *out);
void write_calendar_footer(calendar_output *out);

// Reads the date field. Its DTSTART line is written with the time's, when
// it is known whether the date can be used: an event late on the last day
// of 9999 would end past what a DATE-TIME can hold.
inline void write_start_date(calendar_output *out, std::string_view text);
// Reads the time field and writes the DTSTART line and the DTEND line
// EVENT_LENGTH_HOURS later (and, in the rfc5545 profile, derives the UID
// that write_event_end writes with DTSTAMP, so that the look-up of the UIDs
// written so far overlaps the work on the description). A date or time that
// cannot be used is replaced by the last valid one; the readings say which
// (READ_ bits).
inline start_readings write_start_time_and_end(calendar_output *out, std::string_view text);
// Both of the above at once, for the whole line's scan, which has the date
// and the time at hand together and has made the event's room
// (reserve_event_room): fields holds the date's date_size bytes, the tab
// after them and the time, as they stand in the line.
inline start_readings write_start_and_end(calendar_output *out, std::string_view fields, std::size_t date_size);
// The whole event of a line from the whole line's scan, once its room is
// made (reserve_event_room): its title, its date and time (fields and
// date_size, as above) and its description, the bytes from description to
// description_end, if it has one (description_end is nullptr if not). What it finds
// in a field it tells at once, field by field in their order, through
// report(field, bits): TEXT_ bits for the title (1) and the description
// (4), READ_ bits for the date (2) and the time (3). Nothing of the line
// then waits for its end.
template <typename Report>
inline void write_line_event(calendar_output *out, std::string_view title, std::string_view fields,
			     std::size_t date_size, const char *description, const char *description_end,
			     Report report);
// The rfc5545 profile's UID, derived from the DTSTART and DTEND lines at
// start_lines; then its UID and DTSTAMP lines, at to.
void derive_identity(calendar_output *out, const char *start_lines);
void put_identity_lines(calendar_output *out, char *to);

// The start of the current event: the last valid date and time.
const std::tm &event_start(calendar_output *out);

// The length of the UTF-8 character at p, whose first byte is 0x80 or more,
// within the left bytes from p; 0 if none starts there. A two-byte one, the
// usual character of a Latin script, is checked directly.
inline std::size_t character_at(const char *p, std::size_t left)
{
	if (static_cast<unsigned char>(p[0]) - 0xC2U <= 0xDFU - 0xC2U && left >= 2 &&
	    (static_cast<unsigned char>(p[1]) & 0xC0U) == 0x80U)
		return 2;
	return utf8_sequence_at(p, left);
}

// True if the bytes at places (bit i for byte i of text) are all parts of
// valid UTF-8 characters that start there; *reach gets how many bytes past
// the 64th the last of them takes, up to three.
inline bool characters_at_places(std::string_view text, std::uint64_t places, std::size_t *reach)
{
	std::size_t end = 0;
	while (places != 0) {
		const auto at = static_cast<std::size_t>(__builtin_ctzll(places));
		if (static_cast<unsigned char>(text[at]) < 0x80)
			return false;
		const std::size_t size = character_at(text.data() + at, text.size() - at);
		if (size == 0)
			return false;
		places &= ~(((std::uint64_t{1} << size) - 1) << at);
		end = at + size;
	}
	*reach = end > 64 ? end - 64 : 0;
	return true;
}

// In the rfc5545 profile, true if the text's unusual bytes (bit i for byte
// i) are all parts of valid UTF-8 characters, which are copied as they are:
// the usual unusual text, a word such as "café" in a title. A text longer
// than 64 bytes may have a mask too: its bytes past the 64th are then
// promised to be usual.
inline bool only_characters(std::string_view text, std::uint64_t unusual)
{
	std::size_t reach = 0;
	return unusual != UNUSUAL_ANYWHERE && characters_at_places(text, unusual, &reach);
}

// only_characters for a text of 64 to 128 bytes, whose unusual bytes are
// low for its first 64 and high for the rest (bit i for byte 64 + i): a
// character that starts in the first 64 may reach three bytes into the rest.
inline bool only_characters_in_128(std::string_view text, std::uint64_t low, std::uint64_t high)
{
	std::size_t reach = 0;
	if (!characters_at_places(text, low, &reach))
		return false;
	return only_characters(text.substr(64), high & ~std::uint64_t{0} << reach);
}

// A fixed text padded with zero bytes to whole blocks of 16, to be stored
// with whole-block moves where the bytes after it are written next anyway.
template <std::size_t N> constexpr auto in_blocks(const fixed_text<N> &text)
{
	fixed_text<(N + 15) / 16 * 16> blocks{};
	for (std::size_t i = 0; i < N; ++i)
		blocks.bytes[i] = text.bytes[i];
	return blocks;
}

// Stores TEXT at to, writing up to 15 bytes past it (OUTPUT_PADDING covers
// them at the buffer's end); a single byte as itself.
template <const auto &TEXT> inline void put_in_blocks(char *to)
{
	if constexpr (TEXT.size == 1) {
		to[0] = TEXT.bytes[0];
	} else {
		static constexpr auto blocks = in_blocks(TEXT);
		std::memcpy(to, blocks.bytes, blocks.size);
	}
}

// Copies a text from the whole line's scan (TEXT_READ_AHEAD) into the output
// buffer in blocks of 16 bytes, reading and writing up to 31 bytes past its
// end, which OUTPUT_PADDING covers in the buffer. Returns where its unusual
// bytes are, as they are told (UNUSUAL_ANYWHERE): in the plain profile its
// bytes of 0x80 and more, in the rfc5545 profile every byte that
// is_unusual_in_rfc5545_text marks. A text of at most 64 bytes has bits for
// the bytes after it too, up to the 64th, which the caller clears. The bytes
// are found in the blocks as they are moved, so a text needs no look of its
// own.
inline std::uint64_t copy_text_in_blocks(char *to, const char *text, std::size_t size)
{
	static_assert(TEXT_READ_AHEAD >= 31 && OUTPUT_PADDING >= 31 + 16);
#if defined(__SSE2__)
	const auto block = [to, text](std::size_t at) {
		const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
		_mm_storeu_si128(reinterpret_cast<__m128i *>(to + at), v);
		if constexpr (strict_profile)
			return static_cast<std::uint64_t>(
				static_cast<unsigned>(_mm_movemask_epi8(unusual_in_rfc5545_text(v))));
		else
			return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v)));
	};
	std::uint64_t high = block(0) | block(16) << 16;
	if (size <= 32)
		return high;
	high |= block(32) << 32 | block(48) << 48;
	if (size <= 64)
		return high;
	// The bytes past the first 64, to be told apart only as there or not.
	std::uint64_t far = block(64) | block(80) << 16;
	if (size > 96) {
		far |= block(96) << 32 | block(112) << 48;
		std::uint64_t farther = 0;
		for (std::size_t at = 128; at < size; at += 16) {
			std::uint64_t bits = block(at);
			if (size - at < 16)
				bits &= (std::uint64_t{1} << (size - at)) - 1;
			farther |= bits;
		}
		if (farther != 0)
			return UNUSUAL_ANYWHERE;
	}
	if (size < 128)
		far &= ~std::uint64_t{0} >> (128 - size);
	return far != 0 ? UNUSUAL_ANYWHERE : high;
#else
	std::memcpy(to, text, size <= 32 ? 32 : size <= 64 ? 64 : size);
	std::uint64_t high = 0;
	for (std::size_t i = 0; i < size; ++i) {
		const auto b = static_cast<unsigned char>(text[i]);
		if (strict_profile ? is_unusual_in_rfc5545_text(b) : b >= 0x80) {
			if (i >= 64)
				return UNUSUAL_ANYWHERE;
			high |= std::uint64_t{1} << i;
		}
	}
	return high;
#endif
}

// The fixed lines at the start of BEFORE, before the property's name: what
// the rfc5545 profile does not count in its lines' octets.
template <std::size_t N> constexpr std::size_t lines_before_name(const fixed_text<N> &before)
{
	return before.view().rfind('\n') + 1;
}

// The rfc5545 profile's line end and the space that go between the lines
// of a folded property.
inline constexpr auto fold_text = line_end + " ";

// How many of the bytes at p go on a line that has room for room more
// octets, when more than room of them are left: the fold goes between two
// characters, never before a continuation byte.
inline std::size_t fold_point(const char *p, std::size_t room)
{
	std::size_t part = room;
	while (part > 0 && (static_cast<unsigned char>(p[part]) & 0xC0U) == 0x80U)
		--part;
	return part;
}

// copy_text_in_blocks for a text of 64 to 128 bytes in the rfc5545 profile,
// with the bits of every unusual byte: those of the first 64 in low, those
// of the rest in high (bit i for byte 64 + i), none past its end.
inline void copy_long_text_in_blocks(char *to, const char *text, std::size_t size, std::uint64_t *low,
				     std::uint64_t *high)
{
#if defined(__SSE2__)
	const auto block = [to, text](std::size_t at) {
		const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
		_mm_storeu_si128(reinterpret_cast<__m128i *>(to + at), v);
		return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(unusual_in_rfc5545_text(v))));
	};
	*low = block(0) | block(16) << 16 | block(32) << 32 | block(48) << 48;
	std::uint64_t far = block(64) | block(80) << 16;
	if (size > 96)
		far |= block(96) << 32 | block(112) << 48;
	*high = size > 64 ? far & ~std::uint64_t{0} >> (128 - size) : 0;
#else
	std::memcpy(to, text, size);
	*low = 0;
	*high = 0;
	for (std::size_t i = 0; i < size; ++i) {
		const std::uint64_t bit = is_unusual_in_rfc5545_text(static_cast<unsigned char>(text[i])) ? 1 : 0;
		if (i < 64)
			*low |= bit << i;
		else
			*high |= bit << (i - 64);
	}
#endif
}

// The usual text of the rfc5545 profile that is too long for one line, as
// put_text_property takes it: from the whole line's scan, at most 128 bytes,
// with room for BEFORE, its lines, one fold and AFTER in the buffer, and
// whose unusual bytes are all parts of UTF-8 characters. It is copied in
// blocks as one line, then the bytes after the fold are copied again from
// the text, three bytes on, behind it. False, with nothing written, if the
// text is another or needs a second fold.
template <const auto &BEFORE, const auto &AFTER> inline bool put_folded_once(output_buffer *out, std::string_view text)
{
	constexpr std::size_t N = BEFORE.size;
	constexpr std::size_t FIRST = FOLD_LIMIT - (N - lines_before_name(BEFORE));
	static_assert(TEXT_READ_AHEAD >= 31 && OUTPUT_PADDING >= 31 + 16);
	char *to = out->bytes + out->length;
	put_in_blocks<BEFORE>(to);
	char *copy = to + N;
	std::uint64_t low = 0;
	std::uint64_t high = 0;
	copy_long_text_in_blocks(copy, text.data(), text.size(), &low, &high);
	if ((low | high) != 0 && !only_characters_in_128(text, low, high))
		return false;
	const std::size_t part = fold_point(copy, FIRST);
	const std::size_t rest = text.size() - part;
	if (rest > FOLD_LIMIT - 1) [[unlikely]]
		return false;
	char *line = copy + part;
	std::memcpy(line, fold_text.bytes, fold_text.size);
	line += fold_text.size;
#if defined(__SSE2__)
	for (std::size_t at = 0; at < rest; at += 16)
		_mm_storeu_si128(reinterpret_cast<__m128i *>(line + at),
				 _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + part + at)));
#else
	std::memcpy(line, text.data() + part, rest);
#endif
	put_in_blocks<AFTER>(line + rest);
	out->length = static_cast<std::size_t>(line + rest + AFTER.size - out->bytes);
	return true;
}

// True if the bytes at places (bit i for copy[i]) are all two-byte UTF-8
// sequences, each a lead byte with its continuation byte after it: the
// usual unusual text in a Latin script, such as "café". *crosses gets
// whether the last one's continuation byte is the 65th. Every byte of 0x80
// and more among the 64 must have its bit (a continuation byte's is cleared
// as the next one), and the byte after the text must be no continuation
// byte (its line end is there): a lead at its end then fails.
inline bool only_pairs_at(const char *copy, std::uint64_t places, bool *crosses)
{
	unsigned at = 0;
	while (places != 0) {
		at = static_cast<unsigned>(__builtin_ctzll(places));
		const char *pair = copy + at;
		if (static_cast<unsigned char>(pair[0]) - 0xC2U > 0xDFU - 0xC2U ||
		    (static_cast<unsigned char>(pair[1]) & 0xC0U) != 0x80U)
			return false;
		// The lead's bit and then its continuation byte's, the next one.
		places &= places - 1;
		places &= places - 1;
	}
	*crosses = at == 63;
	return true;
}

// The plain profile's checks on a text copied into the buffer at copy
// whose unusual bytes are among found, with bits past its end that
// copy_text_in_blocks may have left: a text whose unusual bytes are all
// two-byte sequences is seen at once.
inline unsigned check_plain_copy(char *copy, std::size_t size, std::uint64_t found)
{
	if (size < 64 && found != UNUSUAL_ANYWHERE) {
		found &= (std::uint64_t{1} << size) - 1;
		if (found == 0)
			return 0;
	}
	bool crosses = false;
	if (found != UNUSUAL_ANYWHERE && only_pairs_at(copy, found, &crosses))
		return 0;
	return check_plain_text(copy, size, found);
}

// One text property: BEFORE (its name and whatever fixed lines go before
// it), the text, and AFTER (its line end and what follows it). The usual
// text is copied as it is, with one check for room, which the plain profile
// leaves out when whole says the room was made; only a text with unusual
// bytes is looked at again. The rfc5545 profile copies a text only if it
// needs no fold and its unusual bytes are all parts of UTF-8 characters;
// any other is written by put_other_property.
template <const auto &BEFORE, const auto &AFTER>
inline unsigned put_text_property(output_buffer *out, std::string_view text, std::uint64_t unusual, bool whole)
{
	constexpr std::size_t N = BEFORE.size;
	constexpr std::size_t M = AFTER.size;
	static_assert(M >= line_end.size);
	const std::size_t size = N + text.size() + M;
	const bool fits = size <= OUTPUT_BUFFER_SIZE - out->length;
	bool other = false;
	// The rfc5545 profile folds from the property's name on.
	constexpr std::size_t LINES = strict_profile ? lines_before_name(BEFORE) : 0;
	if constexpr (strict_profile)
		other = text.size() > FOLD_LIMIT - (N - LINES) || !fits;
	else
		other = !whole && !fits;
	if constexpr (strict_profile) {
		// The usual long text, one fold and no more than a copy.
		if (whole && text.size() > FOLD_LIMIT - (N - LINES) && text.size() <= 128 &&
		    size + fold_text.size <= OUTPUT_BUFFER_SIZE - out->length) {
			if (put_folded_once<BEFORE, AFTER>(out, text))
				return 0;
		}
	}
	if (other) [[unlikely]] {
		if constexpr (LINES > 0)
			output_put(out, BEFORE.view().substr(0, LINES));
		// A text from the whole line's scan has not had its unusual bytes
		// found yet.
		const unsigned found = put_other_property(out, BEFORE.view().substr(LINES), text,
							  whole ? UNUSUAL_ANYWHERE : unusual, whole);
		if constexpr (M > line_end.size)
			output_put(out, AFTER.view().substr(line_end.size));
		return found;
	}
	char *to = out->bytes + out->length;
	put_in_blocks<BEFORE>(to);
	char *copy = to + N;
	std::uint64_t found = unusual;
	if (whole)
		found |= copy_text_in_blocks(copy, text.data(), text.size());
	else
		output_copy_text(copy, text.data(), text.size());
	if constexpr (strict_profile) {
		// The separator after a whole line's text is unusual too. A mask
		// of every byte of a shorter text stands for UNUSUAL_ANYWHERE.
		if (text.size() < 64)
			found &= (std::uint64_t{1} << text.size()) - 1;
		// The copy is left uncommitted, to be written over.
		if (found != 0 && !only_characters(text, found)) [[unlikely]] {
			if constexpr (LINES > 0)
				output_put(out, BEFORE.view().substr(0, LINES));
			return put_other_property(out, BEFORE.view().substr(LINES), text, found, whole);
		}
	}
	put_in_blocks<AFTER>(copy + text.size());
	out->length += size;
	if constexpr (!strict_profile) {
		if (found != 0) [[unlikely]]
			return check_plain_copy(copy, text.size(), found);
	}
	return 0;
}

// The plain profile's text property for the whole line's scan, at to in
// the room that reserve_event_room made: its text copied as it is, and only
// one with unusual bytes looked at again. Returns the end of what it wrote,
// with what it found in the text (TEXT_ bits) in *found. The event's
// writers keep their place in a register this way, and the buffer's length
// is set once, at the event's end.
template <const auto &BEFORE, const auto &AFTER>
inline char *put_whole_text_property(char *to, std::string_view text, unsigned *found)
{
	put_in_blocks<BEFORE>(to);
	char *copy = to + BEFORE.size;
	const std::uint64_t unusual = copy_text_in_blocks(copy, text.data(), text.size());
	put_in_blocks<AFTER>(copy + text.size());
	*found = 0;
	if (unusual != 0) [[unlikely]]
		*found = check_plain_copy(copy, text.size(), unusual);
	return copy + text.size() + AFTER.size;
}

// The rfc5545 profile writes the UIDs of the last events late (late_uids),
// into their lines in the buffer, which must not be handed on or moved
// before: ahead of anything that writes up to size bytes, the UIDs are
// written at once if the buffer may be emptied meanwhile. No write then
// empties it as long as it holds less than OUTPUT_BLOCK_SIZE bytes.
inline void settle_uids_before(calendar_output *out, std::size_t size)
{
	if (out->buffer.length + size >= OUTPUT_BLOCK_SIZE) [[unlikely]]
		settle_event_uids(&out->uids, &out->uid);
}

// The most bytes the rfc5545 profile writes for a text property besides
// four for each byte of its text: a byte may take three when it is escaped
// or replaced, and the folds less than one.
constexpr std::size_t TEXT_LINES_LIMIT = line_end.size + 1 + line_end.size;

// The most bytes the rfc5545 profile writes for the event of a whole line
// of line_size bytes: its texts, with TEXT_LINES_LIMIT each, and its fixed
// lines.
constexpr std::size_t strict_event_size_limit(std::size_t line_size)
{
	return 4 * line_size + 2 * TEXT_LINES_LIMIT + event_begin_and_summary.size + start_and_end_lines.size +
	       description_name.size + identity_lines.size + event_end_lines.size;
}

// Makes room for the event of a whole line of line_size bytes, so that none
// of its operations needs to look again; false if the line is too long for
// that. The rfc5545 profile makes no room, but writes the UIDs held at once
// if the event might empty the buffer. The usual line is short enough that
// only a full block can leave too little room (OUTPUT_SMALL_SIZE): one test
// of its size, one of the buffer's.
inline bool reserve_event_room(calendar_output *out, std::size_t line_size)
{
	if (line_size > OUTPUT_SMALL_SIZE - EVENT_LINES_SIZE) [[unlikely]] {
		if (line_size > LINE_ROOM_LIMIT)
			return false;
		if constexpr (strict_profile)
			settle_uids_before(out, strict_event_size_limit(line_size));
		else
			output_reserve(&out->buffer, line_size + EVENT_LINES_SIZE);
		return true;
	}
	if constexpr (strict_profile)
		settle_uids_before(out, strict_event_size_limit(line_size));
	else if (out->buffer.length >= OUTPUT_BLOCK_SIZE) [[unlikely]]
		output_make_room(&out->buffer, line_size + EVENT_LINES_SIZE);
	return true;
}

// The identity lines and the event's last lines; settle says whether the
// UIDs held may have to be written first (reserve_event_room).
inline void write_identity_and_end(calendar_output *out, bool settle)
{
	constexpr std::size_t size = identity_lines.size + event_end_lines.size;
	if (settle)
		settle_uids_before(out, size);
	char *to = output_reserve(&out->buffer, size);
	put_identity_lines(out, to);
	std::memcpy(to + identity_lines.size, event_end_lines.bytes, event_end_lines.size);
	output_commit(&out->buffer, to + size);
}

inline unsigned write_event_begin(calendar_output *out, std::string_view title, std::uint64_t unusual, bool whole)
{
	if constexpr (strict_profile) {
		out->title_hashed = !whole;
		if (whole) {
			out->title_text = title;
		} else {
			out->title = hash_title(&out->uids, title);
			// Up to the DTSTART and DTEND lines, which come next.
			settle_uids_before(out, 4 * title.size() + event_begin_and_summary.size + TEXT_LINES_LIMIT +
							start_and_end_lines.size);
		}
	}
	return put_text_property<event_begin_and_summary, line_end>(&out->buffer, title, unusual, whole);
}

inline unsigned write_description_and_end(calendar_output *out, std::string_view text, std::uint64_t unusual,
					  bool whole)
{
	if constexpr (strict_profile) {
		if (!whole)
			settle_uids_before(out, 4 * text.size() + description_name.size + TEXT_LINES_LIMIT);
		const unsigned found =
			put_text_property<description_name, line_end>(&out->buffer, text, unusual, whole);
		write_identity_and_end(out, !whole);
		return found;
	} else {
		return put_text_property<description_name, description_end_and_event_end>(&out->buffer, text, unusual,
											  whole);
	}
}

inline void write_event_end(calendar_output *out)
{
	if constexpr (strict_profile) {
		write_identity_and_end(out, true);
	} else {
		output_put_fixed(&out->buffer, event_end_lines.bytes);
	}
}

inline void write_start_date(calendar_output *out, std::string_view text)
{
	read_start_date(&out->times, text);
}

inline start_readings write_start_time_and_end(calendar_output *out, std::string_view text)
{
	char *to = output_reserve(&out->buffer, start_and_end_lines.size);
	const start_readings readings = put_start_and_end(&out->times, text, to);
	if constexpr (strict_profile)
		derive_identity(out, to);
	output_commit(&out->buffer, to + start_and_end_lines.size);
	return readings;
}

inline start_readings write_start_and_end(calendar_output *out, std::string_view fields, std::size_t date_size)
{
	// Only the whole line's scan calls this: in the plain profile it has
	// made the event's room already. Its texts may be read far enough past
	// their ends for the reading of the date and time.
	static_assert(TEXT_READ_AHEAD >= LINE_TIMES_READ);
	char *to = strict_profile ? output_reserve(&out->buffer, start_and_end_lines.size)
				  : out->buffer.bytes + out->buffer.length;
	const start_readings readings = put_start_and_end_of(&out->times, fields, date_size, to);
	if constexpr (strict_profile)
		derive_identity(out, to);
	output_commit(&out->buffer, to + start_and_end_lines.size);
	return readings;
}

// What write_line_event tells of the date and time.
template <typename Report> inline void report_start(start_readings readings, Report report)
{
	if ((readings.date | readings.time) != 0) [[unlikely]] {
		report(2, readings.date);
		report(3, readings.time);
	}
}

template <typename Report>
inline void write_line_event(calendar_output *out, std::string_view title, std::string_view fields,
			     std::size_t date_size, const char *description, const char *description_end, Report report)
{
	unsigned found = 0;
	if constexpr (strict_profile) {
		found = write_event_begin(out, title, 0, true);
		if (found != 0) [[unlikely]]
			report(1, found);
		report_start(write_start_and_end(out, fields, date_size), report);
		if (description_end != nullptr) {
			found = write_description_and_end(
				out, {description, static_cast<std::size_t>(description_end - description)}, 0, true);
			if (found != 0) [[unlikely]]
				report(4, found);
		} else {
			write_event_end(out);
		}
	} else {
		// The event's place in the buffer is kept from line to line of it,
		// and the buffer's length set once, at its end.
		char *to = out->buffer.bytes + out->buffer.length;
		to = put_whole_text_property<event_begin_and_summary, line_end>(to, title, &found);
		if (found != 0) [[unlikely]]
			report(1, found);
		const start_readings readings = put_start_and_end_of(&out->times, fields, date_size, to);
		to += start_and_end_lines.size;
		report_start(readings, report);
		if (description_end != nullptr) {
			to = put_whole_text_property<description_name, description_end_and_event_end>(
				to, {description, static_cast<std::size_t>(description_end - description)}, &found);
			if (found != 0) [[unlikely]]
				report(4, found);
		} else {
			std::memcpy(to, event_end_lines.bytes, event_end_lines.size);
			to += event_end_lines.size;
		}
		output_commit(&out->buffer, to);
	}
}
