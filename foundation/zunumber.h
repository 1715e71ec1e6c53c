// Integers to and from decimal text, hexadecimal bytes, the scramble of UTF-16 text and the
// CRC-32 update step.
//
// Digit writers write digits without a terminator into a buffer of the given size (in
// characters) and return how many they wrote, or 0 without writing anything when the
// number does not fit; a negative value's '-' counts. The WSwapped forms write UTF-16 in
// the opposite byte order (the digit in the high byte). The ToStr forms need a buffer of
// at least 33 characters and add a terminator.
//
// Parsers return 0 with the value, or 1 after posting 2701 (the number does not fit) or
// 2702 (not a number); no SQLSTATE is set. A 32-bit accumulator overflows when a digit is
// added to more than 429496729 (or to exactly that with a digit above 5); 64-bit ones use
// 1844674407370955161 the same way.
#pragma once

#include <cstddef>
#include <cstdint>

enum : std::uint16_t {
    ZuMsgNumberDoesNotFit = 2701,
    ZuMsgNotANumber = 2702,
    ZuMsgNotAHexDigit = 2708,
};

std::uint32_t uint32ToDigits(std::uint32_t value, char* buffer, std::size_t size);
std::uint32_t int32ToDigits(std::int32_t value, char* buffer, std::size_t size);
std::uint32_t uint32ToDigitsW(std::uint32_t value, char16_t* buffer, std::size_t size);
std::uint32_t int32ToDigitsW(std::int32_t value, char16_t* buffer, std::size_t size);
std::uint32_t uint32ToDigitsWSwapped(std::uint32_t value, char16_t* buffer, std::size_t size);
std::uint32_t int32ToDigitsWSwapped(std::int32_t value, char16_t* buffer, std::size_t size);
std::uint32_t uint64ToDigits(std::uint64_t value, char* buffer, std::size_t size);
std::uint32_t int64ToDigits(std::int64_t value, char* buffer, std::size_t size);
std::uint32_t uint64ToDigitsW(std::uint64_t value, char16_t* buffer, std::size_t size);
std::uint32_t int64ToDigitsW(std::int64_t value, char16_t* buffer, std::size_t size);
std::uint32_t uint64ToDigitsWSwapped(std::uint64_t value, char16_t* buffer, std::size_t size);
std::uint32_t int64ToDigitsWSwapped(std::int64_t value, char16_t* buffer, std::size_t size);

std::uint32_t uint32ToStrW(std::uint32_t value, char16_t* buffer);
std::uint32_t int32ToStrW(std::int32_t value, char16_t* buffer);
std::uint32_t uint64ToStr(std::uint64_t value, char* buffer);
std::uint32_t int64ToStr(std::int64_t value, char* buffer);

// A field of width blanks and a NUL (room: width + 1). At most 10 digits are used: a wider
// field puts the number in its last 10 places (right alignment) or its first 10 (left).
// Returns the digits written, or 0 when the number needs more places than the field has;
// those places are then filled with '*'. The signed form puts '-' in the first position
// (left alignment) or just before the digits (right) and counts it in its result.
std::uint32_t uint64ToFixedField(char* buffer, std::uint32_t width, std::uint64_t value, bool leftAlign);
std::uint32_t int64ToFixedField(char* buffer, std::uint32_t width, std::int64_t value, bool leftAlign);

// 8-bit text: white space is that of isSpaceMb, digits are ASCII.
// Any mix of blanks and '+', digits, trailing blanks; no digits gives 0. Errors name the
// text from the first character after the blanks and signs.
int parseUInt64(const char* text, std::uint64_t* value);
// Leading blanks; '-' is refused (2702 naming the text after it); then as parseUInt64.
int parseUInt32(const char* text, std::uint32_t* value);
// As parseUInt64 within n bytes; errors name the whole text.
int parseUInt32N(const char* text, std::size_t n, std::uint32_t* value);
int parseUInt64N(const char* text, std::size_t n, std::uint64_t* value);
int parseUInt16N(const char* text, std::size_t n, std::uint16_t* value);

// UTF-16: white space and digits by ICU. One optional '+', white space, digits, trailing
// white space; no digits is an error. Errors name the whole text.
int parseUInt32W(const char16_t* text, std::uint32_t* value);
int parseUInt32NW(const char16_t* text, std::size_t n, std::uint32_t* value);
int parseUInt16NW(const char16_t* text, std::size_t n, std::uint16_t* value);
int parseUInt16W(const char16_t* text, std::uint16_t* value);
// Leading white space, an optional '-', then as parseUInt32W, within the signed range.
int parseInt32W(const char16_t* text, std::int32_t* value);

// 2n upper-case hex digits, high nibble first, no terminator; destination may be the
// source buffer itself. Returns 2n.
std::size_t hexify(char* destination, const void* source, std::size_t n);
// The same as UTF-16 units; returns the byte count 4n.
std::size_t hexifyW(char16_t* destination, const void* source, std::size_t n);
// Pairs of digits (either case) to bytes; an odd last digit becomes the high nibble of a
// last byte. A non-hex character posts 2708 and returns 1; the bytes before it stay.
int unhexify(void* destination, const char* digits, std::size_t n);
int unhexifyW(void* destination, const char16_t* digits, std::size_t n);

// Reversible scramble of UTF-16 text in place. This is obfuscation, not encryption: it
// keeps a value from being read at a glance, and anyone with the key (the built-in one is
// in every copy of the libraries) reverses it. Nothing that must stay secret relies on it.
//   mode 1: every unit complemented; mode 2: the same except CR and LF and their
//   complements U+FFF2 and U+FFF5; both are their own inverse over every unit. Mode 3: a
//   keyed mix of unit pairs (32 rounds). Other modes change nothing.
// The mode-3 key is 16 units: the process's key setting, over whose start a caller's key
// text (when not null) is copied, at most 14 units and a terminator.
// Key setting: "ScrambleKey" in the section "ODBC" of the driver profile (the system
// odbcinst.ini), read through the installer, when it holds exactly 64 hexadecimal digits
// (8 words of 32 bits, most significant digit first); else the built-in default, also when
// there is no installer. It is read once per process, on the first mode-3 scramble. Every
// process that scrambles and unscrambles the same stored values sees the same file, which
// an environment variable could not promise.
void scrambleW(char16_t* text, std::size_t length, int mode, const char16_t* key);
void unscrambleW(char16_t* text, std::size_t length, int mode, const char16_t* key);

// Parses a key setting into 8 words; 0 on success, 1 (nothing posted) otherwise.
int parseScrambleKeySetting(const char* text, std::uint32_t words[8]);

// One step of the reflected IEEE 802.3 CRC-32, without the initial and final inversion
// (callers start from 0, or from all ones and invert at the end for the standard value).
std::uint32_t crc32Update(std::uint32_t value, const void* bytes, std::size_t n);

namespace zutest {
// Reads the key setting again through the installer (not concurrently with scrambling).
void zuReloadScrambleKey();
} // namespace zutest
