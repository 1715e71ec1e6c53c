// The process's ANSI code page: the 8-bit encoding that text of character-set mode 1 is in,
// with the Windows-shaped services the text functions and strings need on it.
//
// The code page is determined once per process from the codeset of the environment's
// LC_CTYPE locale (newlocale + nl_langinfo_l; setlocale is never called, since a driver
// must not change the locale of the application that loaded it). A C or POSIX locale, or
// none, gives UTF-8. One ICU converter is kept for the code page; each thread converts
// through its own clone of it, so every function here is safe to call from any thread.
//
// Behaviour by kind of code page:
// - UTF-8: no lead bytes (mode-3 text is stepped by its own rules), case and classes on
//   ASCII bytes only, conversions through ICU's UTF-8 functions.
// - single-byte: a 256-entry table decodes every byte.
// - double-byte (932): lead bytes from a 256-entry table built with ICU; double-byte
//   characters are never case-mapped or classified.
#pragma once

#include <cstddef>
#include <cstdint>

// Code page arguments of the conversion functions.
constexpr std::uint32_t ZuCodePageAnsi = 0; // the process's ANSI code page
constexpr std::uint32_t ZuCodePageUtf8 = 65001;

// Outcome of a conversion; the values are those of the foundation's conversion status.
enum class ZuAnsiOutcome : int {
    Complete = 0,
    NoRoom = 1, // the destination is too small: nothing usable was written, 0 returned
    Replaced = 2, // complete, but at least one character was replaced ('?' or U+FFFD)
    Failed = 4, // unknown code page or an ICU failure; 0 returned
};

// Windows number of the ANSI code page (1252, 932, 65001, 28591, ...), like GetACP. A
// codeset without a Windows number gives 0.
std::uint32_t zuAnsiCodePage();
// IANA MIBenum of the ANSI code page (106 UTF-8, 2252 windows-1252, 2024 windows-31j,
// 17 Shift_JIS, 4 ISO-8859-1, ...); 0 when IANA does not number it.
std::uint32_t zuAnsiCodePageMib();
// The ICU converter name of the ANSI code page.
const char* zuAnsiConverterName();
bool zuAnsiIsUtf8();
// True when the code page has lead bytes.
bool zuAnsiIsDbcs();

// IsDBCSLeadByte for the ANSI code page.
bool zuIsDbcsLeadByte(unsigned char byte);

// Case of one single-byte character (CharUpperA / CharLowerA on one character): the
// byte of the upper-case (lower-case) form when that form is again one byte, else the
// byte itself. Lead bytes map to themselves.
unsigned char zuCharUpperByte(unsigned char byte);
unsigned char zuCharLowerByte(unsigned char byte);
// CharUpperBuffA / CharLowerBuffA: n bytes in place; double-byte characters are left as
// they are (a lead byte at the end is left too). Returns n.
std::size_t zuCharUpperBuff(char* text, std::size_t n);
std::size_t zuCharLowerBuff(char* text, std::size_t n);
// CharUpperA / CharLowerA on a NUL-terminated text; returns the text.
char* zuCharUpper(char* text);
char* zuCharLower(char* text);

// CharNextA: the next character, never past the terminator.
const char* zuCharNext(const char* current);
// CharPrevA: the start of the character before current, found by scanning forward from
// start (a double-byte text cannot be stepped backwards reliably); start itself when
// current is at or before start.
const char* zuCharPrev(const char* start, const char* current);

// Character classes of single-byte characters in the ANSI code page. Digits and white
// space are the ASCII ones (the parsers must not accept other digits); letters are those
// ICU gives for the decoded character. Lead bytes are in no class.
bool zuAnsiIsAlpha(unsigned char byte);
bool zuAnsiIsDigit(unsigned char byte);
bool zuAnsiIsSpace(unsigned char byte);

// lstrcmpA: NUL-terminated ANSI texts compared in the user's collation (the locale of
// LC_ALL, LC_COLLATE or LANG; the root collation for C or POSIX). Returns -1, 0 or 1.
int zuLstrcmp(const char* first, const char* second);
// The same collation on UTF-16 (a length of -1 means NUL-terminated).
int zuCollateW(const char16_t* first, std::int32_t firstLength, const char16_t* second, std::int32_t secondLength);

// MultiByteToWideChar: sourceLength -1 means NUL-terminated, and the terminator is then
// converted and counted too. A destinationCapacity of 0 returns the number of units
// needed and writes nothing. Returns the units written, 0 on failure (see outcome). A
// lead byte that ends the text, or stands before the terminator, is dropped; other bytes
// that do not decode become U+FFFD (or the code page's own substitute).
std::int32_t zuMultiByteToWide(std::uint32_t codePage, const char* source, std::int32_t sourceLength,
                               char16_t* destination, std::int32_t destinationCapacity,
                               ZuAnsiOutcome* outcome = nullptr);
// WideCharToMultiByte: the same conventions; characters the code page lacks and lone
// surrogates become '?' (U+FFFD in UTF-8).
std::int32_t zuWideToMultiByte(std::uint32_t codePage, const char16_t* source, std::int32_t sourceLength,
                               char* destination, std::int32_t destinationCapacity, ZuAnsiOutcome* outcome = nullptr);

namespace zutest {
// Forces the ANSI code page for tests: 1252, 932 or 65001; 0 returns to the code page of
// the environment. Returns 0, or 1 for a code page it does not offer. Not meant to race
// with conversions on other threads.
int zuForceAnsiCodePage(std::uint32_t windowsCodePage);
} // namespace zutest
