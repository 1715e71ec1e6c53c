#include "zunumber.h"

#include "zuerror.h"
#include "zuobject.h"
#include "zuprofile.h"
#include "zutext.h"

#include <mutex>

#include <unicode/uchar.h>

ZU_IDENT("zunumber.cpp", "1.1", "2026-12-27");

namespace {

// ---- digit writers ------------------------------------------------------------------

// Digits of value, lowest first, into scratch; returns their count.
inline std::uint32_t reversedDigits(std::uint64_t value, char* scratch) {
    std::uint32_t n = 0;
    do {
        scratch[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    return n;
}

template <class Unit, bool Swapped> inline Unit unitOf(char c) {
    if constexpr (Swapped) {
        return static_cast<Unit>(static_cast<unsigned char>(c) << 8);
    } else {
        return static_cast<Unit>(static_cast<unsigned char>(c));
    }
}

template <class Unit, bool Swapped>
std::uint32_t writeDigits(std::uint64_t magnitude, bool negative, Unit* buffer, std::size_t size) {
    char scratch[20];
    std::uint32_t digits = reversedDigits(magnitude, scratch);
    std::uint32_t total = digits + (negative ? 1 : 0);
    if (total > size) {
        return 0;
    }
    Unit* d = buffer;
    if (negative) {
        *d++ = unitOf<Unit, Swapped>('-');
    }
    while (digits) {
        *d++ = unitOf<Unit, Swapped>(scratch[--digits]);
    }
    return total;
}

inline std::uint64_t magnitudeOf(std::int64_t value) {
    return value < 0 ? std::uint64_t(0) - std::uint64_t(value) : std::uint64_t(value);
}

} // namespace

std::uint32_t uint32ToDigits(std::uint32_t value, char* buffer, std::size_t size) {
    return writeDigits<char, false>(value, false, buffer, size);
}
std::uint32_t int32ToDigits(std::int32_t value, char* buffer, std::size_t size) {
    return writeDigits<char, false>(magnitudeOf(value), value < 0, buffer, size);
}
std::uint32_t uint32ToDigitsW(std::uint32_t value, char16_t* buffer, std::size_t size) {
    return writeDigits<char16_t, false>(value, false, buffer, size);
}
std::uint32_t int32ToDigitsW(std::int32_t value, char16_t* buffer, std::size_t size) {
    return writeDigits<char16_t, false>(magnitudeOf(value), value < 0, buffer, size);
}
std::uint32_t uint32ToDigitsWSwapped(std::uint32_t value, char16_t* buffer, std::size_t size) {
    return writeDigits<char16_t, true>(value, false, buffer, size);
}
std::uint32_t int32ToDigitsWSwapped(std::int32_t value, char16_t* buffer, std::size_t size) {
    return writeDigits<char16_t, true>(magnitudeOf(value), value < 0, buffer, size);
}
std::uint32_t uint64ToDigits(std::uint64_t value, char* buffer, std::size_t size) {
    return writeDigits<char, false>(value, false, buffer, size);
}
std::uint32_t int64ToDigits(std::int64_t value, char* buffer, std::size_t size) {
    return writeDigits<char, false>(magnitudeOf(value), value < 0, buffer, size);
}
std::uint32_t uint64ToDigitsW(std::uint64_t value, char16_t* buffer, std::size_t size) {
    return writeDigits<char16_t, false>(value, false, buffer, size);
}
std::uint32_t int64ToDigitsW(std::int64_t value, char16_t* buffer, std::size_t size) {
    return writeDigits<char16_t, false>(magnitudeOf(value), value < 0, buffer, size);
}
std::uint32_t uint64ToDigitsWSwapped(std::uint64_t value, char16_t* buffer, std::size_t size) {
    return writeDigits<char16_t, true>(value, false, buffer, size);
}
std::uint32_t int64ToDigitsWSwapped(std::int64_t value, char16_t* buffer, std::size_t size) {
    return writeDigits<char16_t, true>(magnitudeOf(value), value < 0, buffer, size);
}

namespace {
constexpr std::size_t StrBufferSize = 33;
}

std::uint32_t uint32ToStrW(std::uint32_t value, char16_t* buffer) {
    std::uint32_t n = uint32ToDigitsW(value, buffer, StrBufferSize - 1);
    buffer[n] = 0;
    return n;
}
std::uint32_t int32ToStrW(std::int32_t value, char16_t* buffer) {
    std::uint32_t n = int32ToDigitsW(value, buffer, StrBufferSize - 1);
    buffer[n] = 0;
    return n;
}
std::uint32_t uint64ToStr(std::uint64_t value, char* buffer) {
    std::uint32_t n = uint64ToDigits(value, buffer, StrBufferSize - 1);
    buffer[n] = 0;
    return n;
}
std::uint32_t int64ToStr(std::int64_t value, char* buffer) {
    std::uint32_t n = int64ToDigits(value, buffer, StrBufferSize - 1);
    buffer[n] = 0;
    return n;
}

std::uint32_t uint64ToFixedField(char* buffer, std::uint32_t width, std::uint64_t value, bool leftAlign) {
    fillBytes(buffer, ' ', width);
    buffer[width] = 0;
    std::uint32_t places = width < 10 ? width : 10;
    char* field = leftAlign ? buffer : buffer + (width - places);
    char scratch[20];
    std::uint32_t digits = reversedDigits(value, scratch);
    if (digits > places) {
        fillBytes(field, '*', places);
        return 0;
    }
    // Leading zeros of the field are blanks (right) or skipped (left); the last place
    // always holds a digit, so 0 is written as "0".
    char* d = leftAlign ? field : field + (places - digits);
    for (std::uint32_t i = digits; i > 0; --i) {
        *d++ = scratch[i - 1];
    }
    return digits;
}

std::uint32_t int64ToFixedField(char* buffer, std::uint32_t width, std::int64_t value, bool leftAlign) {
    if (value >= 0) {
        return uint64ToFixedField(buffer, width, std::uint64_t(value), leftAlign);
    }
    if (width == 0) {
        buffer[0] = 0;
        return 0;
    }
    buffer[0] = ' ';
    std::uint32_t digits = uint64ToFixedField(buffer + 1, width - 1, magnitudeOf(value), leftAlign);
    if (digits == 0) {
        // Fill the sign's place too, so that a cut-short negative number never shows a
        // plausible value.
        buffer[leftAlign ? 0 : width - (width - 1 < 10 ? width - 1 : 10) - 1] = '*';
        return 0;
    }
    if (leftAlign) {
        buffer[0] = '-';
    } else {
        buffer[width - digits - 1] = '-';
    }
    return digits + 1;
}

// ---- parsers ------------------------------------------------------------------------

namespace {

enum class Parsed { Ok, NotANumber, DoesNotFit };

template <class T> constexpr T tenthOfMax() { return T(~T(0)) / 10; }

template <class T> inline bool addDigit(T& accumulator, unsigned digit) {
    if (accumulator > tenthOfMax<T>() || (accumulator == tenthOfMax<T>() && digit > 5)) {
        return false;
    }
    accumulator = T(accumulator * 10 + digit);
    return true;
}

inline bool isDigit8(unsigned char b) { return b >= '0' && b <= '9'; }

// Width of the blank at p within the text, or 0 when none is there.
inline std::size_t blankWidth(const char* p, std::size_t left) {
    if (left == 0) {
        return 0;
    }
    auto b = static_cast<unsigned char>(*p);
    if (b == 0x81) {
        return left >= 2 && isSpaceMb(p) ? 2 : 0;
    }
    return isSpaceMb(p) ? 1 : 0;
}

// The body shared by the 8-bit parsers from their first character on: any mix of blanks
// and '+', digits, trailing blanks. body receives where the digits part begins.
template <class T> Parsed parseBody8(const char* text, std::size_t n, T& value, std::size_t& body) {
    std::size_t i = 0;
    for (;;) {
        std::size_t w = blankWidth(text + i, n - i);
        if (w) {
            i += w;
        } else if (i < n && text[i] == '+') {
            ++i;
        } else {
            break;
        }
    }
    body = i;
    T accumulator = 0;
    bool overflow = false;
    for (; i < n && isDigit8(static_cast<unsigned char>(text[i])); ++i) {
        if (!overflow && !addDigit(accumulator, unsigned(text[i] - '0'))) {
            overflow = true;
        }
    }
    for (std::size_t w; (w = blankWidth(text + i, n - i)) != 0;) {
        i += w;
    }
    if (i < n) {
        return Parsed::NotANumber;
    }
    if (overflow) {
        return Parsed::DoesNotFit;
    }
    value = accumulator;
    return Parsed::Ok;
}

inline std::uint16_t messageOf(Parsed result) {
    return result == Parsed::DoesNotFit ? ZuMsgNumberDoesNotFit : ZuMsgNotANumber;
}

// Posts a parser message naming n bytes of 8-bit text.
int postNamingN(std::uint16_t message, const char* text, std::size_t n) {
    char local[128];
    char* copy = n < sizeof local ? local : dupStrN(text, n);
    if (!copy) {
        postMessageError(message); // the parameter is lost to the failed allocation
        return 1;
    }
    if (copy == local) {
        copyStrN(local, text, n);
    }
    postMessageError(message)->addParamA(copy);
    if (copy != local) {
        zuFree(copy);
    }
    return 1;
}

int postNamingW(std::uint16_t message, const char16_t* text, std::size_t n) {
    postMessageError(message)->addParamN(text, static_cast<std::uint32_t>(n));
    return 1;
}

template <class T> int parseTerminated8(const char* text, T* value) {
    std::size_t body;
    Parsed result = parseBody8(text, strLen(text), *value, body);
    if (result != Parsed::Ok) {
        postMessageError(messageOf(result))->addParamA(text + body);
        return 1;
    }
    return 0;
}

template <class T> int parseCounted8(const char* text, std::size_t n, T* value) {
    std::size_t body;
    Parsed result = parseBody8(text, n, *value, body);
    if (result != Parsed::Ok) {
        return postNamingN(messageOf(result), text, n);
    }
    return 0;
}

inline bool isWhiteW(char16_t u) { return u_isWhitespace(u); }

// One optional '+', white space, digits, trailing white space, at least one digit.
Parsed parseBodyW(const char16_t* text, std::size_t n, std::uint32_t& value) {
    std::size_t i = 0;
    if (i < n && text[i] == u'+') {
        ++i;
    }
    while (i < n && isWhiteW(text[i])) {
        ++i;
    }
    std::uint32_t accumulator = 0;
    bool overflow = false, anyDigit = false;
    for (; i < n && u_isdigit(text[i]); ++i) {
        anyDigit = true;
        if (!overflow && !addDigit(accumulator, unsigned(u_charDigitValue(text[i])))) {
            overflow = true;
        }
    }
    while (i < n && isWhiteW(text[i])) {
        ++i;
    }
    if (i < n || !anyDigit) {
        return Parsed::NotANumber;
    }
    if (overflow) {
        return Parsed::DoesNotFit;
    }
    value = accumulator;
    return Parsed::Ok;
}

} // namespace

int parseUInt64(const char* text, std::uint64_t* value) { return parseTerminated8(text, value); }

int parseUInt32(const char* text, std::uint32_t* value) {
    const char* p = text;
    while (*p && isSpaceMb(p)) {
        p += static_cast<unsigned char>(*p) == 0x81 ? 2 : 1;
    }
    if (*p == '-') {
        postMessageError(ZuMsgNotANumber)->addParamA(p + 1);
        return 1;
    }
    std::size_t body;
    Parsed result = parseBody8(p, strLen(p), *value, body);
    if (result == Parsed::DoesNotFit) {
        postMessageError(ZuMsgNumberDoesNotFit)->addParamA(p);
        return 1;
    }
    if (result == Parsed::NotANumber) {
        postMessageError(ZuMsgNotANumber)->addParamA(p + body);
        return 1;
    }
    return 0;
}

int parseUInt32N(const char* text, std::size_t n, std::uint32_t* value) { return parseCounted8(text, n, value); }
int parseUInt64N(const char* text, std::size_t n, std::uint64_t* value) { return parseCounted8(text, n, value); }

int parseUInt16N(const char* text, std::size_t n, std::uint16_t* value) {
    std::uint32_t wide;
    if (parseUInt32N(text, n, &wide)) {
        return 1;
    }
    if (wide > 0xFFFF) {
        return postNamingN(ZuMsgNumberDoesNotFit, text, n);
    }
    *value = static_cast<std::uint16_t>(wide);
    return 0;
}

int parseUInt32NW(const char16_t* text, std::size_t n, std::uint32_t* value) {
    Parsed result = parseBodyW(text, n, *value);
    return result == Parsed::Ok ? 0 : postNamingW(messageOf(result), text, n);
}

int parseUInt32W(const char16_t* text, std::uint32_t* value) { return parseUInt32NW(text, strLenW(text), value); }

int parseUInt16NW(const char16_t* text, std::size_t n, std::uint16_t* value) {
    std::uint32_t wide;
    if (parseUInt32NW(text, n, &wide)) {
        return 1;
    }
    if (wide > 0xFFFF) {
        return postNamingW(ZuMsgNumberDoesNotFit, text, n);
    }
    *value = static_cast<std::uint16_t>(wide);
    return 0;
}

int parseUInt16W(const char16_t* text, std::uint16_t* value) { return parseUInt16NW(text, strLenW(text), value); }

int parseInt32W(const char16_t* text, std::int32_t* value) {
    std::size_t n = strLenW(text);
    std::size_t i = 0;
    while (i < n && isWhiteW(text[i])) {
        ++i;
    }
    bool negative = i < n && text[i] == u'-';
    if (negative) {
        ++i;
    }
    std::uint32_t magnitude;
    Parsed result = parseBodyW(text + i, n - i, magnitude);
    if (result == Parsed::Ok && magnitude > (negative ? 2147483648u : 2147483647u)) {
        result = Parsed::DoesNotFit;
    }
    if (result != Parsed::Ok) {
        return postNamingW(messageOf(result), text, n);
    }
    *value = negative ? static_cast<std::int32_t>(0u - magnitude) : static_cast<std::int32_t>(magnitude);
    return 0;
}

// ---- hexadecimal --------------------------------------------------------------------

namespace {
constexpr char hexDigits[] = "0123456789ABCDEF";

inline int nibbleOf(unsigned u) {
    if (u >= '0' && u <= '9') {
        return int(u - '0');
    }
    if (u >= 'A' && u <= 'F') {
        return int(u - 'A' + 10);
    }
    if (u >= 'a' && u <= 'f') {
        return int(u - 'a' + 10);
    }
    return -1;
}

template <class Unit> std::size_t hexifyUnits(Unit* destination, const void* source, std::size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(source);
    auto here = reinterpret_cast<std::uintptr_t>(destination);
    auto there = reinterpret_cast<std::uintptr_t>(bytes);
    if (here >= there) {
        // From the end: every byte is read before its digits overwrite it.
        for (std::size_t i = n; i > 0; --i) {
            unsigned char b = bytes[i - 1];
            destination[2 * i - 1] = static_cast<Unit>(hexDigits[b & 0xF]);
            destination[2 * i - 2] = static_cast<Unit>(hexDigits[b >> 4]);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            unsigned char b = bytes[i];
            destination[2 * i] = static_cast<Unit>(hexDigits[b >> 4]);
            destination[2 * i + 1] = static_cast<Unit>(hexDigits[b & 0xF]);
        }
    }
    return 2 * n;
}

template <class Unit> int unhexifyUnits(void* destination, const Unit* digits, std::size_t n) {
    auto* bytes = static_cast<unsigned char*>(destination);
    for (std::size_t i = 0; i < n; i += 2) {
        int high = nibbleOf(static_cast<unsigned>(digits[i]));
        int low = i + 1 < n ? nibbleOf(static_cast<unsigned>(digits[i + 1])) : 0;
        if (high < 0 || low < 0) {
            postMessageError(ZuMsgNotAHexDigit);
            return 1;
        }
        bytes[i / 2] = static_cast<unsigned char>((high << 4) | low);
    }
    return 0;
}
} // namespace

std::size_t hexify(char* destination, const void* source, std::size_t n) { return hexifyUnits(destination, source, n); }

std::size_t hexifyW(char16_t* destination, const void* source, std::size_t n) {
    return 2 * hexifyUnits(destination, source, n);
}

int unhexify(void* destination, const char* digits, std::size_t n) { return unhexifyUnits(destination, digits, n); }

int unhexifyW(void* destination, const char16_t* digits, std::size_t n) {
    return unhexifyUnits(destination, digits, n);
}

// ---- scramble -----------------------------------------------------------------------

namespace {

// The built-in default of the key setting and the step of the mode-3 rounds. Stored
// values depend on both: they must never change.
constexpr std::uint32_t builtInScrambleKey[8] = {0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344,
                                                 0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89};
constexpr std::uint8_t scrambleStep = 0x9D;
constexpr int scrambleRounds = 32;
// The key setting lives in the system's driver profile, read through the installer: a
// setup tool and a driver started from different environments must still agree on it, or
// a stored password reads back as garbage.
constexpr char scrambleKeySection[] = "ODBC";
constexpr char scrambleKeyName[] = "ScrambleKey";

std::uint32_t settingKey[8];
std::once_flag settingOnce;

void loadSettingKey() {
    char text[80] = "";
    getOdbcInstIniText(scrambleKeySection, scrambleKeyName, "", text, sizeof text);
    std::uint32_t words[8];
    if (parseScrambleKeySetting(text, words) == 0) {
        copyBytes(settingKey, words, sizeof settingKey);
    } else {
        copyBytes(settingKey, builtInScrambleKey, sizeof settingKey);
    }
    zeroBytes(text, sizeof text);
    zeroWords(words, 8);
}

// The 16 key units: the setting's words as they lie in memory, low half first.
void keyUnits(char16_t units[16], const char16_t* callerKey) {
    // The first scramble of the process reads the setting, calling out to the installer.
    std::call_once(settingOnce, loadSettingKey);
    for (int i = 0; i < 8; ++i) {
        units[2 * i] = static_cast<char16_t>(settingKey[i] & 0xFFFF);
        units[2 * i + 1] = static_cast<char16_t>(settingKey[i] >> 16);
    }
    if (callerKey) {
        copyStrBoundedW(units, 15, callerKey);
    }
}

inline std::uint16_t mix(std::uint16_t v, std::uint16_t ka, std::uint16_t kb, std::uint8_t s) {
    return static_cast<std::uint16_t>((std::uint16_t((v >> 5) + ka) ^ std::uint16_t((v << 4) + kb)) ^
                                      std::uint16_t(v + s));
}

void encipher(char16_t& first, char16_t& second, const char16_t* k) {
    std::uint16_t x = first, y = second;
    std::uint8_t s = 0;
    for (int round = 0; round < scrambleRounds; ++round) {
        s = static_cast<std::uint8_t>(s - scrambleStep);
        x = static_cast<std::uint16_t>(x + mix(y, k[1], k[0], s));
        y = static_cast<std::uint16_t>(y + mix(x, k[3], k[2], s));
    }
    first = x;
    second = y;
}

void decipher(char16_t& first, char16_t& second, const char16_t* k) {
    std::uint16_t x = first, y = second;
    auto s = static_cast<std::uint8_t>(0u - unsigned(scrambleRounds) * scrambleStep);
    for (int round = 0; round < scrambleRounds; ++round) {
        y = static_cast<std::uint16_t>(y - mix(x, k[3], k[2], s));
        x = static_cast<std::uint16_t>(x - mix(y, k[1], k[0], s));
        s = static_cast<std::uint8_t>(s + scrambleStep);
    }
    first = x;
    second = y;
}

// Modes 1 and 2; false for any other mode.
bool complementMode(char16_t* text, std::size_t length, int mode) {
    if (mode == 1) {
        for (std::size_t i = 0; i < length; ++i) {
            text[i] = static_cast<char16_t>(~text[i]);
        }
        return true;
    }
    if (mode == 2) {
        // Line ends stay, and so do their complements: were those complemented they would
        // turn into line ends, which the mode could not tell from real ones on the way back.
        for (std::size_t i = 0; i < length; ++i) {
            char16_t u = text[i];
            if (u != 0x000D && u != 0x000A && u != 0xFFF2 && u != 0xFFF5) {
                text[i] = static_cast<char16_t>(~u);
            }
        }
        return true;
    }
    return false;
}

} // namespace

int parseScrambleKeySetting(const char* text, std::uint32_t words[8]) {
    std::uint32_t parsed[8] = {};
    for (int i = 0; i < 64; ++i) {
        int nibble = nibbleOf(static_cast<unsigned char>(text[i]));
        if (nibble < 0) {
            return 1; // also at a terminator before 64 digits
        }
        parsed[i / 8] = (parsed[i / 8] << 4) | std::uint32_t(nibble);
    }
    if (text[64] != 0) {
        return 1;
    }
    copyBytes(words, parsed, sizeof parsed);
    return 0;
}

void scrambleW(char16_t* text, std::size_t length, int mode, const char16_t* key) {
    if (complementMode(text, length, mode) || mode != 3 || length == 0) {
        return;
    }
    char16_t k[16];
    keyUnits(k, key);
    if (length == 1) {
        text[0] = static_cast<char16_t>(text[0] ^ k[0]);
    } else {
        for (std::size_t i = 0; i + 1 < length; i += 2) {
            encipher(text[i], text[i + 1], k);
        }
        if (length & 1) {
            encipher(text[length - 1], text[0], k);
        }
    }
    zeroBytes(k, sizeof k);
}

void unscrambleW(char16_t* text, std::size_t length, int mode, const char16_t* key) {
    if (complementMode(text, length, mode) || mode != 3 || length == 0) {
        return;
    }
    char16_t k[16];
    keyUnits(k, key);
    if (length == 1) {
        text[0] = static_cast<char16_t>(text[0] ^ k[0]);
    } else {
        if (length & 1) {
            decipher(text[length - 1], text[0], k);
        }
        for (std::size_t i = (length & ~std::size_t(1)); i >= 2; i -= 2) {
            decipher(text[i - 2], text[i - 1], k);
        }
    }
    zeroBytes(k, sizeof k);
}

namespace zutest {
void zuReloadScrambleKey() { loadSettingKey(); }
} // namespace zutest

// ---- CRC-32 -------------------------------------------------------------------------

namespace {
struct CrcTable {
    std::uint32_t entries[256];
    constexpr CrcTable() : entries() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            entries[i] = c;
        }
    }
};
constexpr CrcTable crcTable;
} // namespace

std::uint32_t crc32Update(std::uint32_t value, const void* bytes, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < n; ++i) {
        value = crcTable.entries[(value ^ p[i]) & 0xFF] ^ (value >> 8);
    }
    return value;
}
