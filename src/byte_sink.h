// Where finished bytes go: standard output or standard error in the
// program, a string in the tests.
#pragma once

#include <cstddef>

// write returns false when the bytes could not be written; errno then says
// why.
struct byte_sink {
	bool (*write)(void *context, const char *data, std::size_t size);
	void *context;
};
