// Text utilities on UTF-16 and 8-bit text. Comparisons return -1, 0 or 1; surrogate pairs
// are compared as whole code points.
#pragma once

#include <cstddef>
#include <cstdint>

int compareNoCaseNW(const char16_t* first, std::size_t firstLength, const char16_t* second, std::size_t secondLength);
int equalNoCaseNW(const char16_t* first, const char16_t* second, std::size_t n);
int compareNoCaseN(const char* first, std::size_t firstLength, const char* second, std::size_t secondLength);
int equalNoCaseN(const char* first, const char* second, std::size_t n);
// Upper-cases n units in place by code point.
void upperCaseW(char16_t* text, std::size_t n);
