#include "zustring.h"

#include "zuansi.h"
#include "zucharcv.h"
#include "zuerror.h"
#include "zunumber.h"
#include "zustrimpl.h"
#include "zutext.h"

#include <cstring>
#include <string.h>
#include <unicode/ustring.h>

ZU_IDENT("zustring.cpp", "1.1", "2026-12-27");

namespace {

inline bool isHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
// A lone high surrogate is a unit of its own: taking the unit after it as well would hide
// that unit from every search.
inline std::uint32_t widthAt(const char16_t* text, std::uint32_t i, std::uint32_t n) {
    return static_cast<std::uint32_t>(charWidthW(text, i, n));
}

// Wiping that the compiler may not drop as a dead store before a free.
void wipe(void* block, std::size_t bytes) {
    if (block && bytes) {
        explicit_bzero(block, bytes);
    }
}

int postConversionFailed() {
    postMessageError(ZuMsgConvFailed)->setSqlState(ZuSqlStateIndex::S01004);
    return 1;
}

// Bytes of a UTF-8 text without an incomplete sequence at its end.
std::uint32_t completeUtf8Length(const unsigned char* text, std::uint32_t n) {
    std::uint32_t back = 0;
    while (back < n && back < 4 && (text[n - 1 - back] & 0xC0) == 0x80) {
        ++back;
    }
    if (back == n) {
        return n;
    }
    unsigned char lead = text[n - 1 - back];
    std::uint32_t need = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return need > back + 1 ? n - 1 - back : n;
}

} // namespace

// ---------------------------------------------------------------- ZuSubStringW

std::uint32_t ZuSubStringW::indexOfChar(char16_t unit, std::uint32_t start) const {
    return zustr::indexOfUnit(data, length, unit, start, widthAt);
}

std::uint32_t ZuSubStringW::indexOfText(const char16_t* text, std::uint32_t start) const {
    return indexOfTextN(text, zustr::unitsOf(text), start);
}

std::uint32_t ZuSubStringW::indexOfTextN(const char16_t* text, std::uint32_t n, std::uint32_t start) const {
    return zustr::indexOfUnits(data, length, text, n, start, widthAt);
}

std::uint32_t ZuSubStringW::countChar(char16_t unit) const {
    std::uint32_t found = 0;
    if (!data) {
        return 0;
    }
    for (std::uint32_t i = 0; i < length && data[i]; i += widthAt(data, i, length)) {
        found += data[i] == unit;
    }
    return found;
}

int ZuSubStringW::equals(const ZuSubStringW& other) const {
    return length == other.length && equalBytes(data, other.data, std::size_t(length) * sizeof(char16_t));
}

int ZuSubStringW::compare(const ZuObject* other) const {
    const auto* view = static_cast<const ZuSubStringW*>(other);
    return compareNoCaseNW(data, length, view->data, view->length);
}

int ZuSubStringW::isBraced() const { return data && length && data[0] == u'{' && data[length - 1] == u'}'; }

int ZuSubStringW::needsBraces() const {
    if (!data || length == 0) {
        return 0;
    }
    return data[0] == u'{' || indexOfChar(u';') < length;
}

int ZuSubStringW::unquoteTo(ZuStringW& target, char16_t q) const {
    if (length < 2) {
        target.length = 0;
        return 0;
    }
    // The view may lie in the target's own buffer, which growing can move.
    std::ptrdiff_t offset = zustr::pointsInto(target, data) ? data - target.data : -1;
    if (zustr::growTo(target, std::uint64_t(target.length) + length + 1)) {
        return 1;
    }
    const char16_t* from = offset >= 0 ? target.data + offset : data;
    char16_t* d = target.buffer();
    std::uint32_t out = 0;
    for (std::uint32_t i = 1; i < length; ++i) {
        char16_t u = from[i];
        if (u == q) {
            if (++i >= length) {
                break;
            }
            d[out++] = from[i];
        } else if (widthAt(from, i, length) == 2) {
            d[out++] = u;
            d[out++] = from[++i];
        } else {
            d[out++] = u;
        }
    }
    target.length = out;
    return 0;
}

std::uint32_t ZuSubStringW::hash() const {
    char16_t buffer[7];
    std::uint32_t n = length < 6 ? length : 6;
    copyBytes(buffer, data, n * sizeof(char16_t));
    buffer[n] = 0;
    upperCaseW(buffer, n);
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        sum += std::uint32_t(buffer[i]) << (3 * i);
    }
    return sum;
}

// ---------------------------------------------------------------- ZuStringW

ZuStringW::~ZuStringW() {
    if (ownsBuffer) {
        zuFree(buffer());
    }
    zuFree(narrowCopy);
}

void ZuStringW::release(void* block, std::size_t) { zuFree(block); }

int ZuStringW::reserve(std::uint32_t n) { return zustr::reallocExactly<ZuStringW, char16_t>(*this, n); }

int ZuStringW::prepareFresh(std::uint32_t units) { return zustr::prepareFresh(*this, units); }

int ZuStringW::assign(const char16_t* text, std::uint32_t n) {
    if (!text) {
        n = 0;
    }
    if (zustr::pointsInto(*this, text) && ownsBuffer) {
        // Part of the string's own text: moved to the front, then the buffer fitted.
        std::memmove(buffer(), text, std::size_t(n) * sizeof(char16_t));
        length = n;
        if (reserve(n + 1)) {
            return 1;
        }
        buffer()[n] = 0;
        return 0;
    }
    std::uint32_t units;
    if (zustr::checkedUnits(std::uint64_t(n) + 1, &units) || prepareFresh(units)) {
        return 1;
    }
    if (n) {
        std::memcpy(buffer(), text, std::size_t(n) * sizeof(char16_t));
    }
    length = n;
    buffer()[n] = 0;
    return 0;
}

int ZuStringW::assign(const char16_t* text) { return assign(text, zustr::unitsOf(text)); }

int ZuStringW::allocate(std::uint32_t n) {
    std::uint32_t units;
    return zustr::checkedUnits(std::uint64_t(n) + 1, &units) || prepareFresh(units);
}

void ZuStringW::adopt(char16_t* block, std::uint32_t bufferCapacity, std::uint32_t n) {
    reset();
    data = block;
    capacity = bufferCapacity;
    length = n;
    ownsBuffer = 1;
}

void ZuStringW::borrow(char16_t* block, std::uint32_t bufferCapacity, std::uint32_t n) {
    reset();
    data = block;
    capacity = bufferCapacity;
    length = n;
    ownsBuffer = 0;
}

void ZuStringW::reset() {
    if (ownsBuffer && data) {
        release(buffer(), std::size_t(capacity) * sizeof(char16_t));
    }
    data = nullptr;
    length = capacity = 0;
    ownsBuffer = 1;
}

int ZuStringW::append(const char16_t* text, std::uint32_t n) { return zustr::appendUnits(*this, text, text ? n : 0); }

int ZuStringW::appendText(const char16_t* text) { return append(text, zustr::unitsOf(text)); }

int ZuStringW::appendChar(char16_t unit) {
    if (zustr::growTo(*this, std::uint64_t(length) + 2)) {
        return 1;
    }
    buffer()[length++] = unit;
    return 0;
}

int ZuStringW::appendAscii(const char* bytes, std::uint32_t n) {
    if (!bytes) {
        n = 0;
    }
    if (zustr::growTo(*this, std::uint64_t(length) + n + 1)) {
        return 1;
    }
    char16_t* d = buffer() + length;
    for (std::uint32_t i = 0; i < n; ++i) {
        d[i] = static_cast<unsigned char>(bytes[i]);
    }
    length += n;
    return 0;
}

int ZuStringW::appendUnsigned(std::uint32_t value) {
    // Ten digits and a terminator fit in the 16 units asked for.
    if (zustr::growTo(*this, std::uint64_t(length) + 16)) {
        return 1;
    }
    length += uint32ToStrW(value, buffer() + length);
    return 0;
}

int ZuStringW::appendQuoted(const ZuSubStringW& view, char16_t q) {
    std::uint32_t quotes = 0;
    for (std::uint32_t i = 0; view.data && i < view.length; ++i) {
        quotes += view.data[i] == q;
    }
    std::ptrdiff_t offset = zustr::pointsInto(*this, view.data) ? view.data - data : -1;
    std::uint64_t k = std::uint64_t(view.length) + quotes + 2;
    if (zustr::growTo(*this, std::uint64_t(length) + k + 1)) {
        return 1;
    }
    const char16_t* from = offset >= 0 ? data + offset : view.data;
    char16_t* end = quoteToW(buffer() + length, from, from ? view.length : 0, q);
    length = static_cast<std::uint32_t>(end - data);
    return 0;
}

int ZuStringW::quote(char16_t q) {
    std::uint32_t quotes = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        quotes += data[i] == q;
    }
    // The text is copied aside first: the quoted form is written over it.
    char16_t local[256];
    char16_t* aside = local;
    if (length > sizeof local / sizeof local[0]) {
        aside = static_cast<char16_t*>(zuMalloc(std::size_t(length) * sizeof(char16_t)));
        if (!aside) {
            return 1;
        }
    }
    if (length) {
        std::memcpy(aside, data, std::size_t(length) * sizeof(char16_t));
    }
    int rc = zustr::growTo(*this, std::uint64_t(length) + quotes + 3);
    if (rc == 0) {
        char16_t* end = quoteToW(buffer(), aside, length, q);
        length = static_cast<std::uint32_t>(end - data);
    }
    if (aside != local) {
        zuFree(aside);
    }
    return rc;
}

int ZuStringW::unquote() {
    if (!data) {
        return 0;
    }
    char16_t* end = unquoteToW(buffer(), data, length);
    length = static_cast<std::uint32_t>(end - data);
    return 0;
}

int ZuStringW::replace(std::uint32_t index, std::uint32_t count, const char16_t* text, std::uint32_t textLength) {
    return zustr::replaceUnits(*this, index, count, text, textLength);
}

int ZuStringW::replacePart(const ZuSubStringW& view, const char16_t* text, std::uint32_t textLength) {
    if (!zustr::pointsInto(*this, view.data)) {
        return 0;
    }
    return replace(static_cast<std::uint32_t>(view.data - data), view.length, text, textLength);
}

int ZuStringW::replaceAllN(const char16_t* find, std::uint32_t findLength, const char16_t* replacement,
                           std::uint32_t replacementLength) {
    return zustr::replaceAllUnits(*this, find, findLength, replacement, replacementLength);
}

int ZuStringW::replaceAll(const char16_t* find, const char16_t* replacement) {
    return replaceAllN(find, zustr::unitsOf(find), replacement, zustr::unitsOf(replacement));
}

int ZuStringW::assignFromNarrow(const char* text, std::uint32_t n, ZuCharSetMode mode) {
    if (!text) {
        n = 0;
    }
    if (mode == ZuCharSetUtf16) {
        std::uint32_t units;
        if (zustr::checkedUnits(std::uint64_t(n) + 1, &units) || prepareFresh(units)) {
            return 1;
        }
        if (n) {
            std::memcpy(buffer(), text, std::size_t(n) * sizeof(char16_t));
        }
        length = n;
        buffer()[n] = 0;
        return 0;
    }
    if (mode == ZuCharSetAnsi) {
        std::uint32_t units;
        if (zustr::checkedUnits(2 * std::uint64_t(n) + 1, &units) || prepareFresh(units)) {
            return 1;
        }
        char16_t* d = buffer();
        const auto* bytes = reinterpret_cast<const unsigned char*>(text);
        std::uint32_t out = 0;
        if (zuAnsiIsUtf8()) {
            // A UTF-8 code page has no lead bytes to step by: the complete characters are
            // converted in one pass and an incomplete last one is dropped.
            std::uint32_t whole = n ? completeUtf8Length(bytes, n) : 0;
            if (whole) {
                out = static_cast<std::uint32_t>(zuMultiByteToWide(
                    ZuCodePageAnsi, text, static_cast<std::int32_t>(whole), d, static_cast<std::int32_t>(units - 1)));
            }
        } else {
            std::uint32_t i = 0;
            while (i < n) {
                if (bytes[i] < 0x80) {
                    d[out++] = bytes[i++];
                    continue;
                }
                std::uint32_t width = zuIsDbcsLeadByte(bytes[i]) ? 2 : 1;
                if (width > n - i) {
                    break;
                }
                out += static_cast<std::uint32_t>(zuMultiByteToWide(ZuCodePageAnsi, text + i,
                                                                    static_cast<std::int32_t>(width), d + out,
                                                                    static_cast<std::int32_t>(units - 1 - out)));
                i += width;
            }
        }
        length = out;
        d[out] = 0;
        return 0;
    }
    std::uint32_t units;
    if (zustr::checkedUnits(std::uint64_t(n) + 1, &units) || prepareFresh(units)) {
        return 1;
    }
    char16_t* d = buffer();
    d[0] = 0;
    if (n == 0) {
        return 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t produced = 0;
    u_strFromUTF8(reinterpret_cast<UChar*>(d), static_cast<std::int32_t>(n), &produced, text,
                  static_cast<std::int32_t>(n), &status);
    if (U_FAILURE(status)) {
        return postConversionFailed();
    }
    length = static_cast<std::uint32_t>(produced);
    d[length] = 0;
    return 0;
}

int ZuStringW::assignWithConverter(const char* text, std::uint32_t n, UConverter* converter) {
    if (!text) {
        n = 0;
    }
    std::uint32_t units;
    if (zustr::checkedUnits(std::uint64_t(n) + 1, &units) || prepareFresh(units)) {
        return 1;
    }
    char16_t* d = buffer();
    d[0] = 0;
    if (n == 0) {
        return 0;
    }
    std::size_t written = 0;
    ZuConvStatus status = convertMbToUtf16(d, units, text, n, &written, nullptr, converter, false);
    if (postConversionStatus(status)) {
        return 1;
    }
    // A cut-short conversion may have filled every unit: the terminator needs one.
    length = static_cast<std::uint32_t>(written < units ? written : units - 1);
    d[length] = 0;
    return 0;
}

int ZuStringW::assignFromCodePage(const char* text, std::uint32_t n, std::uint32_t codePage) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(ianaNameOf(codePage), &status);
    if (U_FAILURE(status) || !converter) {
        if (status == U_FILE_ACCESS_ERROR) {
            char digits[16];
            digits[uint64ToDigits(codePage, digits, sizeof digits - 1)] = 0;
            postMessageError(ZuMsgConvNoData)->addParamA(digits)->setSqlState(ZuSqlStateIndex::SHY000);
            return 1;
        }
        return postIcuStatus(U_FAILURE(status) ? status : U_INTERNAL_PROGRAM_ERROR);
    }
    int rc = assignWithConverter(text, n, converter);
    ucnv_close(converter);
    return rc;
}

const char* ZuStringW::toNarrow(ZuCharSetMode mode) {
    if (narrowCopy) {
        release(narrowCopy, strLen(narrowCopy) + 1);
        narrowCopy = nullptr;
    }
    std::size_t room = 3 * std::size_t(length);
    auto* copy = static_cast<char*>(zuMalloc(room + 1));
    if (!copy) {
        return nullptr;
    }
    std::size_t out = 0;
    if (length && mode == ZuCharSetUtf8) {
        UErrorCode status = U_ZERO_ERROR;
        std::int32_t produced = 0;
        u_strToUTF8(copy, static_cast<std::int32_t>(room), &produced, reinterpret_cast<const UChar*>(data),
                    static_cast<std::int32_t>(length), &status);
        if (U_SUCCESS(status) && std::size_t(produced) <= room) {
            out = std::size_t(produced);
        } else {
            out = std::size_t(narrowStrN(copy, data, length) - copy);
        }
    } else if (length) {
        // Three bytes a unit, the room of the block: a UTF-8 ANSI code page needs it.
        std::int32_t produced = zuWideToMultiByte(ZuCodePageAnsi, data, static_cast<std::int32_t>(length), copy,
                                                  static_cast<std::int32_t>(room));
        out = produced > 0 ? std::size_t(produced) : 0;
    }
    copy[out] = 0;
    narrowCopy = copy;
    return copy;
}

// ---------------------------------------------------------------- ZuStringWEx

ZuStringWEx::~ZuStringWEx() {
    if (ownsBuffer) {
        wipe(buffer(), std::size_t(capacity) * sizeof(char16_t));
    }
    if (narrowCopy) {
        wipe(narrowCopy, strLen(narrowCopy));
    }
}

void ZuStringWEx::release(void* block, std::size_t bytes) {
    wipe(block, bytes);
    zuFree(block);
}

int ZuStringWEx::reserve(std::uint32_t n) {
    if (!ownsBuffer) {
        postMessageError(ZuMsgBufferCannotGrow);
        return 1;
    }
    auto* fresh = static_cast<char16_t*>(zuMalloc(n ? std::size_t(n) * sizeof(char16_t) : 1));
    if (!fresh) {
        return 1;
    }
    std::uint32_t keep = length < n ? length : n;
    if (data && keep) {
        std::memcpy(fresh, data, std::size_t(keep) * sizeof(char16_t));
    }
    if (data) {
        release(buffer(), std::size_t(capacity) * sizeof(char16_t));
    }
    data = fresh;
    capacity = n;
    length = keep;
    return 0;
}

// ---------------------------------------------------------------- ZuReplaceStringW

ZuReplaceStringW::ZuReplaceStringW(ZuStringW& t) : ZuSubStringW(t.data, t.length), target(&t) {}

ZuReplaceStringW::~ZuReplaceStringW() { commit(); }

int ZuReplaceStringW::write(const char16_t* text, std::uint32_t n) {
    return zustr::write<ZuReplaceStringW, char16_t>(*this, text, text ? n : 0);
}

int ZuReplaceStringW::writeText(const char16_t* text) { return write(text, zustr::unitsOf(text)); }

void ZuReplaceStringW::keepChars(std::uint32_t n) { zustr::keepChars<ZuReplaceStringW, char16_t>(*this, n); }

void ZuReplaceStringW::skipChars(std::uint32_t n) { zustr::skipChars<ZuReplaceStringW, char16_t>(*this, n); }

void ZuReplaceStringW::rewind(std::uint32_t position) { zustr::rewind<ZuReplaceStringW, char16_t>(*this, position); }

void ZuReplaceStringW::commit() { zustr::commit<ZuReplaceStringW, char16_t>(*this); }

int ZuReplaceStringW::writeQuoted(const char16_t* text, std::int32_t n, char16_t q) {
    if (!target) {
        return 0;
    }
    if (n < 0 || !text) {
        n = 0;
    }
    std::uint32_t start = writePosition;
    std::uint32_t unreadBefore = length;
    // The raw text goes in ahead of the rest of the input and is then read back through
    // the quoting loop, so that output and input share the target's one buffer.
    if (write(text, static_cast<std::uint32_t>(n))) {
        return 1;
    }
    rewind(start);
    if (write(&q, 1)) {
        skipChars(length - unreadBefore);
        return 1;
    }
    while (n > 0) {
        if (data[0] == q && write(&q, 1)) {
            rewind(start);
            skipChars(length - unreadBefore);
            return 1;
        }
        // Characters are measured on the caller's units alone: what follows them in the
        // target is the rest of the input. So a lone high surrogate moves alone and a quote
        // right after it is still doubled, while a high surrogate that ends the count is
        // half of a pair that the count cut off.
        auto left = static_cast<std::uint32_t>(n);
        if (left == 1 && isHighSurrogate(data[0])) {
            // The output goes back to what it was, and the units this call put ahead of the
            // input are dropped again.
            rewind(start);
            skipChars(length - unreadBefore);
            return postConversionFailed();
        }
        std::uint32_t width = widthAt(data, 0, left);
        keepChars(width);
        n -= static_cast<std::int32_t>(width);
    }
    return write(&q, 1);
}
