// Runs the fuzz target once on each file named on the command line, so the
// committed corpus is a regular test with any compiler, without libFuzzer.
// Each file's name is written before it is run: a fault ends the process,
// and the last name shown is then the input that found it.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size);

int main(int argc, char **argv)
{
	for (int i = 1; i < argc; ++i) {
		std::ifstream file(argv[i], std::ios::binary);
		if (!file) {
			std::fprintf(stderr, "replay: cannot read %s\n", argv[i]);
			return 1;
		}
		const std::string input((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
		std::printf("replay: %s\n", argv[i]);
		std::fflush(stdout);
		LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(input.data()), input.size());
	}
	std::printf("replayed %d inputs\n", argc - 1);
	return 0;
}
