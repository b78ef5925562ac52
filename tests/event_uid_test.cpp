// Event UIDs: their format, what they are derived from, their stability when
// other lines change, and their uniqueness within a document.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "event_uid.h"

// The library's own XXH3, as the reference for the hashes the UIDs are
// made of.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

struct event {
	std::string title;
	std::string start;
	bool operator==(const event &) const = default;
};

std::unique_ptr<uid_registry> new_registry(std::string_view domain = "quintaro.example")
{
	// Value-initialised, as static storage is.
	auto registry = std::make_unique<uid_registry>();
	uid_registry_init(registry.get(), domain);
	return registry;
}

std::string uid_of(uid_registry *registry, std::string_view title, std::string_view start)
{
	std::string title_copy(title);
	const title_hash hash = hash_title(registry, title_copy);
	// The writer reuses the title's storage before the start is known.
	std::fill(title_copy.begin(), title_copy.end(), '#');
	std::string uid(UID_SIZE + 2, '|');
	put_event_uid(registry, hash, start, uid.data() + 1);
	EXPECT_EQ(uid.front(), '|');
	EXPECT_EQ(uid.back(), '|') << "more than UID_SIZE bytes written";
	return uid.substr(1, UID_SIZE);
}

std::vector<std::string> uids_of(uid_registry *registry, const std::vector<event> &events)
{
	std::vector<std::string> uids;
	uids.reserve(events.size());
	for (const event &e : events)
		uids.push_back(uid_of(registry, e.title, e.start));
	return uids;
}

std::vector<std::string> uids_in_fresh_registry(const std::vector<event> &events)
{
	return uids_of(new_registry().get(), events);
}

// The form the variant digit shows: derived from the title and the start
// alone, or with the ordinal number too.
bool has_ordinal(const std::string &uid)
{
	return uid[19] >= 'a';
}

std::string format_problem(const std::string &uid)
{
	if (uid.size() != UID_SIZE)
		return "length " + std::to_string(uid.size());
	for (std::size_t i = 0; i < UID_SIZE; ++i) {
		const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
		const char c = uid[i];
		if (dash != (c == '-'))
			return "character " + std::to_string(i);
		if (!dash && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
			return "not a lower-case hex digit at " + std::to_string(i);
	}
	if (uid[14] != '8')
		return "version is not 8";
	if (std::string_view("89ab").find(uid[19]) == std::string_view::npos)
		return "variant bits are not 10";
	return "";
}

// A UID's 128 bits, read back from its hex digits.
std::pair<std::uint64_t, std::uint64_t> uid_bits(const std::string &uid)
{
	std::string hex = uid;
	hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
	return {std::stoull(hex.substr(0, 16), nullptr, 16), std::stoull(hex.substr(16), nullptr, 16)};
}

event random_event(std::mt19937_64 &random)
{
	char title[32];
	char start[UID_START_SIZE + 1];
	std::snprintf(title, sizeof title, "Event %llu", static_cast<unsigned long long>(random() % 1000000000));
	std::snprintf(start, sizeof start, "%04d%02d%02dT%02d%02d00", static_cast<int>(1 + random() % 9999),
		      static_cast<int>(1 + random() % 12), static_cast<int>(1 + random() % 28),
		      static_cast<int>(random() % 24), static_cast<int>(random() % 60));
	return {title, start};
}

const std::vector<event> some_events = {
	{"Team meeting", "20240115T193000"},
	{"Dentist", "20240305T090500"},
	{"New Year party", "20241231T223000"},
	{"Café, Straße; \\n", "20240601T120000"},
	{"", "19700101T000000"},
	{std::string(5000, 'x'), "99991230T235900"},
	{"Team meeting", "20240122T193000"},
	{"Dentist", "20240305T090600"},
};

TEST(event_uid, is_a_version_8_uuid_in_lower_case_hex)
{
	auto registry = new_registry();
	std::mt19937_64 random(1);
	// Which digits each position has shown, to catch a digit mapping that
	// misses some values.
	std::vector<std::string> seen(UID_SIZE);
	bool both_forms[2] = {false, false};
	for (int i = 0; i < 2000; ++i) {
		const event e = i % 4 == 3 ? some_events[0] : random_event(random);
		const std::string uid = uid_of(registry.get(), e.title, e.start);
		ASSERT_EQ(format_problem(uid), "") << uid;
		both_forms[has_ordinal(uid) ? 1 : 0] = true;
		for (std::size_t p = 0; p < UID_SIZE; ++p) {
			if (seen[p].find(uid[p]) == std::string::npos)
				seen[p] += uid[p];
		}
	}
	EXPECT_TRUE(both_forms[0] && both_forms[1]);
	for (std::size_t p = 0; p < UID_SIZE; ++p) {
		std::sort(seen[p].begin(), seen[p].end());
		const char *want = "0123456789abcdef";
		if (p == 8 || p == 13 || p == 18 || p == 23)
			want = "-";
		else if (p == 14)
			want = "8";
		else if (p == 19)
			want = "89a"; // b only after 2^60 events
		EXPECT_EQ(seen[p], want) << "position " << p;
	}
}

// Subscribed calendars match events across downloads by UID, so a new
// version of the program must give the UIDs the old one gave. These are the
// UIDs the first version wrote.
TEST(event_uid, stays_the_same_across_program_versions)
{
	struct fixed_uid {
		const char *domain;
		const char *title;
		const char *start;
		const char *uid;
	};
	const fixed_uid fixed[] = {
		{"quintaro.example", "Team meeting", "20240115T193000", "ab68420c-d9e4-85a8-9734-3f1c7386a6d3"},
		{"quintaro.example", "", "19700101T000000", "129067a2-d0b8-8e2a-91b0-ed82d6a7e3e1"},
		{"example.org", "Team meeting", "20240115T193000", "ae65abce-ee1c-82a9-9fc9-cf133e7bab0e"},
		{"example.org", "Café, Straße; \\n", "20240601T120000", "54b8b30a-8b96-8327-8256-7129eda1fa2c"},
	};
	for (const fixed_uid &f : fixed) {
		auto registry = new_registry(f.domain);
		EXPECT_EQ(uid_of(registry.get(), f.title, f.start), f.uid) << f.domain << " " << f.title;
	}
	// The ordinal-number form of a repeated event, third in its document.
	auto registry = new_registry();
	uids_of(registry.get(), {some_events[0], some_events[1]});
	EXPECT_EQ(uid_of(registry.get(), some_events[0].title, some_events[0].start),
		  "f9e1f6d4-2229-88e0-a000-000000000003");
}

// The UIDs are XXH3-128 hashes, which the program computes by calling
// XXH3's code for each size of input itself: they must be the library's for
// every size of title and every seed, above all around the sizes where
// XXH3 changes its way (0, 1 to 3, 4 to 8, 9 to 16, 17 to 32, 33 to 128,
// more).
TEST(event_uid, hashes_are_xxh3_of_the_documented_input)
{
	std::mt19937_64 random(4);
	const char *domains[] = {"quintaro.example", "example.org", "", "a"};
	for (const char *domain : domains) {
		auto registry = new_registry(domain);
		const XXH64_hash_t seed = XXH3_64bits(domain, std::strlen(domain));
		for (std::size_t size = 0; size <= 300; ++size) {
			for (int round = 0; round < 4; ++round) {
				std::string title(size, '\0');
				for (char &c : title)
					c = static_cast<char>(random());
				char start[UID_START_SIZE + 1];
				std::snprintf(start, sizeof start, "%04d%02d%02dT%02d%02d00",
					      static_cast<int>(random() % 10000), static_cast<int>(random() % 100),
					      static_cast<int>(random() % 100), static_cast<int>(random() % 100),
					      static_cast<int>(random() % 100));
				const XXH128_hash_t want = XXH3_128bits_withSeed(title.data(), title.size(), seed);
				const title_hash got = hash_title(registry.get(), title);
				ASSERT_EQ(got.low, want.low64) << domain << ", size " << size;
				ASSERT_EQ(got.high, want.high64) << domain << ", size " << size;
				// The UID: the title's hash in canonical form and the start,
				// hashed again, with the version and form bits set. A fresh
				// registry, so that it is never taken for a repeat.
				unsigned char input[sizeof(XXH128_canonical_t) + UID_START_SIZE];
				XXH128_canonical_t canonical;
				XXH128_canonicalFromHash(&canonical, want);
				std::memcpy(input, &canonical, sizeof canonical);
				std::memcpy(input + sizeof canonical, start, UID_START_SIZE);
				const XXH128_hash_t uid = XXH3_128bits_withSeed(input, sizeof input, seed);
				const std::pair<std::uint64_t, std::uint64_t> bits = {
					(uid.high64 & ~(std::uint64_t{0xf} << 12)) | std::uint64_t{0x8} << 12,
					(uid.low64 & ~(std::uint64_t{0x7} << 61)) | std::uint64_t{0x4} << 61};
				ASSERT_EQ(uid_bits(uid_of(new_registry(domain).get(), title, start)), bits)
					<< domain << ", size " << size;
			}
		}
	}
}

TEST(event_uid, same_list_gives_same_uids)
{
	EXPECT_EQ(uids_in_fresh_registry(some_events), uids_in_fresh_registry(some_events));
}

TEST(event_uid, reinitialised_registry_gives_first_uids_again)
{
	std::vector<event> events = some_events;
	events.push_back(some_events[0]); // a repeat, which the old filter would catch
	auto registry = new_registry();
	const std::vector<std::string> first = uids_of(registry.get(), events);
	uids_of(registry.get(), events);
	uid_registry_init(registry.get(), "quintaro.example");
	EXPECT_EQ(uids_of(registry.get(), events), first);
	EXPECT_EQ(first, uids_in_fresh_registry(events));
}

TEST(event_uid, filter_advised_as_huge_pages_keeps_what_it_holds)
{
	// Advised when fresh, as the program does at start-up, and again once
	// it holds UIDs: the advice must change neither the UIDs nor the filter.
	auto registry = new_registry();
	uid_registry_prepare(registry.get());
	EXPECT_EQ(uids_of(registry.get(), some_events), uids_in_fresh_registry(some_events));
	uid_registry_prepare(registry.get());
	for (const std::string &uid : uids_of(registry.get(), some_events))
		EXPECT_TRUE(has_ordinal(uid)) << uid << " taken for a new UID";
}

TEST(event_uid, publisher_domain_is_the_namespace)
{
	const char *domains[] = {"quintaro.example", "quintaro.exampl", "example.org", "", "a", "b"};
	std::vector<std::string> all;
	for (const char *domain : domains) {
		const std::vector<std::string> uids = uids_of(new_registry(domain).get(), some_events);
		all.insert(all.end(), uids.begin(), uids.end());
	}
	std::sort(all.begin(), all.end());
	EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a UID shared across domains";
}

TEST(event_uid, every_byte_of_title_and_start_counts)
{
	const event base = {"Team meeting", "20240115T193000"};
	std::vector<event> variants = {
		base,
		{"team meeting", base.start},
		{"Team meeting ", base.start},
		{"Team meetin", base.start},
		// The title's bytes are hashed as given, zero bytes included.
		{std::string("Team meeting\0", 13), base.start},
		{"", base.start},
	};
	for (std::size_t i = 0; i < UID_START_SIZE; ++i) {
		event e = base;
		e.start[i] = e.start[i] == '1' ? '2' : '1';
		variants.push_back(e);
	}
	std::vector<std::string> uids;
	uids.reserve(variants.size());
	for (const event &e : variants)
		uids.push_back(uid_of(new_registry().get(), e.title, e.start));
	for (std::size_t i = 0; i < uids.size(); ++i) {
		ASSERT_FALSE(has_ordinal(uids[i]));
		for (std::size_t j = 0; j < i; ++j)
			EXPECT_NE(uids[i], uids[j]) << "variants " << j << " and " << i;
	}
}

TEST(event_uid, unchanged_events_keep_their_uids_when_other_lines_change)
{
	const std::vector<std::string> original = uids_in_fresh_registry(some_events);
	auto uid_before = [&](const event &e) {
		const auto at = std::find(some_events.begin(), some_events.end(), e);
		return at == some_events.end() ? std::string()
					       : original[static_cast<std::size_t>(at - some_events.begin())];
	};
	std::vector<event> inserted = some_events;
	inserted.insert(inserted.begin(), {"Inserted first", "20240101T080000"});
	inserted.insert(inserted.begin() + 4, {"Inserted later", "20240101T090000"});
	std::vector<event> removed = some_events;
	removed.erase(removed.begin());
	removed.erase(removed.begin() + 3);
	std::vector<event> reordered(some_events.rbegin(), some_events.rend());
	std::vector<event> edited = some_events;
	edited[1].title = "Dentist (moved)";
	edited[2].start = "20241231T230000";
	const std::pair<const char *, std::vector<event>> changes[] = {
		{"inserted", inserted}, {"removed", removed}, {"reordered", reordered}, {"edited", edited}};
	for (const auto &[name, events] : changes) {
		const std::vector<std::string> uids = uids_in_fresh_registry(events);
		for (std::size_t i = 0; i < events.size(); ++i) {
			const std::string before = uid_before(events[i]);
			if (!before.empty())
				EXPECT_EQ(uids[i], before) << name << ", event " << i;
			else
				EXPECT_EQ(std::find(original.begin(), original.end(), uids[i]), original.end())
					<< name << ", event " << i;
		}
	}
}

TEST(event_uid, identical_events_get_distinct_uids)
{
	auto registry = new_registry();
	const event &e = some_events[0];
	const std::string alone = uids_in_fresh_registry({e})[0];
	std::vector<std::string> uids(5);
	for (std::string &uid : uids)
		uid = uid_of(registry.get(), e.title, e.start);
	// The first keeps the UID it has alone; the rest take the ordinal form.
	EXPECT_EQ(uids[0], alone);
	EXPECT_FALSE(has_ordinal(uids[0]));
	for (std::size_t i = 1; i < uids.size(); ++i) {
		EXPECT_TRUE(has_ordinal(uids[i])) << uids[i];
		EXPECT_EQ(format_problem(uids[i]), "");
		for (std::size_t j = 0; j < i; ++j)
			EXPECT_NE(uids[i], uids[j]);
	}
}

// Three million events: a third of them one event again and again, a third
// drawn from a thousand, a third all different.
TEST(event_uid, unique_over_millions_of_events_in_one_registry)
{
	constexpr int events = 3000000;
	auto registry = new_registry();
	std::mt19937_64 random(2);
	std::vector<event> pool(1000);
	for (event &e : pool)
		e = random_event(random);
	std::vector<std::pair<std::uint64_t, std::uint64_t>> bits;
	bits.reserve(events);
	std::size_t distinct_with_ordinal = 0;
	for (int i = 0; i < events; ++i) {
		const bool distinct = i % 3 == 2;
		const event e = i % 3 == 0   ? some_events[0]
				: i % 3 == 1 ? pool[random() % pool.size()]
					     : random_event(random);
		const std::string uid = uid_of(registry.get(), e.title, e.start);
		if (distinct && has_ordinal(uid))
			++distinct_with_ordinal;
		bits.push_back(uid_bits(uid));
	}
	std::sort(bits.begin(), bits.end());
	EXPECT_EQ(std::adjacent_find(bits.begin(), bits.end()), bits.end()) << "a UID written twice";
	// With a million UIDs in the filter, about 5 of the million distinct
	// events are taken for repeats; a filter that spreads its keys over too
	// few lines or bits takes tens of thousands.
	EXPECT_LT(distinct_with_ordinal, 100u);
}

// The writer writes each UID a few events late, and all that are held
// whenever its output may be handed on: the look-ups must still come in the
// events' order, so that the same events take the ordinal form.
TEST(event_uid, written_late_as_at_once)
{
	std::mt19937_64 random(3);
	std::vector<event> events;
	for (int i = 0; i < 3000; ++i)
		events.push_back(i % 3 == 0 ? some_events[random() % some_events.size()] : random_event(random));
	const std::vector<std::string> at_once = uids_in_fresh_registry(events);
	// Held UIDs written early at every count of events up to two delays.
	for (std::size_t every : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{UID_DELAY},
				  std::size_t{UID_DELAY + 1}, std::size_t{2 * UID_DELAY}, events.size()}) {
		auto registry = new_registry();
		late_uids late{};
		late_uids_init(&late);
		std::string written(events.size() * UID_SIZE, '|');
		for (std::size_t i = 0; i < events.size(); ++i) {
			derive_next_event_uid(registry.get(), &late, hash_title(registry.get(), events[i].title),
					      events[i].start);
			hold_event_uid(&late, written.data() + i * UID_SIZE);
			if ((i + 1) % every == 0)
				settle_event_uids(registry.get(), &late);
		}
		settle_event_uids(registry.get(), &late);
		for (std::size_t i = 0; i < events.size(); ++i)
			ASSERT_EQ(written.substr(i * UID_SIZE, UID_SIZE), at_once[i])
				<< "every " << every << ", event " << i;
	}
}

TEST(event_uid, false_positive_changes_only_that_event)
{
	const std::vector<std::string> clean = uids_in_fresh_registry(some_events);
	auto registry = new_registry();
	std::vector<std::string> uids;
	for (std::size_t i = 0; i < some_events.size(); ++i) {
		if (i != 3) {
			uids.push_back(uid_of(registry.get(), some_events[i].title, some_events[i].start));
			continue;
		}
		// A filter with every bit set takes any UID for a repeat.
		auto saved = std::make_unique<uid_registry>(*registry);
		std::memset(registry->filter, 0xff, sizeof registry->filter);
		uids.push_back(uid_of(registry.get(), some_events[i].title, some_events[i].start));
		std::memcpy(registry->filter, saved->filter, sizeof registry->filter);
	}
	for (std::size_t i = 0; i < some_events.size(); ++i) {
		if (i == 3) {
			EXPECT_TRUE(has_ordinal(uids[i]));
			EXPECT_EQ(std::find(clean.begin(), clean.end(), uids[i]), clean.end());
		} else {
			EXPECT_EQ(uids[i], clean[i]) << "event " << i;
		}
	}
}

} // namespace
