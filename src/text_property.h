// Text properties: a property's name, its text and its line end, in the
// output profile's form. The plain profile copies the text byte for byte
// (but for a carriage return inside it, a space); the rfc5545 profile
// escapes, folds and writes only UTF-8 without control characters.
//
// put_text_property is the one writer of a text property in both profiles.
// The usual text is copied in blocks as its unusual bytes are found
// (text_copy.h); a text that needs more goes to put_other_property
// (text_property.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "line_templates.h"
#include "output_buffer.h"
#include "text_bytes.h"
#include "text_copy.h"
#include "utf8.h"

// What writing a text found, for the warnings: a bit set of these.
// A carriage return followed by more of its field, written as a space:
// readers take a lone carriage return for a line end, so it could start a
// property of the text's choosing.
constexpr unsigned TEXT_CARRIAGE_RETURN = 1;
// Bytes that are not UTF-8 (RFC 3629): kept in the plain profile, read as
// Windows-1252 in the rfc5545 profile (windows_1252.h).
constexpr unsigned TEXT_INVALID_UTF8 = 2;
// Another control character, which RFC 5545 text cannot hold: dropped
// (rfc5545 profile only).
constexpr unsigned TEXT_CONTROL = 4;
constexpr unsigned TEXT_FINDINGS = TEXT_CARRIAGE_RETURN | TEXT_INVALID_UTF8 | TEXT_CONTROL;

// How a text is written, from what the reader knows of it: a bit set of
// these, 0 for a text in the list's own convention, where an escape that
// RFC 5545 knows (\n, \, and the others) is kept as one.
// A text whose backslashes are text (a quoted field's, or any in a list
// separated by commas or semicolons): the rfc5545 profile escapes each one.
constexpr unsigned TEXT_LITERAL = 1;
// A text that holds line feeds, each a line break (a quoted field's): both
// profiles write one as \n.
constexpr unsigned TEXT_LINE_BREAKS = 2;
// A list of texts whose commas separate them (CATEGORIES): the rfc5545
// profile leaves those commas as they are.
constexpr unsigned TEXT_LIST = 4;

// RFC 5545 section 3.1: lines of at most 75 octets, not counting the line
// end; a longer one goes on after a line end and one space.
constexpr std::size_t FOLD_LIMIT = 75;

// The rfc5545 profile's line end and the space that go between the lines
// of a folded property.
inline constexpr auto fold_text = line_end + " ";

// The fixed lines at the start of BEFORE, before the property's name: what
// the rfc5545 profile does not count in its lines' octets.
template <std::size_t N> constexpr std::size_t lines_before_name(const fixed_text<N> &before)
{
	return before.view().rfind('\n') + 1;
}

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

// The most bytes the folds of a text of size bytes add: a fold moves back at
// most three continuation bytes, so each line holds at least FOLD_LIMIT - 4
// octets of text but for the first, whose name may leave less.
constexpr std::size_t folds_size_limit(std::size_t size)
{
	return fold_text.size * (size / (FOLD_LIMIT - 4) + 2);
}

// The one fold loop: the size bytes of a text at p go on lines of at most
// FOLD_LIMIT octets, the first with room for room more of them; each fold
// goes in where a line is full, between two characters. part(p, n) is
// called with each line's part of the text, fold(rest, left) at each fold
// with the part of the text after it. Returns the room left on the last
// line.
template <class PART, class FOLD>
inline std::size_t fold_lines(const char *p, std::size_t size, std::size_t room, PART part, FOLD fold)
{
	while (size > room) {
		const std::size_t n = fold_point(p, room);
		part(p, n);
		fold(p + n, size - n);
		p += n;
		size -= n;
		room = FOLD_LIMIT - 1;
	}
	part(p, size);
	return room - size;
}

// A text of size bytes already copied unfolded to line, from text, folded
// in place, the first line with room for first octets: the bytes after each
// fold are copied again from the text, behind it, in blocks that may write
// up to 15 bytes past them. Returns the end of the last line's text.
inline char *fold_copied_text(char *line, const char *text, std::size_t size, std::size_t first)
{
	char *at = line;
	fold_lines(
		text, size, first, [&at](const char *, std::size_t n) { at += n; },
		[&at](const char *rest, std::size_t left) {
			std::memcpy(at, fold_text.bytes, fold_text.size);
			at += fold_text.size;
			copy_in_blocks(at, rest, left < FOLD_LIMIT ? left : FOLD_LIMIT);
		});
	return at;
}

// The profile's one writer of a text property that is more than a copy
// (text_property.cpp): one whose text needs a look at its bytes beyond the
// copy's (escapes, control characters or bytes that are not UTF-8 in the
// rfc5545 profile; carriage returns in the plain one), or one that does not
// fit the buffer's room. name is the property's name; its line end follows.
// form says how the text is written (TEXT_LITERAL, TEXT_LINE_BREAKS).
unsigned put_rfc5545_property(output_buffer *out, std::string_view name, std::string_view text, unsigned form);
unsigned put_plain_property(output_buffer *out, std::string_view name, std::string_view text, unsigned form);
inline unsigned put_other_property(output_buffer *out, std::string_view name, std::string_view text, unsigned form)
{
	if constexpr (strict_profile)
		return put_rfc5545_property(out, name, text, form);
	else
		return put_plain_property(out, name, text, form);
}

// What the plain profile finds in a text copied into the output buffer
// with its line end after it, whose unusual bytes may be anywhere, and the
// carriage returns in it that become spaces there (text_property.cpp).
unsigned check_plain_text(char *text, std::size_t size);

// The plain profile's check of a text copied into the buffer at copy whose
// unusual bytes are among found, with bits past its end that
// copy_text_in_blocks may have left: with its unusual bytes known, a text
// holds no carriage return, and only the blocks at them are looked at.
inline __attribute__((always_inline)) unsigned check_plain_copy(char *copy, std::size_t size, std::uint64_t found)
{
	if (found == UNUSUAL_ANYWHERE)
		return check_plain_text(copy, size);
	if (size < 64) {
		found &= (std::uint64_t{1} << size) - 1;
		if (found == 0)
			return 0;
	}
	return utf8_characters_at(copy, size, found) ? 0 : TEXT_INVALID_UTF8;
}

// Whether the rfc5545 profile's text copied at copy, whose unusual bytes
// from offset on are among found (none past its end), is only to be
// folded: its unusual bytes are all parts of UTF-8 characters. Its line
// end, written after it, is read.
inline __attribute__((always_inline)) bool rfc5545_copy_is_plain(const char *copy, std::size_t size,
								 std::uint64_t found, std::size_t offset = 0)
{
	if (found == 0)
		return true;
	if (found == UNUSUAL_ANYWHERE)
		return utf8_well_formed<rfc5545_ascii_unusual, true>(copy, size);
	return utf8_characters_at<rfc5545_ascii_unusual>(copy, size, found, offset);
}

// Copies the rfc5545 profile's text to copy in blocks, as
// copy_text_in_blocks does, and says whether it is only to be folded; the
// line end goes after it in whole blocks first, to be written over.
__attribute__((noinline)) inline bool copy_rfc5545_text(char *copy, std::string_view text)
{
	const std::size_t size = text.size();
	if (size >= 64 && size <= 128) {
		// The places of every unusual byte, in two masks.
		std::uint64_t low = 0;
		std::uint64_t high = 0;
		copy_long_text_in_blocks(copy, text.data(), size, &low, &high);
		put_whole_blocks<line_end>(copy + size);
		return rfc5545_copy_is_plain(copy, size, low) && rfc5545_copy_is_plain(copy, size, high, 64);
	}
	std::uint64_t found = copy_text_in_blocks(copy, text.data(), size);
	put_whole_blocks<line_end>(copy + size);
	if (size < 64)
		found &= (std::uint64_t{1} << size) - 1;
	return rfc5545_copy_is_plain(copy, size, found);
}

// The usual text of the rfc5545 profile that is too long for one line:
// BEFORE, the text copied in blocks as one line, folded in place, and
// AFTER, at to, if its unusual bytes are all parts of UTF-8 characters and
// the buffer has the room. Returns the end of what it wrote, or nullptr,
// with nothing written, if not.
template <const auto &BEFORE, const auto &AFTER>
inline char *put_folded_text(output_buffer *out, char *to, std::string_view text)
{
	constexpr std::size_t N = BEFORE.size;
	constexpr std::size_t FIRST = FOLD_LIMIT - (N - lines_before_name(BEFORE));
	static_assert(FIRST > 3, "a fold moves back at most three bytes");
	if (N + text.size() + folds_size_limit(text.size()) + AFTER.size > output_room_at(out, to))
		return nullptr;
	put_in_blocks<BEFORE>(to);
	char *copy = to + N;
	if (!copy_rfc5545_text(copy, text))
		return nullptr;
	char *end = fold_copied_text(copy, text.data(), text.size(), FIRST);
	put_in_blocks<AFTER>(end);
	return end + AFTER.size;
}

// What put_text_property hands to put_other_property, with the buffer's
// bytes up to to committed: the fixed lines of BEFORE, the property itself,
// and what AFTER has past its line end. Returns the end of the buffer's
// bytes.
template <const auto &BEFORE, const auto &AFTER>
inline char *put_other_text_property(output_buffer *out, char *to, std::string_view text, unsigned form,
				     unsigned *found)
{
	constexpr std::size_t LINES = lines_before_name(BEFORE);
	output_commit(out, to);
	if constexpr (LINES > 0)
		output_put(out, BEFORE.view().substr(0, LINES));
	*found = put_other_property(out, BEFORE.view().substr(LINES), text, form);
	if constexpr (AFTER.size > line_end.size)
		output_put(out, AFTER.view().substr(line_end.size));
	return out->bytes + out->length;
}

// One text property at to, the end of the buffer's bytes: BEFORE (its name
// and whatever fixed lines go before it), the text, and AFTER (its line end
// and whatever fixed lines follow). unusual tells the unusual bytes that
// the copy does not find: the carriage returns in the plain profile; form
// how the text is written (TEXT_LITERAL, TEXT_LINE_BREAKS): a text with line
// breaks is written by put_other_property, a literal one by it too where
// it holds a backslash (an unusual byte of the rfc5545 profile). The
// usual text is copied as it is, with one check for room, which the plain
// profile leaves out when ROOM_MADE says the event's room was made; only a
// text with unusual bytes is looked at again, in the blocks at them
// (utf8_characters_at). The rfc5545 profile copies a text that needs no fold
// and whose unusual bytes are all parts of UTF-8 characters, and folds a
// longer one in place; any other is written by put_other_property. Returns
// the end of what it wrote, which the caller commits, and what it found
// (TEXT_ bits) in *found.
template <const auto &BEFORE, const auto &AFTER, bool ROOM_MADE>
inline __attribute__((always_inline)) char *put_text_property(output_buffer *out, char *to, std::string_view text,
							      std::uint64_t unusual, unsigned form, unsigned *found)
{
	constexpr std::size_t N = BEFORE.size;
	constexpr std::size_t M = AFTER.size;
	static_assert(M >= line_end.size);
	const std::size_t size = N + text.size() + M;
	*found = 0;
	if ((form & TEXT_LINE_BREAKS) != 0) [[unlikely]]
		return put_other_text_property<BEFORE, AFTER>(out, to, text, form, found);
	if constexpr (strict_profile) {
		// Lines are folded from the property's name on.
		constexpr std::size_t LINE_ROOM = FOLD_LIMIT - (N - lines_before_name(BEFORE));
		if (text.size() > LINE_ROOM) {
			char *end = put_folded_text<BEFORE, AFTER>(out, to, text);
			if (end != nullptr)
				return end;
			return put_other_text_property<BEFORE, AFTER>(out, to, text, form, found);
		}
		if (size > output_room_at(out, to)) [[unlikely]]
			return put_other_text_property<BEFORE, AFTER>(out, to, text, form, found);
	} else if constexpr (!ROOM_MADE) {
		if (size > output_room_at(out, to)) [[unlikely]]
			return put_other_text_property<BEFORE, AFTER>(out, to, text, form, found);
	}
	put_in_blocks<BEFORE>(to);
	char *copy = to + N;
	std::uint64_t unusual_found = unusual;
	if constexpr (strict_profile)
		unusual_found |= copy_text_in_blocks(copy, text.data(), text.size());
	else
		unusual_found |= copy_text_in_blocks_inlined(copy, text.data(), text.size());
	if constexpr (strict_profile) {
		// The bits past a shorter text's end are cleared.
		if (text.size() < 64)
			unusual_found &= (std::uint64_t{1} << text.size()) - 1;
		// The copy is left uncommitted, to be written over.
		put_in_blocks<AFTER>(copy + text.size());
		if (unusual_found != 0 && !rfc5545_copy_is_plain(copy, text.size(), unusual_found)) [[unlikely]]
			return put_other_text_property<BEFORE, AFTER>(out, to, text, form, found);
	} else {
		put_in_blocks<AFTER>(copy + text.size());
		if (unusual_found != 0) [[unlikely]]
			*found = check_plain_copy(copy, text.size(), unusual_found);
	}
	return to + size;
}
