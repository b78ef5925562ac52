// Measures how soon an event's lines come out when events arrive slowly
// through a pipe: writes one line, waits for its END:VEVENT, pauses, and
// again. Prints the median and the largest delay in milliseconds. Either
// profile's output is understood: the plain one ends an event with LF and an
// empty line, the rfc5545 one with CR LF.
//   latency QUINTARO [EVENTS] [PAUSE_MS]

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Where the received text after the first whole END:VEVENT line (and the
// plain profile's empty line after it) starts, or npos while it is not all in.
std::size_t event_end(const std::string &received)
{
	constexpr std::string_view END = "END:VEVENT";
	const std::size_t at = received.find(END);
	if (at == std::string::npos)
		return std::string::npos;
	const std::string_view rest = std::string_view(received).substr(at + END.size());
	if (rest.starts_with("\r\n") || rest.starts_with("\n\n"))
		return at + END.size() + 2;
	return std::string::npos;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2) {
		std::fprintf(stderr, "usage: latency QUINTARO [EVENTS] [PAUSE_MS]\n");
		return 2;
	}
	const int events = argc > 2 ? std::atoi(argv[2]) : 20;
	const int pause_ms = argc > 3 ? std::atoi(argv[3]) : 50;
	int in[2];
	int out[2];
	if (pipe(in) != 0 || pipe(out) != 0)
		return 1;
	const pid_t child = fork();
	if (child == 0) {
		dup2(in[0], 0);
		dup2(out[1], 1);
		close(in[0]);
		close(in[1]);
		close(out[0]);
		close(out[1]);
		execl(argv[1], argv[1], static_cast<char *>(nullptr));
		_exit(127);
	}
	close(in[0]);
	close(out[1]);
	std::vector<double> delays;
	std::string received;
	for (int i = 0; i < events; ++i) {
		const std::string line = "Event " + std::to_string(i) + "\t1.2.2024\t10:00\tslow input\n";
		const auto sent = std::chrono::steady_clock::now();
		if (write(in[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
			return 1;
		while (event_end(received) == std::string::npos) {
			pollfd p{out[0], POLLIN, 0};
			if (poll(&p, 1, 5000) <= 0) {
				std::fprintf(stderr, "latency: event %d did not come out within 5 s\n", i);
				return 1;
			}
			char buffer[4096];
			const ssize_t size = read(out[0], buffer, sizeof buffer);
			if (size <= 0)
				return 1;
			received.append(buffer, static_cast<std::size_t>(size));
		}
		delays.push_back(
			std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
		received.erase(0, event_end(received));
		std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
	}
	close(in[1]);
	close(out[0]);
	waitpid(child, nullptr, 0);
	std::sort(delays.begin(), delays.end());
	std::printf("%.2f %.2f\n", delays[delays.size() / 2], delays.back());
	return 0;
}
