// Event UIDs for the rfc5545 profile: a version-8 UUID (RFC 9562) for each
// event, derived from its title and its start with the publisher's domain as
// namespace.
//
// The same list gives the same UIDs on every run, and an event keeps its UID
// when other lines are inserted, removed, reordered or edited, or when its
// own description changes: that is what lets a calendar client that
// subscribes to the output update an event in place rather than delete it and
// add a new one. Within one document the UIDs are always unique, identical
// lines included: a Bloom filter remembers the UIDs written so far, and an
// event whose UID may have been written already gets one that also contains
// its ordinal number. A false positive of the filter costs only that event's
// stability across runs, never the uniqueness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// "xxxxxxxx-xxxx-8xxx-Vxxx-xxxxxxxxxxxx", lower-case hexadecimal. V is 8 or 9
// for a UID derived from the title and the start alone, a for one that also
// contains the event's ordinal number (which then makes up its last 15 digits,
// and V too from the 2^60th event on).
constexpr std::size_t UID_SIZE = 36;

// The DTSTART value an event's UID is derived from: "YYYYMMDDTHHMM00".
constexpr std::size_t UID_START_SIZE = 15;

// The Bloom filter: 65536 lines of one 64-byte cache line each, 4 MiB in all.
// Each UID sets one bit in each of the eight words of one line, so a look-up
// touches one cache line. With n distinct UIDs in the filter, the chance that
// the next new UID is taken for a repeat (and gets its ordinal-number form):
//
//     n = 1 million    1.3e-5
//     n = 2 million    7.0e-4 (1 in 1400; about 210 of the first 2 million
//                      events, 1 in 9500, get the ordinal-number form)
//     n = 14 million   0.75   (about 3.8 million of the first 14 million
//                      events, 27 %, get the ordinal-number form)
//
// Identical lines add nothing to the filter, since their UIDs are already in.
constexpr std::size_t UID_FILTER_LINES = 65536;
constexpr std::size_t UID_FILTER_LINE_WORDS = 8;

// The 128-bit hash of an event's title, kept from its SUMMARY to its DTSTART.
struct title_hash {
	std::uint64_t low;
	std::uint64_t high;
};

// The size of a huge page on x86-64 (and on arm64 with 4 KiB pages). The
// filter is aligned to it, so that all of it can be mapped in huge pages.
constexpr std::size_t UID_FILTER_ALIGNMENT = std::size_t{2} * 1024 * 1024;

// The UIDs of one document. It is large, so it belongs in static storage; it
// must be zero-initialised or initialised before, when uid_registry_init is
// called on it.
struct uid_registry {
	alignas(UID_FILTER_ALIGNMENT) std::uint64_t filter[UID_FILTER_LINES][UID_FILTER_LINE_WORDS];
	// The publisher domain's hash, the seed of every hash of its events.
	std::uint64_t seed;
	// The events given a UID so far.
	std::uint64_t events;
};

// Asks the system to map the filter in huge pages where it can: a list's
// UIDs touch the filter's pages at random, so even a list of a few
// thousand events would otherwise fault in each of its 1024 small pages
// one by one. Only the advice is given; no page is touched. Called before
// the process is confined, since it is a system call.
void uid_registry_prepare(uid_registry *registry);

// Starts a document in publisher_domain's namespace. The filter is cleared
// only if the registry has been used, so a fresh one's pages stay untouched.
void uid_registry_init(uid_registry *registry, std::string_view publisher_domain);

// Hashes an event's title when its SUMMARY is written; the title's storage
// may be reused after this returns.
title_hash hash_title(const uid_registry *registry, std::string_view title);

// An event's UID from its start, when it is derived, to its end, when it is
// written: the filter's line is fetched from memory meanwhile, so that the
// look-up, one cache miss an event on a large list, overlaps the work on
// the event's description.
struct pending_uid {
	// The hash input, the title's hash and the start, as the four
	// little-endian words that XXH3 reads from its 31 bytes: bytes 0, 8, 15
	// and 23 on. The ordinal form hashes them again with the ordinal.
	std::uint64_t words[4];
	std::uint64_t high;
	std::uint64_t low;
};

// Derives the UID of the event with that title and start (the
// UID_START_SIZE characters of its DTSTART value) and starts fetching its
// filter line.
void derive_event_uid(const uid_registry *registry, title_hash title, std::string_view start, pending_uid *uid);
// Records the derived UID and writes it at to, UID_SIZE bytes with no
// terminator: the one derived, or, if the filter may have seen it, one
// that also holds the event's ordinal number.
void put_event_uid(uid_registry *registry, pending_uid *uid, char *to);

// Both at once.
void put_event_uid(uid_registry *registry, title_hash title, std::string_view start, char *to);

// The writer's UIDs, each written UID_DELAY events late: an event's lines
// are written with room for its UID, and the UID's look-up in the filter
// and its digits wait until that many more events' UIDs are derived. The look-up's
// cache miss then overlaps the work on all of the next event's first
// lines too, where the event's own description is too little to hide it.
// The look-ups still come in the events' order, so each event gets the UID
// it would get at once. The bytes the late UID goes into must stay where
// they are until it is written: the writer settles it first wherever its
// output may be handed on or moved.
// How many events late a UID is written: a look-up that misses the cache
// waits for main memory, as long as the work on an event or two.
constexpr unsigned UID_DELAY = 4;
struct late_uids {
	// The last events' UIDs, derived at their starts, the current event's
	// at next.
	pending_uid last[UID_DELAY];
	// Where each goes, once its lines are written; nullptr if it is
	// written already or there is none.
	char *held[UID_DELAY];
	unsigned next;
};

inline void late_uids_init(late_uids *uids)
{
	for (char *&held : uids->held)
		held = nullptr;
	uids->next = 0;
}

// Derives the UID of the event that starts (as derive_event_uid does), and
// writes the UIDs of the events before it that must be written first.
void derive_next_event_uid(uid_registry *registry, late_uids *uids, title_hash title, std::string_view start);
// The current event's UID, derived by derive_next_event_uid, goes at to
// (UID_SIZE bytes) later.
inline void hold_event_uid(late_uids *uids, char *to)
{
	uids->held[uids->next] = to;
	uids->next = uids->next + 1 == UID_DELAY ? 0 : uids->next + 1;
}
// Writes every UID that is held, now.
void put_held_uids(uid_registry *registry, late_uids *uids);
inline void settle_event_uids(uid_registry *registry, late_uids *uids)
{
	bool any = false;
	for (char *held : uids->held)
		any |= held != nullptr;
	if (any)
		put_held_uids(registry, uids);
}
