// Case-insensitive comparison of ASCII letters only, for names that are defined to be ASCII
// (keywords, section and key names, host names, converter names). Never locale-dependent:
// other units, non-ASCII bytes included, compare as they are.
#pragma once

#include <cstddef>

constexpr unsigned zuAsciiLower(unsigned c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Units of either width; a char is read as unsigned.
template <class Unit> constexpr unsigned zuAsciiUnit(Unit c) {
    if constexpr (sizeof(Unit) == 1) {
        return static_cast<unsigned char>(c);
    } else {
        return static_cast<unsigned>(c);
    }
}

// The first n units of a and b are equal but for ASCII case.
template <class A, class B> constexpr bool zuAsciiEqualNoCase(const A* a, const B* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (zuAsciiLower(zuAsciiUnit(a[i])) != zuAsciiLower(zuAsciiUnit(b[i]))) {
            return false;
        }
    }
    return true;
}

// text (n units) begins with the NUL-terminated prefix, but for ASCII case.
template <class A> constexpr bool zuAsciiStartsWithNoCase(const A* text, std::size_t n, const char* prefix) {
    std::size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= n || zuAsciiLower(zuAsciiUnit(text[i])) != zuAsciiLower(zuAsciiUnit(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Order of two NUL-terminated names with ASCII letters lowered: <0, 0 or >0.
constexpr int zuAsciiCompareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned ca = zuAsciiLower(zuAsciiUnit(*a));
        unsigned cb = zuAsciiLower(zuAsciiUnit(*b));
        if (ca != cb) {
            return ca < cb ? -1 : 1;
        }
        if (ca == 0) {
            return 0;
        }
    }
}
