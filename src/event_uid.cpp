// Event UIDs: XXH3-128 hashes made version-8 UUIDs, and the Bloom filter that
// keeps them unique within a document.
//
// A UID's 128 bits, as two 64-bit words in the order they are written:
//
//     high  60 bits of hash, with the version nibble 8 in bits 15-12
//     low   the variant bits 10 in bits 63-62, then in bit 61 the form:
//           0  derived from the title and the start: 61 bits of hash
//           1  derived from them and the ordinal number: the ordinal in the
//              61 bits, and high hashed with the ordinal too
//
// The form bit keeps the two forms apart, and the ordinal makes every UID of
// the second form different from every other, so two events could share a
// UID only if both were of the first form; the Bloom filter holds every UID
// of that form written so far and has no false negatives, so the later one
// always gets the second form instead. This holds for up to 2^61 events,
// more than any input can have.
//
// The hash inputs are fixed byte strings, the same on every machine: the
// title's hash in XXH3's canonical (big-endian) form, the 15 characters of
// the start and, in the second form, the ordinal as 8 big-endian bytes, all
// hashed with the publisher domain's hash as seed.

// Inlined, so that the hash of the UID's fixed-size input is specialised for
// its size, and no call goes through the shared library.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "event_uid.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint64_t VERSION_MASK = std::uint64_t{0xf} << 12;
constexpr std::uint64_t VERSION_8 = std::uint64_t{0x8} << 12;
constexpr std::uint64_t FORM_MASK = std::uint64_t{0x7} << 61;
constexpr std::uint64_t TITLE_AND_START_FORM = std::uint64_t{0x4} << 61;
constexpr std::uint64_t ORDINAL_FORM = std::uint64_t{0x5} << 61;

constexpr std::size_t TITLE_HASH_SIZE = 16;
constexpr std::size_t ORDINAL_SIZE = 8;

void put_big_endian(unsigned char *to, std::uint64_t value)
{
	if constexpr (std::endian::native == std::endian::little)
		value = __builtin_bswap64(value);
	std::memcpy(to, &value, 8);
}

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" at to, the UID's 16 bytes, high word
// first, as lower-case hexadecimal digits.
#if defined(__SSE2__)
// The dashes are the only bytes at to that are left as they are, so they
// must be there already: the identity lines' template has them.
void put_uuid_digits(std::uint64_t high, std::uint64_t low, char *to)
{
	const __m128i v = _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<long long>(__builtin_bswap64(high))),
					     _mm_cvtsi64_si128(static_cast<long long>(__builtin_bswap64(low))));
	const __m128i nibble = _mm_set1_epi8(0x0f);
	const __m128i high_nibbles = _mm_and_si128(_mm_srli_epi16(v, 4), nibble);
	const __m128i low_nibbles = _mm_and_si128(v, nibble);
	// Each nibble to its digit: '0' + n, and 39 more for 'a' to 'f'.
	const auto digits = [](__m128i n) {
		const __m128i letters =
			_mm_and_si128(_mm_cmpgt_epi8(n, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
		return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), letters);
	};
	// The high word's 16 digits, then the low word's, in groups of 8, 4, 4,
	// 4 and 12 between the dashes; each group is stored whole or in 32-bit
	// parts that the shuffles bring to the front.
	const __m128i first = digits(_mm_unpacklo_epi8(high_nibbles, low_nibbles));
	const __m128i second = digits(_mm_unpackhi_epi8(high_nibbles, low_nibbles));
	_mm_storel_epi64(reinterpret_cast<__m128i *>(to), first);
	_mm_storeu_si32(to + 9, _mm_shuffle_epi32(first, 2));
	_mm_storeu_si32(to + 14, _mm_shuffle_epi32(first, 3));
	_mm_storeu_si32(to + 19, second);
	_mm_storel_epi64(reinterpret_cast<__m128i *>(to + 24), _mm_shuffle_epi32(second, 1 | 2 << 2));
	_mm_storeu_si32(to + 32, _mm_shuffle_epi32(second, 3));
}
#else
void put_uuid_digits(std::uint64_t high, std::uint64_t low, char *to)
{
	static constexpr char hex[] = "0123456789abcdef";
	std::size_t at = 0;
	for (std::size_t digit = 0; digit < 32; ++digit) {
		if (at == 8 || at == 13 || at == 18 || at == 23)
			++at;
		const std::uint64_t word = digit < 16 ? high : low;
		to[at++] = hex[(word >> (60 - 4 * (digit % 16))) & 15];
	}
}
#endif

void put_uuid(std::uint64_t high, std::uint64_t low, char *to)
{
	to[8] = '-';
	to[13] = '-';
	to[18] = '-';
	to[23] = '-';
	put_uuid_digits(high, low, to);
}

// Looks the UID up in the filter and adds it. Returns true if it may have
// been added before. The key is made of the UID as written, so that equal
// UIDs always have equal keys; where one word has fixed bits, the other
// word's hash bits take their place.
std::uint64_t filter_key(std::uint64_t high, std::uint64_t low)
{
	return high ^ low;
}

const std::uint64_t *filter_line(const uid_registry *registry, std::uint64_t high, std::uint64_t low)
{
	return registry->filter[filter_key(high, low) >> 48];
}

// Each word's bit, by its position, from a table.
constexpr auto WORD_BITS = [] {
	struct {
		std::uint64_t bits[64];
	} table{};
	for (std::size_t k = 0; k < 64; ++k)
		table.bits[k] = std::uint64_t{1} << k;
	return table;
}();

// The bit that the key gives word i of its line.
std::uint64_t key_bit(std::uint64_t key, std::size_t i)
{
	return WORD_BITS.bits[(key >> (6 * i)) & 63];
}

bool filter_test_and_add(uid_registry *registry, std::uint64_t high, std::uint64_t low)
{
	const std::uint64_t key = filter_key(high, low);
	std::uint64_t *line = registry->filter[key >> 48];
#if defined(__SSE2__)
	// Two words at a time: the line with the UID's bits set is compared
	// with the line as it was, byte for byte; the UID may have been added
	// before if no byte changed.
	__m128i same = _mm_set1_epi8(-1);
	for (std::size_t i = 0; i < UID_FILTER_LINE_WORDS; i += 2) {
		auto *at = reinterpret_cast<__m128i *>(line + i);
		const __m128i words = _mm_load_si128(at);
		const __m128i bits = _mm_set_epi64x(static_cast<long long>(key_bit(key, i + 1)),
						    static_cast<long long>(key_bit(key, i)));
		const __m128i with_bits = _mm_or_si128(words, bits);
		same = _mm_and_si128(same, _mm_cmpeq_epi8(with_bits, words));
		_mm_store_si128(at, with_bits);
	}
	return _mm_movemask_epi8(same) == 0xffff;
#else
	std::uint64_t added = 0;
	for (std::size_t i = 0; i < UID_FILTER_LINE_WORDS; ++i) {
		const std::uint64_t bit = key_bit(key, i);
		// The bit the word did not have, or 0.
		added |= bit & ~line[i];
		line[i] |= bit;
	}
	return added == 0;
#endif
}

} // namespace

static_assert(TITLE_HASH_SIZE + UID_START_SIZE == 31, "the hash input is read as the words at 0, 8, 15 and 23");
static_assert(UID_FILTER_LINES == std::size_t{1} << 16, "the key's top 16 bits pick the line");
static_assert(UID_FILTER_LINE_WORDS * 6 <= 48, "the bit positions must not overlap the line's bits");
static_assert(sizeof(uid_registry::filter) == std::size_t{4} * 1024 * 1024);
static_assert(sizeof(uid_registry::filter) % UID_FILTER_ALIGNMENT == 0, "the filter is whole huge pages");

void uid_registry_prepare(uid_registry *registry)
{
#if defined(MADV_HUGEPAGE)
	// Only the whole huge pages inside the filter: a loader may place it
	// without so large an alignment, and the advice must not reach what
	// is around it.
	auto *const filter = reinterpret_cast<unsigned char *>(registry->filter);
	const std::size_t before = (0 - reinterpret_cast<std::uintptr_t>(filter)) & (UID_FILTER_ALIGNMENT - 1);
	const std::size_t whole = (sizeof registry->filter - before) & ~(UID_FILTER_ALIGNMENT - 1);
	// A kernel without huge pages refuses the advice; the filter then
	// takes small pages, as it would without it.
	if (whole > 0)
		(void)madvise(filter + before, whole, MADV_HUGEPAGE);
#else
	(void)registry;
#endif
}

void uid_registry_init(uid_registry *registry, std::string_view publisher_domain)
{
	registry->seed = XXH3_64bits(publisher_domain.data(), publisher_domain.size());
	if (registry->events != 0)
		std::memset(registry->filter, 0, sizeof registry->filter);
	registry->events = 0;
}

title_hash hash_title(const uid_registry *registry, std::string_view title)
{
	// The usual title's sizes go straight to XXH3's own code for them, as
	// XXH3_128bits_withSeed would, inlined here: the call and the choice
	// among all sizes cost about as much as the hash of a short title.
	const auto *bytes = reinterpret_cast<const xxh_u8 *>(title.data());
	const std::size_t size = title.size();
	XXH128_hash_t hash;
	if (size <= 16)
		hash = XXH3_len_0to16_128b(bytes, size, XXH3_kSecret, registry->seed);
	else if (size <= 128) [[likely]]
		hash = XXH3_len_17to128_128b(bytes, size, XXH3_kSecret, sizeof XXH3_kSecret, registry->seed);
	else
		hash = XXH3_128bits_withSeed(bytes, size, registry->seed);
	return {hash.low64, hash.high64};
}

namespace {

// The hash input of pending_uid::words at to: its 31 bytes, the words at
// bytes 0, 8, 23 and 15 (which overlap), the last where XXH3 reads it.
void put_hash_input(unsigned char *to, const std::uint64_t *words)
{
	XXH_writeLE64(to, words[0]);
	XXH_writeLE64(to + 8, words[1]);
	XXH_writeLE64(to + 23, words[3]);
	XXH_writeLE64(to + 15, words[2]);
}

// The UID derived from the title and the start, and where its filter line
// is.
inline void derive_uid(const uid_registry *registry, title_hash title, std::string_view start, pending_uid *uid)
{
	// The hash input is the title's hash in XXH3's canonical (big-endian)
	// form and the start after it, 31 bytes. XXH3 reads them as the four
	// little-endian words at bytes 0, 8, 15 and 23, which are made here as
	// words: the title's hash bytes reversed, then its last byte with
	// the start's first seven, then the start's last eight. Each is stored
	// whole where XXH3 reads it, the word at 15 last, so that every read
	// is of one store, never of parts of two (which would wait for both).
	const std::uint64_t first = XXH_swap64(title.high);
	const std::uint64_t second = XXH_swap64(title.low);
	const std::uint64_t third = (title.low & 0xff) | XXH_readLE64(start.data()) << 8;
	const std::uint64_t fourth = XXH_readLE64(start.data() + 7);
	uid->words[0] = first;
	uid->words[1] = second;
	uid->words[2] = third;
	uid->words[3] = fourth;
	unsigned char input[TITLE_HASH_SIZE + UID_START_SIZE];
	put_hash_input(input, uid->words);
	const XXH128_hash_t hash = XXH3_len_17to128_128b(input, TITLE_HASH_SIZE + UID_START_SIZE, XXH3_kSecret,
							 sizeof XXH3_kSecret, registry->seed);
	uid->high = (hash.high64 & ~VERSION_MASK) | VERSION_8;
	uid->low = (hash.low64 & ~FORM_MASK) | TITLE_AND_START_FORM;
	// For writing: the line is updated as soon as it is looked at.
	__builtin_prefetch(filter_line(registry, uid->high, uid->low), 1);
}

} // namespace

void derive_event_uid(const uid_registry *registry, title_hash title, std::string_view start, pending_uid *uid)
{
	derive_uid(registry, title, start, uid);
}

namespace {

// A possible repeat: the ordinal number makes this UID unlike any other. It
// is not added to the filter, which only UIDs of the first form are looked
// up in.
__attribute__((noinline)) void put_ordinal_uid(const uid_registry *registry, pending_uid *uid, char *to)
{
	const std::uint64_t ordinal = registry->events;
	const std::size_t size = TITLE_HASH_SIZE + UID_START_SIZE;
	unsigned char input[TITLE_HASH_SIZE + UID_START_SIZE + ORDINAL_SIZE];
	put_hash_input(input, uid->words);
	put_big_endian(input + size, ordinal);
	const XXH128_hash_t with_ordinal = XXH3_128bits_withSeed(input, size + ORDINAL_SIZE, registry->seed);
	put_uuid((with_ordinal.high64 & ~VERSION_MASK) | VERSION_8, (ordinal & ~FORM_MASK) | ORDINAL_FORM, to);
}

inline void put_uid(uid_registry *registry, pending_uid *uid, char *to)
{
	++registry->events;
	if (!filter_test_and_add(registry, uid->high, uid->low)) [[likely]]
		put_uuid(uid->high, uid->low, to);
	else
		put_ordinal_uid(registry, uid, to);
}

} // namespace

void put_event_uid(uid_registry *registry, pending_uid *uid, char *to)
{
	put_uid(registry, uid, to);
}

void put_event_uid(uid_registry *registry, title_hash title, std::string_view start, char *to)
{
	pending_uid uid{};
	derive_event_uid(registry, title, start, &uid);
	put_event_uid(registry, &uid, to);
}

void derive_next_event_uid(uid_registry *registry, late_uids *uids, title_hash title, std::string_view start)
{
	// The oldest event's UID first, whose line was fetched UID_DELAY events
	// ago; the new one then takes its place.
	pending_uid *slot = &uids->last[uids->next];
	if (uids->held[uids->next] != nullptr) {
		put_uid(registry, slot, uids->held[uids->next]);
		uids->held[uids->next] = nullptr;
	}
	derive_uid(registry, title, start, slot);
}

void put_held_uids(uid_registry *registry, late_uids *uids)
{
	// Oldest first.
	for (unsigned i = 0; i < UID_DELAY; ++i) {
		const unsigned at = (uids->next + i) % UID_DELAY;
		if (uids->held[at] != nullptr) {
			put_event_uid(registry, &uids->last[at], uids->held[at]);
			uids->held[at] = nullptr;
		}
	}
}
