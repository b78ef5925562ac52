// UTF-8 validation against a reference built from the encoder alone: every
// code point is encoded, and a byte string is a character exactly when it
// is one of those encodings, and the start of an ill-formed sequence when it
// is a proper prefix of one. Nothing in the reference knows the byte ranges
// the validator's automaton is made of.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text_bytes.h"
#include "utf8.h"

namespace {

using namespace std::string_literals;

// A set of byte strings of one length n, as one bit map of the last n - 1
// bytes for each first byte that occurs.
class byte_string_set {
      public:
	explicit byte_string_set(std::size_t length) : length_(length)
	{
	}

	void insert(const unsigned char *bytes)
	{
		std::vector<std::uint8_t> &map = storage_[bytes[0]];
		if (map.empty()) {
			map.assign((std::size_t{1} << (8 * (length_ - 1))) / 8 + 1, 0);
			maps_[bytes[0]] = map.data();
		}
		const std::size_t key = rest_key(bytes);
		map[key / 8] = static_cast<std::uint8_t>(map[key / 8] | (1U << (key % 8)));
	}

	bool contains(const unsigned char *bytes) const
	{
		const std::uint8_t *map = maps_[bytes[0]];
		if (map == nullptr)
			return false;
		const std::size_t key = rest_key(bytes);
		return ((map[key / 8] >> (key % 8)) & 1U) != 0;
	}

      private:
	std::size_t rest_key(const unsigned char *bytes) const
	{
		std::size_t key = 0;
		for (std::size_t i = 1; i < length_; ++i)
			key = key << 8 | bytes[i];
		return key;
	}

	std::size_t length_;
	std::array<std::vector<std::uint8_t>, 256> storage_;
	// The storage's bit maps as plain pointers, which keep the many
	// look-ups cheap in unoptimised builds too.
	const std::uint8_t *maps_[256] = {};
};

// The UTF-8 encoding of a scalar value, as RFC 3629 section 3 writes it.
std::size_t encode(std::uint32_t code_point, unsigned char *out)
{
	if (code_point < 0x80) {
		out[0] = static_cast<unsigned char>(code_point);
		return 1;
	}
	if (code_point < 0x800) {
		out[0] = static_cast<unsigned char>(0xC0 | code_point >> 6);
		out[1] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
		return 2;
	}
	if (code_point < 0x10000) {
		out[0] = static_cast<unsigned char>(0xE0 | code_point >> 12);
		out[1] = static_cast<unsigned char>(0x80 | (code_point >> 6 & 0x3F));
		out[2] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
		return 3;
	}
	out[0] = static_cast<unsigned char>(0xF0 | code_point >> 18);
	out[1] = static_cast<unsigned char>(0x80 | (code_point >> 12 & 0x3F));
	out[2] = static_cast<unsigned char>(0x80 | (code_point >> 6 & 0x3F));
	out[3] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
	return 4;
}

struct reference_decoder {
	// characters[n]: the encodings of n bytes; starts[n]: the byte strings
	// of n bytes that begin some longer encoding.
	std::vector<byte_string_set> characters;
	std::vector<byte_string_set> starts;

	reference_decoder()
	{
		for (std::size_t n = 0; n <= 4; ++n) {
			characters.emplace_back(n > 0 ? n : 1);
			starts.emplace_back(n > 0 ? n : 1);
		}
		for (std::uint32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
			if (code_point >= 0xD800 && code_point <= 0xDFFF)
				continue;
			unsigned char bytes[4];
			const std::size_t length = encode(code_point, bytes);
			characters[length].insert(bytes);
			for (std::size_t n = 1; n < length; ++n)
				starts[n].insert(bytes);
		}
	}

	// The length of the character at text[at], or 0 if none starts there.
	std::size_t character_length(const unsigned char *text, std::size_t size, std::size_t at) const
	{
		for (std::size_t n = 1; n <= 4 && at + n <= size; ++n) {
			if (characters[n].contains(text + at))
				return n;
		}
		return 0;
	}

	std::size_t valid_prefix(const unsigned char *text, std::size_t size) const
	{
		std::size_t at = 0;
		while (at < size) {
			const std::size_t length = character_length(text, size, at);
			if (length == 0)
				break;
			at += length;
		}
		return at;
	}

	// The maximal subpart at text[at]: the longest start of an encoding
	// there, or the one byte.
	std::size_t invalid_length(const unsigned char *text, std::size_t size, std::size_t at) const
	{
		std::size_t length = 1;
		for (std::size_t n = 1; n <= 3 && at + n <= size; ++n) {
			if (starts[n].contains(text + at))
				length = n;
		}
		return length;
	}
};

const reference_decoder &reference()
{
	static const auto decoder = std::make_unique<reference_decoder>();
	return *decoder;
}

std::size_t valid_prefix(const unsigned char *text, std::size_t size)
{
	return utf8_valid_prefix(reinterpret_cast<const char *>(text), size);
}

std::size_t invalid_length(const unsigned char *text, std::size_t size)
{
	return utf8_invalid_length(reinterpret_cast<const char *>(text), size);
}

// The ways a text is asked whether it is well-formed, all of which must
// agree with the reference: the whole-text check reading only the text,
// reading past it, without SSE2, and the check at a copy's places. Each gets
// the text as the writer has it: after ASCII bytes, with its line end and
// zero bytes (or bytes that are not ASCII) after it; the first copies it to
// storage of its own size, so that a read past it is seen by the
// sanitizers.
struct well_formed_way {
	const char *name;
	bool (*check)(const char *text, std::size_t size);
	// After the line end, bytes that are not ASCII: what may follow a copy
	// of the plain profile's title, the rest of its line.
	bool bytes_after;
};

// The check at places as the writers ask it: the places are the bytes of
// 0x80 and more, in masks of 64 bytes at most, the rest of a longer text
// checked whole.
bool well_formed_at_places(const char *text, std::size_t size)
{
	std::uint64_t halves[2] = {0, 0};
	for (std::size_t i = 0; i < size; ++i) {
		if (static_cast<unsigned char>(text[i]) >= 0x80) {
			if (i >= 128)
				return utf8_well_formed<no_other_bytes, true>(text, size);
			halves[i / 64] |= std::uint64_t{1} << (i % 64);
		}
	}
	return (halves[0] == 0 || utf8_characters_at(text, size, halves[0])) &&
	       (halves[1] == 0 || utf8_characters_at(text, size, halves[1], 64));
}

const well_formed_way well_formed_ways[] = {
	{"whole text",
	 [](const char *text, std::size_t size) {
		 const std::vector<char> own(text, text + size);
		 return utf8_well_formed(own.data(), size);
	 }},
	{"whole text, reading past it",
	 [](const char *text, std::size_t size) { return utf8_well_formed<no_other_bytes, true>(text, size); }},
	{"without SSE2",
	 [](const char *text, std::size_t size) {
		 return utf8_blocks::well_formed_portable<no_other_bytes>(text, size);
	 }},
	{"at places", well_formed_at_places},
	{"at places, before bytes that are not ASCII", well_formed_at_places, true},
};

// A text where the writer has it: 16 ASCII bytes before it, its line end
// and 15 zero bytes after it.
class copied_text {
      public:
	explicit copied_text(std::size_t size, bool bytes_after = false) : bytes_(16 + size + 16, '\0')
	{
		std::fill(bytes_.begin(), bytes_.begin() + 16, 'a');
		if (bytes_after) {
			for (std::size_t i = 16 + size; i < bytes_.size(); ++i)
				bytes_[i] = static_cast<char>(i % 2 == 0 ? 0xA9 : 0xC3);
		}
		bytes_[16 + size] = '\n';
	}

	char *data()
	{
		return bytes_.data() + 16;
	}

      private:
	std::vector<char> bytes_;
};

// Whether every way says of the size bytes at text what the reference
// says: well-formed or not.
void check_ways(const unsigned char *text, std::size_t size, bool expected)
{
	copied_text copy(size);
	copied_text copy_before_bytes(size, true);
	std::memcpy(copy.data(), text, size);
	std::memcpy(copy_before_bytes.data(), text, size);
	for (const well_formed_way &way : well_formed_ways) {
		if (way.check((way.bytes_after ? copy_before_bytes : copy).data(), size) != expected) {
			std::string hex;
			for (std::size_t i = 0; i < size && i < 80; ++i) {
				char digits[4];
				std::snprintf(digits, sizeof digits, "%02X ", text[i]);
				hex += digits;
			}
			ADD_FAILURE() << way.name << ": " << hex << (expected ? "is" : "is not") << " well-formed";
			return;
		}
	}
}

// Valid text of two-byte characters after a lone ASCII byte, which puts a
// sequence placed after it at every offset within the validator's blocks,
// and the same after it: its first byte, C3, is a lead, which ends any
// sequence that was cut short before it. In such a context a sequence
// stops the valid prefix where it does alone.
constexpr std::size_t CONTEXT_SIZE = 32;
std::array<unsigned char, CONTEXT_SIZE> two_byte_text()
{
	std::array<unsigned char, CONTEXT_SIZE> text{};
	for (std::size_t i = 0; i < CONTEXT_SIZE; i += 2) {
		text[i] = 0xC3;
		text[i + 1] = 0xA9;
	}
	return text;
}

struct sequence_checker {
	const reference_decoder &ref = reference();
	std::array<unsigned char, CONTEXT_SIZE> context = two_byte_text();
	std::array<unsigned char, 4 * CONTEXT_SIZE> in_context{};
	std::uint64_t checked = 0;

	// Checks the n bytes alone and, unless told not to, inside valid text
	// at an offset that changes from one call to the next.
	void check(const unsigned char *bytes, std::size_t n, bool also_in_context = true)
	{
		const std::size_t expected = ref.valid_prefix(bytes, n);
		const std::size_t got = valid_prefix(bytes, n);
		std::size_t expected_invalid = 0;
		if (got != expected) {
			ADD_FAILURE() << describe(bytes, n) << ": valid prefix " << got << ", expected " << expected;
			return;
		}
		if (expected < n) {
			expected_invalid = ref.invalid_length(bytes, n, expected);
			const std::size_t got_invalid = invalid_length(bytes + expected, n - expected);
			if (got_invalid != expected_invalid) {
				ADD_FAILURE() << describe(bytes, n) << ": invalid length " << got_invalid
					      << ", expected " << expected_invalid;
				return;
			}
		}

		check_ways(bytes, n, expected == n);
		if (!also_in_context)
			return;
		// After ASCII, at an offset from 0 to 47 in the blocks, and before
		// the end or more ASCII.
		std::size_t ascii_size = checked % 48;
		std::memset(in_context.data(), 'x', ascii_size);
		std::memcpy(in_context.data() + ascii_size, bytes, n);
		ascii_size += n;
		const std::size_t after = checked % 5 == 0 ? 0 : checked % 19;
		std::memset(in_context.data() + ascii_size, 'z', after);
		check_ways(in_context.data(), ascii_size + after, expected == n);
		const std::size_t before = 1 + 2 * (checked % 8);
		std::size_t size = 0;
		in_context[size++] = 'x';
		for (std::size_t i = 1; i < before; ++i)
			in_context[size++] = context[i - 1];
		for (std::size_t i = 0; i < n; ++i)
			in_context[size++] = bytes[i];
		for (unsigned char c : context)
			in_context[size++] = c;
		const std::size_t got_in_context = valid_prefix(in_context.data(), size);
		const std::size_t expected_in_context = expected < n ? before + expected : size;
		check_ways(in_context.data(), size, expected_in_context == size);
		if (got_in_context != expected_in_context) {
			ADD_FAILURE() << describe(bytes, n) << " after " << before << " bytes: valid prefix "
				      << got_in_context << ", expected " << expected_in_context;
		} else if (expected < n) {
			const std::size_t got_invalid =
				invalid_length(in_context.data() + got_in_context, size - got_in_context);
			if (got_invalid != expected_invalid)
				ADD_FAILURE() << describe(bytes, n) << " after " << before << " bytes: invalid length "
					      << got_invalid << ", expected " << expected_invalid;
		}
		++checked;
	}

	static std::string describe(const unsigned char *bytes, std::size_t n)
	{
		std::string text;
		for (std::size_t i = 0; i < n; ++i) {
			char hex[4];
			std::snprintf(hex, sizeof hex, "%s%02X", i > 0 ? " " : "", bytes[i]);
			text += hex;
		}
		return text;
	}
};

// Every sequence of one, two and three bytes.
// Under the sanitizers, which are here to see reads past a text, the
// exhaustive tests take every SANITIZED_STEP-th sequence, a different one
// each round, so that every byte value still comes in every place.
#if defined(QUINTARO_SANITIZED)
constexpr unsigned SANITIZED_STEP = 7;
#else
constexpr unsigned SANITIZED_STEP = 1;
#endif

TEST(utf8, every_sequence_of_up_to_three_bytes)
{
	sequence_checker checker;
	unsigned char bytes[3];
	for (unsigned a = 0; a < 256; ++a) {
		bytes[0] = static_cast<unsigned char>(a);
		checker.check(bytes, 1);
		for (unsigned b = 0; b < 256; ++b) {
			bytes[1] = static_cast<unsigned char>(b);
			checker.check(bytes, 2);
			for (unsigned c = (a + b) % SANITIZED_STEP; c < 256; c += SANITIZED_STEP) {
				bytes[2] = static_cast<unsigned char>(c);
				checker.check(bytes, 3);
			}
		}
	}
}

// Every four-byte sequence that starts with a four-byte lead, F0 to F4.
// Inside valid text, which is the slow part in unoptimised builds, go those
// whose last byte decides, and a sample of the rest.
TEST(utf8, every_four_byte_sequence_with_a_four_byte_lead)
{
	sequence_checker checker;
	unsigned char bytes[4];
	for (unsigned a = 0xF0; a <= 0xF4; ++a) {
		bytes[0] = static_cast<unsigned char>(a);
		for (std::uint32_t rest = a % SANITIZED_STEP; rest < (1U << 24); rest += SANITIZED_STEP) {
			bytes[1] = static_cast<unsigned char>(rest >> 16);
			bytes[2] = static_cast<unsigned char>(rest >> 8);
			bytes[3] = static_cast<unsigned char>(rest);
			checker.check(bytes, 4, rest % 17 == 0 || checker.ref.starts[3].contains(bytes));
		}
	}
}

// Four-byte sequences with any other first byte, sampled: uniformly, and
// built from the bytes around the range boundaries, where the faults are.
TEST(utf8, sampled_four_byte_sequences)
{
	static constexpr unsigned char EDGES[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
						  0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0,
						  0xF4, 0xF5, 0xF7, 0xF8, 0xFB, 0xFC, 0xFE, 0xFF};
	sequence_checker checker;
	unsigned char bytes[4];
	for (unsigned char a : EDGES) {
		for (unsigned char b : EDGES) {
			for (unsigned char c : EDGES) {
				for (unsigned char d : EDGES) {
					bytes[0] = a;
					bytes[1] = b;
					bytes[2] = c;
					bytes[3] = d;
					checker.check(bytes, 4);
				}
			}
		}
	}
	std::mt19937_64 random(20261220);
	for (int i = 0; i < 4'000'000; ++i) {
		const std::uint64_t value = random();
		for (std::size_t k = 0; k < 4; ++k)
			bytes[k] = static_cast<unsigned char>(value >> (8 * k));
		checker.check(bytes, 4);
	}
}

// U+FFFD for every maximal subpart, as a converter uses the two functions.
std::string with_replacements(std::string_view text)
{
	std::string result;
	while (!text.empty()) {
		const std::size_t valid = utf8_valid_prefix(text.data(), text.size());
		result.append(text.substr(0, valid));
		text.remove_prefix(valid);
		if (text.empty())
			break;
		const std::size_t invalid = utf8_invalid_length(text.data(), text.size());
		EXPECT_GE(invalid, 1U);
		EXPECT_LE(invalid, 3U);
		result += "\xEF\xBF\xBD";
		text.remove_prefix(invalid);
	}
	return result;
}

#define R "\xEF\xBF\xBD"

struct named_case {
	const char *name;
	std::string text;
	std::string replaced;
};

const named_case named_cases[] = {
	{"ASCII", "Team meeting", "Team meeting"},
	{"mixed valid text",
	 "Gr\xC3\xBC\xC3\x9F"
	 "e, \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80!",
	 "Gr\xC3\xBC\xC3\x9F"
	 "e, \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80!"},
	{"the last code points of each length", "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF",
	 "\x7F\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF"},
	{"the first code points of each length", "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80",
	 "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80"},
	{"around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", "\xED\x9F\xBF\xEE\x80\x80"},
	{"zero byte", "a\0b"s, "a\0b"s},
	{"overlong two bytes", "\xC0\x80", R R},
	{"overlong two bytes of the largest", "\xC1\xBF", R R},
	{"overlong three bytes", "\xE0\x80\x80", R R R},
	{"overlong three bytes of the largest", "\xE0\x9F\xBF", R R R},
	{"overlong four bytes", "\xF0\x80\x80\x80", R R R R},
	{"overlong four bytes of the largest", "\xF0\x8F\xBF\xBF", R R R R},
	{"first surrogate", "\xED\xA0\x80", R R R},
	{"last surrogate", "\xED\xBF\xBF", R R R},
	{"surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", R R R R R R},
	{"past U+10FFFF", "\xF4\x90\x80\x80", R R R R},
	{"lead F5", "\xF5\x80\x80\x80", R R R R},
	{"lead FF", "\xFF", R},
	{"old five-byte form", "\xF8\x88\x80\x80\x80", R R R R R},
	{"two-byte cut at the end", "a\xC3", "a" R},
	{"three-byte cut at the end", "a\xE2\x82", "a" R},
	{"four-byte cut at the end", "a\xF0\x9F\x98", "a" R},
	{"cut by ASCII", "\xE2\x82x", R "x"},
	{"cut by another character", "\xF0\x9F\xC3\xA9", R "\xC3\xA9"},
	{"stray continuation byte",
	 "a\x80"
	 "b",
	 "a" R "b"},
	{"continuation bytes after a character", "\xC3\xA9\xA9\xBF", "\xC3\xA9" R R},
	{"Latin-1 at the end", "Caf\xE9", "Caf" R},
	{"Latin-1 in the middle", "Caf\xE9 au lait, na\xEFve", "Caf" R " au lait, na" R "ve"},
	// The Unicode Standard's example of maximal subparts (chapter 3,
	// table 3-8): F1 80 80, E1 80 and C2 each become one U+FFFD.
	{"Unicode table 3-8", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" R R R "b" R "c" R R "d"},
};

#undef R

TEST(utf8, named_cases)
{
	for (const named_case &c : named_cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(with_replacements(c.text), c.replaced);
		EXPECT_EQ(is_valid_utf8(c.text.data(), c.text.size()), c.text == c.replaced);
	}
}

std::string joined(std::string_view a, std::string_view b, std::string_view c = {})
{
	std::string text;
	text.reserve(a.size() + b.size() + c.size());
	text.append(a).append(b).append(c);
	return text;
}

// The same cases after text of ASCII mixed with characters of one length,
// and before ASCII or at the end, so that they fall at every offset of the
// ASCII skip's words and of the automaton's blocks, and across their ends.
TEST(utf8, named_cases_at_every_offset)
{
	const std::string fillers[] = {"x", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
	for (const named_case &c : named_cases) {
		SCOPED_TRACE(c.name);
		for (const std::string &filler : fillers) {
			std::string prefix;
			for (std::size_t before = 0; before < 40; ++before) {
				const std::string suffix(before % 7 == 0 ? 1 : 33, 'z');
				ASSERT_EQ(with_replacements(joined(prefix, c.text, suffix)),
					  joined(prefix, c.replaced, suffix))
					<< "after " << prefix.size() << " bytes";
				for (const std::string &text : {joined(prefix, c.text, suffix), joined(prefix, c.text)})
					check_ways(reinterpret_cast<const unsigned char *>(text.data()), text.size(),
						   c.text == c.replaced);
				ASSERT_EQ(with_replacements(joined(prefix, c.text)), joined(prefix, c.replaced))
					<< "at the end after " << prefix.size() << " bytes";
				prefix += before % 3 == 0 ? filler : "y";
			}
		}
	}
}

// Random texts made of ASCII runs, characters of every length and random
// bytes, against the reference walked over the whole text.
TEST(utf8, random_texts)
{
	const reference_decoder &ref = reference();
	std::mt19937_64 random(5545);
	std::vector<unsigned char> text;
	for (int round = 0; round < 200'000; ++round) {
		text.clear();
		const std::size_t pieces = random() % 24;
		for (std::size_t i = 0; i < pieces; ++i) {
			const std::uint64_t choice = random();
			switch (choice % 4) {
			case 0:
				text.insert(text.end(), choice >> 8 & 31, 'a');
				break;
			case 1:
			case 2: {
				unsigned char bytes[4];
				std::uint32_t code_point = static_cast<std::uint32_t>(choice >> 8) % 0x110000;
				if (code_point >= 0xD800 && code_point <= 0xDFFF)
					code_point = 0xFFFD;
				text.insert(text.end(), bytes, bytes + encode(code_point, bytes));
				break;
			}
			default:
				text.push_back(static_cast<unsigned char>(choice >> 8));
			}
		}
		const std::size_t expected = ref.valid_prefix(text.data(), text.size());
		ASSERT_EQ(valid_prefix(text.data(), text.size()), expected) << "round " << round;
		check_ways(text.data(), text.size(), expected == text.size());
		if (expected < text.size()) {
			ASSERT_EQ(invalid_length(text.data() + expected, text.size() - expected),
				  ref.invalid_length(text.data(), text.size(), expected))
				<< "round " << round;
		}
	}
}

} // namespace

namespace {

// The expected length of the character of more than one byte at the start
// of text: the shortest prefix of two or more bytes that is valid.
std::size_t first_character_length(const std::string &text)
{
	for (std::size_t size = 2; size <= 4 && size <= text.size(); ++size) {
		if (utf8_valid_prefix(text.data(), size) == size)
			return size;
	}
	return 0;
}

// utf8_sequence_at against the validator, on every start of up to three
// bytes with a lead of 0x80 or more and every four-byte one with a lead of
// F0 to F4, each with a byte after it.
TEST(utf8_sequence_at, agrees_with_the_validator)
{
	std::string text(4, '\0');
	for (unsigned a = 0x80; a < 256; ++a) {
		for (unsigned b = 0; b < 256; ++b) {
			for (unsigned c = 0; c < 256; c += (a >= 0xF0 && a <= 0xF4) ? 1 : 256) {
				for (unsigned d : {0x41u, 0x80u, 0xBFu}) {
					text = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
						static_cast<char>(d)};
					for (std::size_t size = 1; size <= 4; ++size) {
						const std::string head = text.substr(0, size);
						ASSERT_EQ(utf8_sequence_at(head.data(), size),
							  first_character_length(head))
							<< std::hex << a << ' ' << b << ' ' << c << ' ' << d << ", "
							<< size;
					}
				}
			}
		}
	}
}

} // namespace

namespace {

// The rfc5545 profile asks the same checks with the ASCII bytes its text
// cannot hold as they are counted as faults: its copy marks those bytes as
// places too, so at places a place that is ASCII is one.
struct rfc5545_case {
	const char *name;
	std::string text;
	bool plain;
};

const rfc5545_case rfc5545_cases[] = {
	{"ASCII", "Team meeting", true},
	{"Latin", "Caf\xC3\xA9 in Z\xC3\xBCrich", true},
	{"all lengths", "\xD0\x96 \xE6\x9D\xB1 \xF0\x9F\x98\x80", true},
	{"comma", "Caf\xC3\xA9, bar", false},
	{"semicolon", "a;b", false},
	{"backslash", "a\\b", false},
	{"tab", "a\tb", false},
	{"delete", "a\x7F", false},
	{"not UTF-8", "Caf\xE9", false},
};

TEST(utf8, counts_the_rfc5545_profiles_ascii_faults_in_every_way)
{
	for (const rfc5545_case &c : rfc5545_cases) {
		SCOPED_TRACE(c.name);
		for (std::size_t before = 0; before < 40; ++before) {
			const std::string text = std::string(before, 'x') + c.text;
			copied_text copy(text.size());
			std::memcpy(copy.data(), text.data(), text.size());
			std::uint64_t places = 0;
			for (std::size_t i = 0; i < text.size(); ++i)
				places |= std::uint64_t{is_unusual_in_rfc5545_text(static_cast<unsigned char>(text[i]))}
					  << i;
			EXPECT_EQ(utf8_well_formed<rfc5545_ascii_unusual>(copy.data(), text.size()), c.plain) << before;
			EXPECT_EQ((utf8_well_formed<rfc5545_ascii_unusual, true>(copy.data(), text.size())), c.plain)
				<< before;
			EXPECT_EQ(utf8_blocks::well_formed_portable<rfc5545_ascii_unusual>(copy.data(), text.size()),
				  c.plain)
				<< before;
			if (places != 0)
				EXPECT_EQ(utf8_characters_at<rfc5545_ascii_unusual>(copy.data(), text.size(), places),
					  c.plain)
					<< before;
		}
	}
}

} // namespace
