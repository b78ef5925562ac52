// Writes a deterministic list of events for the benchmark:
//   generate [--shape=SHAPE] EVENTS [SEED] [LONG_DESCRIPTION_BYTES]
//   generate --words     the non-latin shape's words beside the usual ones
// Titles have 1 to 4 words, descriptions 0 to 12; dates come as 5.3.2024 and
// as 05.03.2024, times as 9:05 and as 09:05. With LONG_DESCRIPTION_BYTES,
// the middle event's description is that long.
//
// SHAPE writes the same events (the same seed draws the same numbers in every
// shape) in another form: lf (the usual list, the default), crlf (CR LF line
// ends), all-day (the time field empty: a tab then the line end where there
// is no description), iso (2024-03-05), 12-hour (9:05 AM, 09:05 PM),
// utf-16le (the lf list in UTF-16LE after a byte order mark), non-latin
// (every word replaced by one of Cyrillic, Greek, CJK or emoji letters of the
// same byte length, so that every line keeps its length) and quote-all (a
// spreadsheet's "quote all" export: CR LF line ends, the title and the
// description in double quotes, a quote inside doubled) and google (Google
// Calendar's CSV import format: a header row naming nine columns, every
// cell quoted, CR LF line ends; the end time an hour after the start where
// that is the same day, else none).
//
// The list is written in blocks of 1 MiB: a file written in small blocks
// reads slower, which would show in the times measured on it.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

namespace {

enum class Shape { lf, crlf, all_day, iso, twelve_hour, utf16le, non_latin, quote_all, google };

struct Shape_name {
	Shape shape;
	std::string_view name;
};

constexpr Shape_name shape_names[] = {
	{Shape::lf, "lf"},
	{Shape::crlf, "crlf"},
	{Shape::all_day, "all-day"},
	{Shape::iso, "iso"},
	{Shape::twelve_hour, "12-hour"},
	{Shape::utf16le, "utf-16le"},
	{Shape::non_latin, "non-latin"},
	{Shape::quote_all, "quote-all"},
	{Shape::google, "google"},
};

constexpr std::string_view google_header =
	"Subject,Start Date,Start Time,End Date,End Time,All Day Event,Description,Location,Private\r\n";

struct Word {
	std::string_view latin;
	// The same number of bytes in UTF-8: Cyrillic and Greek letters take 2,
	// CJK letters 3, emoji 4; 5 and 7 bytes need two scripts.
	std::string_view non_latin;
};

constexpr Word words[] = {
	{"meeting", "会🤝"},  {"review", "код"},      {"lunch", "午ω"},       {"call", "📞"},      {"team", "👥"},
	{"project", "项📁"},      {"planning", "план"},   {"dentist", "牙🦷"}, {"yoga", "🧘"},   {"party", "宴α"},
	{"quarterly", "四半期"}, {"budget", "预算"},     {"room", "🚪"},          {"with", "με"},     {"the", "的"},
	{"client", "客户"},      {"standup", "站🧍"}, {"demo", "🎬"},          {"release", "发🚀"}, {"notes", "記ν"},
	{"café", "茶ж"},         {"Zürich", "湖🏔"},  {"weekly", "週報"},     {"sync", "🔄"},
};

constexpr bool same_lengths()
{
	for (const Word &word : words)
		if (word.latin.size() != word.non_latin.size())
			return false;
	return true;
}
static_assert(same_lengths(), "a non-latin word must take as many bytes as the word it replaces");

// Where the list goes, handed on in whole blocks.
class Output {
      public:
	static constexpr std::size_t block = std::size_t{1} << 20;

	Output()
	{
		buffer_.reserve(2 * block);
	}
	std::string &buffer()
	{
		return buffer_;
	}
	bool hand_on(bool last)
	{
		std::size_t from = 0;
		const std::size_t end = last ? buffer_.size() : buffer_.size() / block * block;
		while (from < end) {
			const ssize_t written = ::write(STDOUT_FILENO, buffer_.data() + from, end - from);
			if (written < 0 && errno == EINTR)
				continue;
			if (written <= 0)
				return false;
			from += static_cast<std::size_t>(written);
		}
		buffer_.erase(0, end);
		return true;
	}

      private:
	std::string buffer_;
};

void put_words(std::string &line, std::mt19937_64 &random, unsigned count, Shape shape)
{
	for (unsigned i = 0; i < count; ++i) {
		if (i > 0)
			line += ' ';
		const Word &word = words[random() % std::size(words)];
		line += shape == Shape::non_latin ? word.non_latin : word.latin;
	}
}

void put_number(std::string &line, unsigned value, bool padded)
{
	if (padded && value < 10)
		line += '0';
	line += std::to_string(value);
}

// TEXT as one cell of a "quote all" export.
void put_quoted(std::string &line, std::string_view text)
{
	line += '"';
	for (const char c : text) {
		if (c == '"')
			line += '"';
		line += c;
	}
	line += '"';
}

// Appends the UTF-8 text FROM in UTF-16LE; it is valid UTF-8, as this
// program writes it.
void put_utf16le(std::string &out, std::string_view from)
{
	const auto unit = [&out](unsigned value) {
		out += static_cast<char>(value & 0xff);
		out += static_cast<char>(value >> 8);
	};
	for (std::size_t i = 0; i < from.size();) {
		const auto lead = static_cast<unsigned char>(from[i]);
		const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
		unsigned code = length == 1 ? lead : lead & (0x7f >> length);
		for (std::size_t k = 1; k < length; ++k)
			code = code << 6 | (static_cast<unsigned char>(from[i + k]) & 0x3f);
		i += length;
		if (code < 0x10000) {
			unit(code);
		} else {
			code -= 0x10000;
			unit(0xd800 | code >> 10);
			unit(0xdc00 | (code & 0x3ff));
		}
	}
}

// One event, drawn from RANDOM, as a line of SHAPE (in UTF-8).
void put_event(std::string &line, std::mt19937_64 &random, Shape shape, unsigned long long long_description)
{
	const bool quoted = shape == Shape::quote_all;
	std::string title;
	put_words(title, random, 1 + random() % 4, shape);
	if (quoted)
		put_quoted(line, title);
	else
		line += title;
	line += '\t';
	const bool padded = random() % 2 == 0;
	const auto day = static_cast<unsigned>(1 + random() % 28);
	const auto month = static_cast<unsigned>(1 + random() % 12);
	const auto year = static_cast<unsigned>(2000 + random() % 40);
	if (shape == Shape::iso) {
		line += std::to_string(year);
		line += '-';
		put_number(line, month, true);
		line += '-';
		put_number(line, day, true);
	} else {
		put_number(line, day, padded);
		line += '.';
		put_number(line, month, padded);
		line += '.';
		line += std::to_string(year);
	}
	line += '\t';
	// The order in which the usual list has always drawn them.
	const bool hour_padded = random() % 2 == 0;
	const auto hour = static_cast<unsigned>(random() % 24);
	const auto minute = static_cast<unsigned>(random() % 60);
	if (shape == Shape::twelve_hour) {
		put_number(line, hour % 12 == 0 ? 12 : hour % 12, hour_padded);
		line += ':';
		put_number(line, minute, true);
		line += hour < 12 ? " AM" : " PM";
	} else if (shape != Shape::all_day) {
		put_number(line, hour, hour_padded);
		line += ':';
		put_number(line, minute, true);
	}
	std::string description;
	if (long_description > 0)
		description.append(long_description, 'd');
	else
		put_words(description, random, random() % 13, shape);
	if (shape != Shape::all_day || !description.empty()) {
		line += '\t';
		if (quoted)
			put_quoted(line, description);
		else
			line += description;
	}
	if (shape == Shape::crlf || quoted)
		line += '\r';
	line += '\n';
}

// The usual list's line of an event (its LF dropped) as a line of Google
// Calendar's CSV import format.
void put_google_event(std::string &line, std::string_view usual)
{
	std::string_view fields[4];
	std::size_t count = 0;
	for (std::size_t at = 0; count < 4; ++count) {
		const std::size_t tab = usual.find('\t', at);
		fields[count] = usual.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at);
		if (tab == std::string_view::npos) {
			++count;
			break;
		}
		at = tab + 1;
	}
	const std::string_view time = fields[2];
	const std::size_t colon = time.find(':');
	const unsigned hour =
		static_cast<unsigned>(std::strtoul(std::string(time.substr(0, colon)).c_str(), nullptr, 10));
	std::string end_time;
	if (hour < 23) {
		put_number(end_time, hour + 1, time.size() == 5);
		end_time += time.substr(colon);
	}
	const std::string_view cells[] = {
		fields[0], fields[1], time, fields[1], end_time, "False", count > 3 ? fields[3] : std::string_view{},
		"",        "False"};
	for (std::size_t i = 0; i < std::size(cells); ++i) {
		if (i > 0)
			line += ',';
		put_quoted(line, cells[i]);
	}
	line += "\r\n";
}

bool parse_shape(std::string_view name, Shape &shape)
{
	for (const Shape_name &known : shape_names)
		if (known.name == name) {
			shape = known.shape;
			return true;
		}
	return false;
}

int usage()
{
	std::fprintf(stderr, "usage: generate [--shape=SHAPE] EVENTS [SEED] [LONG_DESCRIPTION_BYTES]\n"
			     "       generate --words\nshapes:");
	for (const Shape_name &known : shape_names)
		std::fprintf(stderr, " %.*s", static_cast<int>(known.name.size()), known.name.data());
	std::fprintf(stderr, "\n");
	return 2;
}

} // namespace

int main(int argc, char **argv)
{
	Shape shape = Shape::lf;
	int first = 1;
	if (argc > 1 && std::string_view(argv[1]) == "--words") {
		for (const Word &word : words)
			std::printf("%.*s\t%.*s\n", static_cast<int>(word.latin.size()), word.latin.data(),
				    static_cast<int>(word.non_latin.size()), word.non_latin.data());
		return std::fflush(stdout) == 0 ? 0 : 1;
	}
	if (argc > 1 && std::string_view(argv[1]).starts_with("--shape=")) {
		if (!parse_shape(std::string_view(argv[1]).substr(8), shape))
			return usage();
		first = 2;
	}
	if (argc <= first)
		return usage();
	const unsigned long long events = std::strtoull(argv[first], nullptr, 10);
	const unsigned long long seed = argc > first + 1 ? std::strtoull(argv[first + 1], nullptr, 10) : 1;
	const unsigned long long long_description = argc > first + 2 ? std::strtoull(argv[first + 2], nullptr, 10) : 0;
	std::mt19937_64 random(seed);
	Output output;
	std::string line;
	if (shape == Shape::utf16le)
		output.buffer() += "\xff\xfe";
	if (shape == Shape::google)
		output.buffer() += google_header;
	std::string usual;
	for (unsigned long long n = 0; n < events; ++n) {
		line.clear();
		if (shape == Shape::google) {
			usual.clear();
			put_event(usual, random, Shape::lf, n == events / 2 ? long_description : 0);
			put_google_event(line, std::string_view(usual).substr(0, usual.size() - 1));
		} else {
			put_event(line, random, shape, n == events / 2 ? long_description : 0);
		}
		if (shape == Shape::utf16le)
			put_utf16le(output.buffer(), line);
		else
			output.buffer() += line;
		if (output.buffer().size() >= Output::block && !output.hand_on(false))
			return 1;
	}
	return output.hand_on(true) ? 0 : 1;
}
