// The benchmark's floor: the least a converter of this kind has to do. It
// reads standard input in 128 KiB blocks with read(2), copies the bytes it
// read into an output block, repeating them until it has as many bytes as the
// converter would write for them, and writes the output in 128 KiB blocks
// with write(2).
//   floor FACTOR
// FACTOR is the converter's output bytes over its input bytes, measured on
// the same list beforehand, so that the floor writes as many bytes in all as
// the converter does.

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t BLOCK_SIZE = std::size_t{128} * 1024;

char input[BLOCK_SIZE];
char output[BLOCK_SIZE];

bool write_all(const char *data, std::size_t size)
{
	while (size > 0) {
		const ssize_t written = write(STDOUT_FILENO, data, size);
		if (written < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		data += written;
		size -= static_cast<std::size_t>(written);
	}
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	char *end = nullptr;
	const double factor = argc == 2 ? std::strtod(argv[1], &end) : 0;
	if (argc != 2 || end == argv[1] || *end != '\0' || !(factor > 0)) {
		std::fprintf(stderr, "usage: floor FACTOR (output bytes over input bytes, above 0)\n");
		return 2;
	}
	unsigned long long read_total = 0;
	unsigned long long copied_total = 0;
	std::size_t output_used = 0;
	for (;;) {
		const ssize_t size = read(STDIN_FILENO, input, BLOCK_SIZE);
		if (size < 0) {
			if (errno == EINTR)
				continue;
			std::perror("floor: read");
			return 1;
		}
		if (size == 0)
			break;
		const auto block = static_cast<std::size_t>(size);
		read_total += block;
		// The output owed so far, from the whole input read so far, so that
		// rounding in each block does not add up.
		const auto owed =
			static_cast<unsigned long long>(std::llround(static_cast<double>(read_total) * factor));
		std::size_t from = 0;
		while (copied_total < owed) {
			std::size_t piece = BLOCK_SIZE - output_used;
			if (piece > block - from)
				piece = block - from;
			if (piece > owed - copied_total)
				piece = static_cast<std::size_t>(owed - copied_total);
			std::memcpy(output + output_used, input + from, piece);
			output_used += piece;
			copied_total += piece;
			from = from + piece == block ? 0 : from + piece;
			if (output_used == BLOCK_SIZE) {
				if (!write_all(output, BLOCK_SIZE)) {
					std::perror("floor: write");
					return 1;
				}
				output_used = 0;
			}
		}
	}
	if (!write_all(output, output_used)) {
		std::perror("floor: write");
		return 1;
	}
	return 0;
}
