#include "zustring.h"

#include "zuansi.h"
#include "zuerror.h"
#include "zunumber.h"
#include "zustrimpl.h"
#include "zutext.h"

#include <cstring>

ZU_IDENT("zustrnar.cpp", "1.1", "2026-12-27");

namespace {

// Bytes of the character at i, never beyond the view.
inline std::uint32_t charWidth(const char* text, std::uint32_t i, std::uint32_t n, ZuCharSetMode mode) {
    return static_cast<std::uint32_t>(charWidthMb(text + i, n - i, mode));
}

// The width rule of a text in its mode, for the shared searches.
auto widthIn(ZuCharSetMode mode) {
    return [mode](const char* text, std::uint32_t i, std::uint32_t n) { return charWidth(text, i, n, mode); };
}
} // namespace

// ---------------------------------------------------------------- ZuSubString

std::uint32_t ZuSubString::indexOfChar(char byte, std::uint32_t start) const {
    return zustr::indexOfUnit(data, length, byte, start, widthIn(charSetMode));
}

std::uint32_t ZuSubString::indexOfText(const char* text, std::uint32_t start) const {
    return indexOfTextN(text, zustr::unitsOf(text), start);
}

std::uint32_t ZuSubString::indexOfTextN(const char* text, std::uint32_t n, std::uint32_t start) const {
    return zustr::indexOfUnits(data, length, text, n, start, widthIn(charSetMode));
}

int ZuSubString::unquoteTo(ZuString& target, char q) const {
    if (length < 2) {
        target.length = 0;
        return 0;
    }
    std::ptrdiff_t offset = zustr::pointsInto(target, data) ? data - target.data : -1;
    if (zustr::growTo(target, std::uint64_t(target.length) + length + 1)) {
        return 1;
    }
    const char* from = offset >= 0 ? target.data + offset : data;
    char* d = target.buffer();
    // Only the ANSI code page pairs bytes: UTF-8 trail bytes never equal a quote.
    bool pairs = charSetMode == ZuCharSetAnsi && zuAnsiIsDbcs();
    std::uint32_t out = 0;
    for (std::uint32_t i = 1; i < length; ++i) {
        char c = from[i];
        if (c == q) {
            if (++i >= length) {
                break;
            }
            d[out++] = from[i];
        } else if (pairs && charWidth(from, i, length, charSetMode) == 2) {
            d[out++] = c;
            d[out++] = from[++i];
        } else {
            d[out++] = c;
        }
    }
    target.length = out;
    return 0;
}

int ZuSubString::equals(const ZuSubString& other) const {
    return length == other.length && equalBytes(data, other.data, length);
}

int ZuSubString::compare(const ZuObject* other) const {
    const auto* view = static_cast<const ZuSubString*>(other);
    return compareNoCaseN(data, length, view->data, view->length);
}

std::uint32_t ZuSubString::hash() const {
    char buffer[6];
    std::uint32_t n = length < 5 ? length : 5;
    if (n) {
        std::memcpy(buffer, data, n);
    }
    buffer[n] = 0;
    zuCharUpper(buffer);
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        sum += static_cast<unsigned char>(buffer[i]);
    }
    return sum;
}

// ---------------------------------------------------------------- ZuString

ZuString::~ZuString() {
    if (ownsBuffer) {
        zuFree(buffer());
    }
}

int ZuString::reserve(std::uint32_t n) { return zustr::reallocExactly<ZuString, char>(*this, n); }

int ZuString::prepareFresh(std::uint32_t bytes) { return zustr::prepareFresh(*this, bytes); }

int ZuString::assign(const char* text) { return assignWithMode(text, zustr::unitsOf(text), ZuCharSetAnsi); }

int ZuString::assign(const char* text, std::uint32_t n) { return assignWithMode(text, n, ZuCharSetAnsi); }

int ZuString::assignWithMode(const char* text, std::uint32_t n, ZuCharSetMode mode) {
    if (!text) {
        n = 0;
    }
    if (zustr::pointsInto(*this, text) && ownsBuffer) {
        std::memmove(buffer(), text, n);
        length = n;
        if (reserve(n + 1)) {
            return 1;
        }
    } else {
        std::uint32_t bytes;
        if (zustr::checkedUnits(std::uint64_t(n) + 1, &bytes) || prepareFresh(bytes)) {
            return 1;
        }
        if (n) {
            std::memcpy(buffer(), text, n);
        }
        length = n;
    }
    buffer()[n] = 0;
    assignedLength = n;
    charSetMode = mode;
    return 0;
}

int ZuString::allocate(std::uint32_t n, ZuCharSetMode mode) {
    std::uint32_t bytes;
    if (zustr::checkedUnits(std::uint64_t(n) + 1, &bytes) || prepareFresh(bytes)) {
        return 1;
    }
    assignedLength = 0;
    charSetMode = mode;
    return 0;
}

void ZuString::adopt(char* block, std::uint32_t bufferCapacity, ZuCharSetMode mode, std::uint32_t n) {
    reset();
    data = block;
    capacity = bufferCapacity;
    length = assignedLength = n;
    charSetMode = mode;
    ownsBuffer = 1;
}

void ZuString::borrow(char* block, std::uint32_t bufferCapacity, ZuCharSetMode mode, std::uint32_t n) {
    reset();
    data = block;
    capacity = bufferCapacity;
    length = assignedLength = n;
    charSetMode = mode;
    ownsBuffer = 0;
}

void ZuString::reset() {
    if (ownsBuffer) {
        zuFree(buffer());
    }
    data = nullptr;
    length = assignedLength = capacity = 0;
    ownsBuffer = 1;
}

int ZuString::appendChar(char byte) {
    if (zustr::growTo(*this, std::uint64_t(length) + 2)) {
        return 1;
    }
    buffer()[length++] = byte;
    return 0;
}

int ZuString::append(const char* text) { return appendN(text, zustr::unitsOf(text)); }

int ZuString::appendN(const char* text, std::uint32_t n) { return zustr::appendUnits(*this, text, text ? n : 0); }

int ZuString::appendUnsigned(std::uint64_t value) {
    // Twenty digits and the terminator: the largest 64-bit value must fit.
    if (zustr::growTo(*this, std::uint64_t(length) + 21)) {
        return 1;
    }
    length += uint64ToStr(value, buffer() + length);
    return 0;
}

int ZuString::replace(std::uint32_t index, std::uint32_t count, const char* text, std::uint32_t textLength) {
    return zustr::replaceUnits(*this, index, count, text, textLength);
}

int ZuString::replaceAllN(const char* find, std::uint32_t findLength, const char* replacement,
                          std::uint32_t replacementLength) {
    return zustr::replaceAllUnits(*this, find, findLength, replacement, replacementLength);
}

int ZuString::replaceAll(const char* find, const char* replacement) {
    return replaceAllN(find, zustr::unitsOf(find), replacement, zustr::unitsOf(replacement));
}

// ---------------------------------------------------------------- ZuReplaceString

ZuReplaceString::ZuReplaceString(ZuString& t) : ZuSubString(t.data, t.length, t.charSetMode), target(&t) {}

ZuReplaceString::~ZuReplaceString() { commit(); }

int ZuReplaceString::write(const char* text, std::uint32_t n) {
    return zustr::write<ZuReplaceString, char>(*this, text, text ? n : 0);
}

int ZuReplaceString::writeText(const char* text) { return write(text, zustr::unitsOf(text)); }

void ZuReplaceString::keepChars(std::uint32_t n) { zustr::keepChars<ZuReplaceString, char>(*this, n); }

void ZuReplaceString::skipChars(std::uint32_t n) { zustr::skipChars<ZuReplaceString, char>(*this, n); }

void ZuReplaceString::rewind(std::uint32_t position) { zustr::rewind<ZuReplaceString, char>(*this, position); }

void ZuReplaceString::commit() { zustr::commit<ZuReplaceString, char>(*this); }
