// Writes a deterministic list of events for the benchmark:
//   generate EVENTS [SEED] [LONG_DESCRIPTION_BYTES]
// Titles have 1 to 4 words, descriptions 0 to 12; dates come as 5.3.2024 and
// as 05.03.2024, times as 9:05 and as 09:05. With LONG_DESCRIPTION_BYTES,
// the middle event's description is that long.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// Builds each event as one tab-separated line in a reused string and writes it to standard output.
// A single random engine is passed by reference through the helpers, so adding, removing or
// reordering a draw changes everything after it for the same seed. The standard fixes that
// engine's sequence but not what its distributions return; here its raw values are reduced with %.
const char *const words[] = {"meeting", "review", "lunch",     "call",   "team", "project", "planning", "dentist",
			     "yoga",    "party",  "quarterly", "budget", "room", "with",    "the",      "client",
			     "standup", "demo",   "release",   "notes",  "café", "Zürich",  "weekly",   "sync"};

// A count of 0 appends nothing, which leaves an empty description after the line's last tab.
void put_words(std::string &line, std::mt19937_64 &random, unsigned count)
{
	for (unsigned i = 0; i < count; ++i) {
		if (i > 0)
			line += ' ';
		line += words[random() % std::size(words)];
	}
}

void put_number(std::string &line, unsigned value, bool padded)
{
	if (padded && value < 10)
		line += '0';
	line += std::to_string(value);
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2) {
		std::fprintf(stderr, "usage: generate EVENTS [SEED] [LONG_DESCRIPTION_BYTES]\n");
		return 2;
	}
	const unsigned long long events = std::strtoull(argv[1], nullptr, 10);
	const unsigned long long seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
	const unsigned long long long_description = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0;
	std::mt19937_64 random(seed);
	std::string line;
	for (unsigned long long n = 0; n < events; ++n) {
		line.clear();
		put_words(line, random, 1 + random() % 4);
		line += '\t';
		// One draw serves day and month, so a date is never padded in only one of them.
		const bool padded = random() % 2 == 0;
		// Stopping at 28 keeps the day valid in every month, February included.
		put_number(line, 1 + random() % 28, padded);
		line += '.';
		put_number(line, 1 + random() % 12, padded);
		line += '.';
		line += std::to_string(2000 + random() % 40);
		line += '\t';
		put_number(line, random() % 24, random() % 2 == 0);
		line += ':';
		put_number(line, random() % 60, true);
		line += '\t';
		// With 10 events this is n = 5, the sixth line. It takes no draws, so later events differ
		// from those of a run without the long description.
		if (long_description > 0 && n == events / 2)
			line.append(long_description, 'd');
		else
			put_words(line, random, random() % 13);
		line += '\n';
		std::fwrite(line.data(), 1, line.size(), stdout);
	}
	return std::fflush(stdout) == 0 ? 0 : 1;
}
