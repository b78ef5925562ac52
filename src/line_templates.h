// Fixed output lines as compile-time texts: each is joined from its parts
// once, and the places where values go are found in it by the compiler, so
// no offset or size is counted by hand.
#pragma once

#include <cstddef>
#include <string_view>

#include "build_settings.h"

constexpr bool strict_profile = profile == output_profile::rfc5545;

// A text of N bytes known at compile time, without a terminating zero.
template <std::size_t N> struct fixed_text {
	char bytes[N];
	static constexpr std::size_t size = N;
	[[nodiscard]] constexpr std::string_view view() const
	{
		return {bytes, N};
	}
	// Where what stands in the text; past the end if it does not.
	[[nodiscard]] constexpr std::size_t find(std::string_view what) const
	{
		return view().find(what);
	}
};

// A string literal without its terminating zero.
template <std::size_t N> constexpr fixed_text<N - 1> literal(const char (&text)[N])
{
	fixed_text<N - 1> result{};
	for (std::size_t i = 0; i + 1 < N; ++i)
		result.bytes[i] = text[i];
	return result;
}

template <std::size_t A, std::size_t B> constexpr fixed_text<A + B> operator+(fixed_text<A> a, fixed_text<B> b)
{
	fixed_text<A + B> result{};
	for (std::size_t i = 0; i < A; ++i)
		result.bytes[i] = a.bytes[i];
	for (std::size_t i = 0; i < B; ++i)
		result.bytes[A + i] = b.bytes[i];
	return result;
}

template <std::size_t A, std::size_t B> constexpr fixed_text<A + B - 1> operator+(fixed_text<A> a, const char (&b)[B])
{
	return a + literal(b);
}

// The end of every output line: a line feed in the plain profile, CR LF in
// the rfc5545 profile (RFC 5545 section 3.1).
constexpr auto line_end = [] {
	if constexpr (strict_profile)
		return literal("\r\n");
	else
		return literal("\n");
}();
