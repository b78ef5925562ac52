// The built program end to end: exit status, standard error, and what it
// does when its streams fail.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "build_settings.h"
#include "calendar_check.h"
#include "line_templates.h"
#include "utf16_text.h"

namespace {

using namespace std::string_literals;

enum class stream { file, closed, directory, dev_full, reader_gone };

struct run_options {
	std::string input;
	std::vector<std::string> arguments;
	stream in = stream::file;
	stream out = stream::file;
	bool ignore_sigpipe = false;
	// NAME=VALUE settings for the program's environment.
	std::vector<std::string> environment;
	// A command to run the program under, such as strace.
	std::vector<std::string> wrapper;
};

struct run_result {
	int status; // exit status, or 128 + signal
	std::string out;
	std::string err;
};

std::string read_file(const std::string &path)
{
	std::ifstream file(path, std::ios::binary);
	std::stringstream text;
	text << file.rdbuf();
	return text.str();
}

std::string temporary_file(const std::string &contents)
{
	char path[] = "/tmp/quintaro-test-XXXXXX";
	const int fd = mkstemp(path);
	EXPECT_GE(fd, 0);
	EXPECT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
	close(fd);
	return path;
}

// Opens what the child gets as fd, or leaves it closed.
void set_up_stream(int fd, stream kind, const std::string &file, int pipe_write_end)
{
	int opened = -1;
	switch (kind) {
	case stream::file:
		opened = open(file.c_str(), fd == 0 ? O_RDONLY : O_WRONLY | O_TRUNC);
		break;
	case stream::directory:
		opened = open("/", O_RDONLY | O_DIRECTORY);
		break;
	case stream::dev_full:
		opened = open("/dev/full", O_WRONLY);
		break;
	case stream::reader_gone:
		opened = pipe_write_end;
		break;
	case stream::closed:
		close(fd);
		return;
	}
	dup2(opened, fd);
	close(opened);
}

run_result run(const run_options &options)
{
	const std::string in = temporary_file(options.input);
	const std::string out = temporary_file("");
	const std::string err = temporary_file("");
	int pipe_ends[2];
	EXPECT_EQ(pipe(pipe_ends), 0);
	close(pipe_ends[0]); // nobody will read: the reader has gone
	const pid_t child = fork();
	if (child == 0) {
		signal(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
		set_up_stream(2, stream::file, err, -1);
		set_up_stream(1, options.out, out, pipe_ends[1]);
		set_up_stream(0, options.in, in, -1);
		for (const std::string &setting : options.environment)
			putenv(const_cast<char *>(setting.c_str()));
		std::vector<char *> argv;
		for (const std::string &w : options.wrapper)
			argv.push_back(const_cast<char *>(w.c_str()));
		argv.push_back(const_cast<char *>(QUINTARO_BINARY));
		for (const std::string &a : options.arguments)
			argv.push_back(const_cast<char *>(a.c_str()));
		argv.push_back(nullptr);
		execv(argv[0], argv.data());
		_exit(127);
	}
	close(pipe_ends[1]);
	int status = 0;
	waitpid(child, &status, 0);
	run_result result{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_file(out),
			  read_file(err)};
	for (const std::string &path : {in, out, err})
		unlink(path.c_str());
	return result;
}

std::string example(const char *name)
{
	return read_file(std::string(QUINTARO_SOURCE_DIR) + "/examples/" + name);
}

// The time stamp the tests give the rfc5545 profile: 2024-01-01T12:00:00Z.
const std::string test_epoch = "SOURCE_DATE_EPOCH=1704110400";

// The publisher domain the shipped examples were made with.
const std::string shipped_domain = "quintaro.example";

// A document as the example's is compared: the UIDs, which are derived
// from the publisher domain, left out where this build has another one.
std::string comparable(std::string text)
{
	if (publisher_domain == shipped_domain)
		return text;
	for (std::size_t at = text.find("\nUID:"); at != std::string::npos; at = text.find("\nUID:", at + 1))
		text.replace(at + 5, text.find('\r', at) - (at + 5), "*");
	return text;
}

// The shipped example output of this build's profile (the rfc5545 one made
// with test_epoch), with this build's publisher domain.
std::string expected_example_output()
{
	std::string text = example(strict_profile ? "events-rfc5545.ics" : "events.ics");
	text.replace(text.find(shipped_domain), shipped_domain.size(), publisher_domain);
	return comparable(text);
}

TEST(cli, converts_the_shipped_example)
{
	const run_result r = run({.input = example("events.tsv"), .environment = {test_epoch}});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(comparable(r.out), expected_example_output());
	EXPECT_EQ(r.err, "");
}

// Options and operands change nothing but a warning that says how to give
// the list.
// The plain program takes no options: it converts its input whatever it is
// given, with a warning. The rfc5545 program takes a time zone, and refuses
// any other argument with its usage and exit status 2, writing nothing.
TEST(cli, arguments)
{
	const std::vector<std::string> argument_lists[] = {
		{"--help"}, {"list.tsv"}, {"-h", "--version", "file.tsv"}, {"-z"}, {"--time-zone=UTC", "x"}, {"--"}};
	for (const std::vector<std::string> &arguments : argument_lists) {
		const run_result r =
			run({.input = example("events.tsv"), .arguments = arguments, .environment = {test_epoch}});
		if constexpr (strict_profile) {
			if (arguments[0] == "--help" || arguments[0] == "-h")
				continue;
			EXPECT_EQ(r.status, 2) << arguments[0];
			EXPECT_EQ(r.out, "") << arguments[0];
			EXPECT_EQ(r.err, "quintaro: usage: quintaro-rfc5545 [--time-zone ZONE] < list.tsv\n")
				<< arguments[0];
		} else {
			EXPECT_EQ(r.status, 0) << arguments[0];
			EXPECT_EQ(comparable(r.out), expected_example_output()) << arguments[0];
			EXPECT_EQ(r.err, "quintaro: options and operands are ignored; give the list on standard input: "
					 "quintaro < list.tsv\n")
				<< arguments[0];
		}
	}
}

// The rfc5545 program's time zone: its ways of being given, a name that is
// no zone, and the environment's TZ, which without the option changes
// nothing. The plain program ignores the option, as any argument.
TEST(cli, time_zone)
{
	const std::string list = "Meet\t15.01.2024\t19:30\tx\nSpring\t31.03.2024\t02:30\t\n";
	if constexpr (!strict_profile) {
		// The plain program's times stay floating, the option ignored.
		const run_result r = run({.input = list, .arguments = {"-z", "Europe/Berlin"}});
		EXPECT_EQ(r.status, 0);
		EXPECT_NE(r.out.find("DTSTART:20240115T193000\n"), std::string::npos);
		EXPECT_EQ(r.out.find("X-WR-TIMEZONE"), std::string::npos);
		EXPECT_EQ(r.err, "quintaro: options and operands are ignored; give the list on standard input: "
				 "quintaro < list.tsv\n");
		return;
	}
	for (const std::vector<std::string> &arguments : std::vector<std::vector<std::string>>{
		     {"--time-zone", "Europe/Berlin"}, {"--time-zone=Europe/Berlin"}, {"-z", "Europe/Berlin"}}) {
		const run_result r = run({.input = list, .arguments = arguments, .environment = {test_epoch}});
		EXPECT_EQ(r.status, 0) << arguments[0];
		EXPECT_NE(r.out.find("X-WR-TIMEZONE:Europe/Berlin\r\n"), std::string::npos) << arguments[0];
		EXPECT_NE(r.out.find("DTSTART:20240115T183000Z\r\nDTEND:20240115T213000Z\r\n"), std::string::npos)
			<< arguments[0];
		EXPECT_NE(r.out.find("DTSTART:20240331T013000Z\r\nDTEND:20240331T043000Z\r\n"), std::string::npos)
			<< arguments[0];
		EXPECT_EQ(r.err,
			  "quintaro: line 2: the start is a time the clocks of Europe/Berlin skip; read with the "
			  "offset before the change\n")
			<< arguments[0];
	}
	for (const char *zone : {"Mars/Olympus", "../etc/passwd", "/etc/localtime", "", "zone.tab", "Europe",
				 "Europe/../Europe/Berlin", "-x"}) {
		const run_result r = run({.input = list, .arguments = {"-z", zone}, .environment = {test_epoch}});
		EXPECT_EQ(r.status, 1) << zone;
		EXPECT_EQ(r.out, "") << zone;
		EXPECT_NE(r.err.find("is not a time zone of this system; list them with timedatectl list-timezones, or "
				     "see the files under /usr/share/zoneinfo\n"),
			  std::string::npos)
			<< zone << ": " << r.err;
	}
	const run_result floating = run({.input = list, .environment = {test_epoch}});
	const run_result with_tz = run({.input = list, .environment = {test_epoch, "TZ=Asia/Tokyo"}});
	EXPECT_EQ(with_tz.out, floating.out);
	EXPECT_NE(floating.out.find("DTSTART:20240115T193000\r\n"), std::string::npos);
}

TEST(cli, warnings_go_to_stderr_and_keep_status_zero)
{
	const run_result r = run({.input = "only a title\nA\t31.04.2024\t10:00\n"});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "quintaro: line 1: fewer than three fields; line skipped\n"
			 "quintaro: line 2: not a valid date (day.month.year or YYYY-MM-DD); used 1.1.1970: no valid "
			 "date before\n");
	EXPECT_EQ(r.out.find("quintaro:"), std::string::npos);
	EXPECT_NE(r.out.find("SUMMARY:A" + std::string(line_end.view())), std::string::npos);
}

TEST(cli, stream_failures_are_reported)
{
	const std::string events = example("events.tsv");
	const struct {
		const char *name;
		run_options options;
		int status;
		const char *err;
	} cases[] = {
		{"output to /dev/full",
		 {.input = events, .out = stream::dev_full},
		 1,
		 "quintaro: write error: No space left on device\n"},
		{"standard output closed",
		 {.input = events, .out = stream::closed},
		 1,
		 "quintaro: write error: Bad file descriptor\n"},
		{"standard input closed", {.in = stream::closed}, 1, "quintaro: read error: Bad file descriptor\n"},
		{"standard input unreadable", {.in = stream::directory}, 1, "quintaro: read error: Is a directory\n"},
		{"reader gone, SIGPIPE ignored",
		 {.input = events, .out = stream::reader_gone, .ignore_sigpipe = true},
		 1,
		 "quintaro: write error: Broken pipe\n"},
		{"reader gone: the quiet end of a filter",
		 {.input = events, .out = stream::reader_gone},
		 128 + SIGPIPE,
		 ""},
	};
	for (const auto &c : cases) {
		const run_result r = run(c.options);
		EXPECT_EQ(r.status, c.status) << c.name;
		EXPECT_EQ(r.err, c.err) << c.name;
	}
}

// Waits until text has arrived in fd, or the deadline has passed.
bool arrives(int fd, std::string &received, const std::string &text, std::chrono::steady_clock::time_point deadline)
{
	while (received.find(text) == std::string::npos) {
		const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
			deadline - std::chrono::steady_clock::now());
		pollfd p{fd, POLLIN, 0};
		if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
			return false;
		char buffer[4096];
		const ssize_t size = read(fd, buffer, sizeof buffer);
		if (size <= 0)
			return false;
		received.append(buffer, static_cast<std::size_t>(size));
	}
	return true;
}

// Starts the program with both streams on pipes; returns its pid. Its
// standard error goes to the test's unless quiet.
pid_t start_on_pipes(int *to_child, int *from_child, bool quiet = false,
		     const std::vector<std::string> &environment = {}, const std::vector<std::string> &arguments = {})
{
	std::vector<char *> argv{const_cast<char *>(QUINTARO_BINARY)};
	for (const std::string &argument : arguments)
		argv.push_back(const_cast<char *>(argument.c_str()));
	argv.push_back(nullptr);
	int in[2];
	int out[2];
	if (pipe(in) != 0 || pipe(out) != 0)
		return -1;
	const pid_t child = fork();
	if (child == 0) {
		dup2(in[0], 0);
		dup2(out[1], 1);
		close(in[0]);
		close(in[1]);
		close(out[0]);
		close(out[1]);
		if (quiet) {
			const int null = open("/dev/null", O_WRONLY);
			dup2(null, 2);
			close(null);
		}
		for (const std::string &setting : environment)
			putenv(const_cast<char *>(setting.c_str()));
		execv(QUINTARO_BINARY, argv.data());
		_exit(127);
	}
	close(in[0]);
	close(out[1]);
	*to_child = in[1];
	*from_child = out[0];
	return child;
}

// Ends the input of a program started by start_on_pipes: the calendar
// must then be finished and the program exit with status 0.
void expect_clean_end(pid_t child, int to_child, int from_child, std::string &received)
{
	close(to_child);
	EXPECT_TRUE(arrives(from_child, received, "END:VCALENDAR" + std::string(line_end.view()),
			    std::chrono::steady_clock::now() + std::chrono::seconds(10)));
	close(from_child);
	int status = 0;
	waitpid(child, &status, 0);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Events that arrive one at a time through a pipe come out one at a time,
// while the input stays open; in the rfc5545 profile both without and with
// a time zone, whose changes for each year are found as its first event
// comes. The bound is generous: it only has to tell "at once" from "at the
// end of the input".
TEST(cli, events_from_a_slow_pipe_come_out_at_once)
{
	std::vector<std::vector<std::string>> ways{{}};
	if constexpr (strict_profile)
		ways.push_back({"-z", "Europe/Berlin"});
	for (const std::vector<std::string> &arguments : ways) {
		SCOPED_TRACE(arguments.empty() ? "without options" : "with -z Europe/Berlin");
		int to_child = -1;
		int from_child = -1;
		const pid_t child = start_on_pipes(&to_child, &from_child, false, {}, arguments);
		ASSERT_GT(child, 0);
		std::string received;
		const std::string eol(line_end.view());
		for (int i = 1; i <= 3; ++i) {
			const std::string title = "Event " + std::to_string(i);
			const std::string line = title + "\t1.2.20" + std::to_string(23 + i) + "\t10:00\tx\n";
			ASSERT_EQ(write(to_child, line.data(), line.size()), static_cast<ssize_t>(line.size()));
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
			EXPECT_TRUE(arrives(from_child, received, "SUMMARY:" + title + eol, deadline)) << title;
			const std::string start = "DTSTART:20" + std::to_string(23 + i) + "0201T" +
						  (arguments.empty() ? "100000" : "090000Z") + eol;
			EXPECT_TRUE(arrives(from_child, received, start, deadline)) << title;
			EXPECT_TRUE(arrives(from_child, received, "DESCRIPTION:x" + eol, deadline)) << title;
			EXPECT_TRUE(arrives(from_child, received, "END:VEVENT" + eol + (strict_profile ? "" : eol),
					    deadline))
				<< title;
			received.clear();
		}
		expect_clean_end(child, to_child, from_child, received);
	}
}

// A list that waits at a terminal: the program says, before it reads,
// where the list comes from and how to end it; the output is as ever.
TEST(cli, says_at_a_terminal_how_to_end_the_list)
{
	const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
	ASSERT_GE(terminal, 0);
	ASSERT_EQ(grantpt(terminal), 0);
	ASSERT_EQ(unlockpt(terminal), 0);
	const int user_side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
	ASSERT_GE(user_side, 0);
	int err_pipe[2];
	ASSERT_EQ(pipe(err_pipe), 0);
	const std::string out = temporary_file("");
	const pid_t child = fork();
	if (child == 0) {
		dup2(user_side, 0);
		dup2(err_pipe[1], 2);
		close(user_side);
		close(terminal);
		close(err_pipe[0]);
		close(err_pipe[1]);
		set_up_stream(1, stream::file, out, -1);
		putenv(const_cast<char *>(test_epoch.c_str()));
		execl(QUINTARO_BINARY, QUINTARO_BINARY, static_cast<char *>(nullptr));
		_exit(127);
	}
	close(user_side);
	close(err_pipe[1]);
	const std::string notice =
		"quintaro: reading the event list from standard input; end it with Ctrl-D (see man quintaro)\n";
	std::string err;
	EXPECT_TRUE(arrives(err_pipe[0], err, notice, std::chrono::steady_clock::now() + std::chrono::seconds(10)))
		<< "no notice before any input: " << err;
	// A line, then Ctrl-D at the start of the next one: the terminal's
	// end of input.
	const std::string typed = "Meeting\t15.01.2024\t19:30\tRoom 4\n\x04";
	EXPECT_EQ(write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
	int status = 0;
	waitpid(child, &status, 0);
	char buffer[4096];
	for (ssize_t size; (size = read(err_pipe[0], buffer, sizeof buffer)) > 0;)
		err.append(buffer, static_cast<std::size_t>(size));
	close(err_pipe[0]);
	close(terminal);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	EXPECT_EQ(err, notice);
	const run_result from_a_file =
		run({.input = "Meeting\t15.01.2024\t19:30\tRoom 4\n", .environment = {test_epoch}});
	EXPECT_EQ(read_file(out), from_a_file.out);
	unlink(out.c_str());
}

// Runs the program with its standard input on a pipe that gets the input
// one byte at a time: each byte is written once the program has read the
// one before, so that every read it makes returns one byte.
run_result run_fed_byte_by_byte(const std::string &input)
{
	const std::string out = temporary_file("");
	const std::string err = temporary_file("");
	int in[2];
	EXPECT_EQ(pipe(in), 0);
	const pid_t child = fork();
	if (child == 0) {
		dup2(in[0], 0);
		close(in[0]);
		close(in[1]);
		set_up_stream(1, stream::file, out, -1);
		set_up_stream(2, stream::file, err, -1);
		putenv(const_cast<char *>(test_epoch.c_str()));
		execl(QUINTARO_BINARY, QUINTARO_BINARY, static_cast<char *>(nullptr));
		_exit(127);
	}
	close(in[0]);
	for (const char byte : input) {
		EXPECT_EQ(write(in[1], &byte, 1), 1);
		for (int unread = 1; unread > 0;) {
			if (ioctl(in[1], FIONREAD, &unread) != 0) {
				ADD_FAILURE() << "FIONREAD on the pipe failed";
				break;
			}
			if (unread > 0)
				usleep(50);
		}
	}
	close(in[1]);
	int status = 0;
	waitpid(child, &status, 0);
	run_result result{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), read_file(out),
			  read_file(err)};
	unlink(out.c_str());
	unlink(err.c_str());
	return result;
}

// A spreadsheet's UTF-16 export, read one byte at a time, gives the
// calendar of the same list in UTF-8, with a warning for each unpaired
// surrogate and for an odd last byte.
TEST(cli, utf16_lists_read_one_byte_at_a_time)
{
	const std::u16string list = u"Caf\u00e9\t15.01.2024\t19:30\tRoom \U0001F600 4\r\n"
				    u"Dentist\t5.3.2024\t9:05\r\n";
	const std::string utf8_list = "Caf\xc3\xa9\t15.01.2024\t19:30\tRoom \xf0\x9f\x98\x80 4\r\n"
				      "Dentist\t5.3.2024\t9:05\r\n";
	const std::u16string damaged = u"A\t1.1.2024\t10:00\tx"s + char16_t{0xD83D} + u"\nB\t1.1.2024\t10:00\t";
	const std::string utf8_damaged = "A\t1.1.2024\t10:00\tx\xef\xbf\xbd\nB\t1.1.2024\t10:00\t\xef\xbf\xbd";
	const run_result expected = run({.input = utf8_list, .environment = {test_epoch}});
	const run_result expected_damaged = run({.input = utf8_damaged, .environment = {test_epoch}});
	ASSERT_EQ(expected.err, "");
	for (const bool little_endian : {true, false}) {
		const char *order = little_endian ? "UTF-16LE" : "UTF-16BE";
		const run_result r = run_fed_byte_by_byte(utf16(list, little_endian));
		EXPECT_EQ(r.status, 0) << order;
		EXPECT_EQ(r.out, expected.out) << order;
		EXPECT_EQ(r.err, "") << order;
		const run_result d = run_fed_byte_by_byte(utf16(damaged, little_endian) + "x");
		EXPECT_EQ(d.status, 0) << order;
		EXPECT_EQ(d.out, expected_damaged.out) << order;
		EXPECT_EQ(d.err, "quintaro: line 1: unpaired UTF-16 surrogate written as U+FFFD\n"
				 "quintaro: line 2: odd byte at the end of UTF-16 input written as U+FFFD\n")
			<< order;
	}
}

// A gigabyte of random bytes: the run ends, its memory stays small, and
// the output is a well-formed calendar.
TEST(cli, survives_a_gigabyte_of_random_bytes)
{
	int to_child = -1;
	int from_child = -1;
	const pid_t child = start_on_pipes(&to_child, &from_child, true);
	ASSERT_GT(child, 0);
	std::thread writer([to_child] {
		std::uint64_t state = 0x9e3779b97f4a7c15;
		std::vector<std::uint64_t> block(8192);
		for (std::size_t written = 0; written < (std::size_t{1} << 30); written += block.size() * 8) {
			for (std::uint64_t &word : block) {
				state ^= state << 13;
				state ^= state >> 7;
				state ^= state << 17;
				word = state;
			}
			const char *data = reinterpret_cast<const char *>(block.data());
			for (std::size_t left = block.size() * 8; left > 0;) {
				const ssize_t size = write(to_child, data, left);
				if (size <= 0)
					return;
				data += size;
				left -= static_cast<std::size_t>(size);
			}
		}
		close(to_child);
	});
	calendar_check check;
	std::string pending;
	char buffer[1 << 16];
	for (ssize_t size; (size = read(from_child, buffer, sizeof buffer)) > 0;) {
		pending.append(buffer, static_cast<std::size_t>(size));
		std::size_t from = 0;
		for (std::size_t end; (end = pending.find('\n', from)) != std::string::npos; from = end + 1)
			check_line(&check, std::string_view(pending).substr(from, end - from));
		pending.erase(0, from);
	}
	writer.join();
	close(from_child);
	int status = 0;
	rusage usage{};
	wait4(child, &status, 0, &usage);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	EXPECT_EQ(check.error, "");
	EXPECT_EQ(check.state, 14) << "no END:VCALENDAR at the end";
	EXPECT_EQ(pending, "");
	EXPECT_GT(check.events, 0u);
#if !QUINTARO_SANITIZED
	// Under the sanitizers the shadow memory is no measure of the program's.
	EXPECT_LT(usage.ru_maxrss, 8 * 1024) << "KiB";
#endif
}

#if QUINTARO_CONFINED
// While it waits for input, the running program is already confined.
TEST(cli, is_confined_while_it_runs)
{
	int to_child = -1;
	int from_child = -1;
	const pid_t child = start_on_pipes(&to_child, &from_child);
	ASSERT_GT(child, 0);
	const std::string status_file = "/proc/" + std::to_string(child) + "/status";
	std::string seccomp;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (seccomp != "2" && std::chrono::steady_clock::now() < deadline) {
		std::istringstream status(read_file(status_file));
		for (std::string line; std::getline(status, line);) {
			if (line.rfind("Seccomp:", 0) == 0)
				seccomp = line.substr(line.find_first_not_of(" \t", 8));
		}
		usleep(10000);
	}
	EXPECT_EQ(seccomp, "2");
	const std::string line = "A\t1.2.2024\t10:00\n";
	EXPECT_EQ(write(to_child, line.data(), line.size()), static_cast<ssize_t>(line.size()));
	std::string received;
	expect_clean_end(child, to_child, from_child, received);
}
#endif

// A stream that whoever shares it has set non-blocking is waited on, never
// an error: input that comes slowly, and output read slowly past what the
// pipe holds.
TEST(cli, non_blocking_streams_are_waited_on)
{
	std::string input;
	for (int i = 0; i < 3000; ++i)
		input += "Event " + std::to_string(i) + "\t1.2.2024\t10:00\tsome description of it\n";
	const run_result expected = run({.input = input, .environment = {test_epoch}});
	ASSERT_EQ(expected.status, 0);
	ASSERT_GT(expected.out.size(), std::size_t{200000}) << "more than a pipe holds";
	int to_child = -1;
	int from_child = -1;
	const pid_t child = start_on_pipes(&to_child, &from_child, false, {test_epoch});
	ASSERT_GT(child, 0);
	// O_NONBLOCK belongs to the open pipe, which the program shares.
	ASSERT_EQ(fcntl(to_child, F_SETFL, fcntl(to_child, F_GETFL) | O_NONBLOCK), 0);
	ASSERT_EQ(fcntl(from_child, F_SETFL, fcntl(from_child, F_GETFL) | O_NONBLOCK), 0);
	std::thread writer([to_child, &input] {
		const std::size_t third = input.size() / 3;
		for (std::size_t from = 0; from < input.size(); from += third) {
			const std::string piece = input.substr(from, third);
			for (std::size_t done = 0; done < piece.size();) {
				const ssize_t size = write(to_child, piece.data() + done, piece.size() - done);
				if (size > 0)
					done += static_cast<std::size_t>(size);
				else
					usleep(1000);
			}
			usleep(100000);
		}
		close(to_child);
	});
	// Nothing is read at first, so the program's writes find the pipe full.
	usleep(300000);
	std::string received;
	for (;;) {
		char buffer[4096];
		const ssize_t size = read(from_child, buffer, sizeof buffer);
		if (size == 0)
			break;
		if (size > 0)
			received.append(buffer, static_cast<std::size_t>(size));
		else
			usleep(1000);
	}
	writer.join();
	close(from_child);
	int status = 0;
	waitpid(child, &status, 0);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	EXPECT_EQ(received, expected.out);
}

#if QUINTARO_CONFINED
// A kernel without seccomp (made here by strace, which fails the call):
// the program says so once and converts unconfined. Any other refusal is
// still an error.
TEST(cli, runs_unconfined_where_the_kernel_has_no_seccomp)
{
	if (access("/usr/bin/strace", X_OK) != 0)
		GTEST_SKIP() << "strace is not installed";
	const std::string strace = "/usr/bin/strace";
	const struct {
		const char *error;
		int status;
		const char *err;
	} cases[] = {
		{"ENOSYS", 0, "quintaro: cannot confine: Function not implemented; running unconfined\n"},
		{"EINVAL", 0, "quintaro: cannot confine: Invalid argument; running unconfined\n"},
		{"EPERM", 1, "quintaro: cannot confine: Operation not permitted\n"},
	};
	for (const auto &c : cases) {
		const run_result r = run({.input = example("events.tsv"),
					  .environment = {test_epoch},
					  .wrapper = {strace, "-qq", "-o", "/dev/null", "-e", "trace=seccomp", "-e",
						      std::string("inject=seccomp:error=") + c.error}});
		if (r.status == 127 || r.err.find("strace:") != std::string::npos)
			GTEST_SKIP() << "strace cannot trace here: " << r.err;
		EXPECT_EQ(r.status, c.status) << c.error;
		EXPECT_EQ(r.err, c.err) << c.error;
		EXPECT_EQ(comparable(r.out), c.status == 0 ? expected_example_output() : "") << c.error;
	}
}
#endif

// The rfc5545 profile's time stamp: the run's start, or SOURCE_DATE_EPOCH,
// which must be a plain number of seconds. The plain profile has no time
// stamp and reads no environment: any value gives the same output.
TEST(cli, time_stamp_from_source_date_epoch)
{
	const std::string line = "A\t1.2.2024\t10:00\n";
	if constexpr (!strict_profile) {
		const run_result unset = run({.input = line, .environment = {"SOURCE_DATE_EPOCH"}});
		EXPECT_EQ(unset.status, 0);
		EXPECT_EQ(unset.err, "");
		for (const char *value : {"SOURCE_DATE_EPOCH=0", "SOURCE_DATE_EPOCH=yesterday"}) {
			const run_result r = run({.input = line, .environment = {value}});
			EXPECT_EQ(r.status, 0) << value;
			EXPECT_EQ(r.out, unset.out) << value;
			EXPECT_EQ(r.err, "") << value;
		}
		return;
	}
	const run_result stamped = run({.input = line, .environment = {"SOURCE_DATE_EPOCH=0"}});
	EXPECT_EQ(stamped.status, 0);
	EXPECT_NE(stamped.out.find("\r\nDTSTAMP:19700101T000000Z\r\n"), std::string::npos);
	for (const char *bad : {"SOURCE_DATE_EPOCH=", "SOURCE_DATE_EPOCH=yesterday", "SOURCE_DATE_EPOCH=-1",
				"SOURCE_DATE_EPOCH=1e9", "SOURCE_DATE_EPOCH=99999999999999"}) {
		const run_result r = run({.input = line, .environment = {bad}});
		EXPECT_EQ(r.status, 1) << bad;
		EXPECT_EQ(r.out, "") << bad;
		EXPECT_EQ(r.err, "quintaro: SOURCE_DATE_EPOCH is not a plain decimal number of seconds\n") << bad;
	}
	// Without it, the clock: the stamp lies within the run.
	const std::time_t before = std::time(nullptr);
	// glibc's putenv takes a name alone as "remove it".
	const run_result now = run({.input = line, .environment = {"SOURCE_DATE_EPOCH"}});
	const std::time_t after = std::time(nullptr);
	const std::size_t at = now.out.find("DTSTAMP:");
	ASSERT_NE(at, std::string::npos);
	std::tm utc{};
	ASSERT_NE(strptime(now.out.substr(at + 8, 16).c_str(), "%Y%m%dT%H%M%SZ", &utc), nullptr);
	const std::time_t stamp = timegm(&utc);
	EXPECT_GE(stamp, before);
	EXPECT_LE(stamp, after);
}

} // namespace
