#include "basestr.h"

#include "zuerror.h"
#include "zusqlstate.h"

#include <algorithm>
#include <cstring>

ZU_IDENT("basestr.cpp", "1.1", "2026-12-27");

namespace {

// The entries hand over signed lengths; the views are unsigned. SQL_NTS measures, a null
// text is empty, and a negative length that slipped past an entry's check must not become
// a view of four billion units.
template <class U> std::uint32_t inputLength(const U* text, std::int32_t length) {
    if (!text) {
        return 0;
    }
    if (length == SQL_NTS) {
        std::uint32_t n = 0;
        while (text[n]) {
            ++n;
        }
        return n;
    }
    return length < 0 ? 0 : static_cast<std::uint32_t>(length);
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A unit of UTF-16 data that may sit at any address; swapped data holds its units in the
// other byte order.
char16_t unitAt(const unsigned char* p, bool swap) {
    char16_t unit;
    std::memcpy(&unit, p, sizeof unit);
    return swap ? static_cast<char16_t>((unit >> 8) | (unit << 8)) : unit;
}

void postTruncation() {
    postMessageWarning(zuSqlStateTextMessage(ZuSqlStateIndex::S01004))->setSqlState(ZuSqlStateIndex::S01004);
}

// Terminated-copy logic shared by both widths. Own storage is terminated in place (grown
// by one unit when the builder that filled it left no room); a borrowed text of explicit
// length, or one whose view no longer ends at the caller's NUL, is copied first.
template <class S, class U>
U* terminatedUnit(S& s, const U* callerText, std::int32_t callerLength, std::uint32_t& terminatedCopy,
                  std::uint32_t i) {
    if (!s.ownsBuffer && s.data == callerText && callerText && callerLength == SQL_NTS && callerText[s.length] == 0) {
        return s.buffer() + std::min(i, s.length);
    }
    if (!s.ownsBuffer || !s.data) {
        std::uint32_t n = s.length;
        std::uint32_t capacity = s.capacity;
        std::uint32_t owns = s.ownsBuffer;
        const U* source = s.data;
        // The builder drops the borrowed view before it copies from it (the caller's memory
        // outlives the call); when the copy cannot be had, the view is put back.
        if (s.assign(source, n)) {
            s.data = source;
            s.length = n;
            s.capacity = capacity;
            s.ownsBuffer = owns;
            return nullptr;
        }
        terminatedCopy = 1;
    } else if (s.capacity <= s.length && s.reserve(s.length + 1)) {
        return nullptr;
    }
    s.buffer()[s.length] = 0;
    return s.buffer() + std::min(i, s.length);
}

} // namespace

// ---- input strings --------------------------------------------------------------------

BaseInStringW::BaseInStringW(const char16_t* text, std::int32_t length) : callerText(text), callerLength(length) {
    std::uint32_t n = inputLength(text, length);
    borrow(const_cast<char16_t*>(text), n, n);
}

BaseInStringW::~BaseInStringW() {
    if (!ownsBuffer || data == callerText) {
        data = nullptr;
        capacity = length = 0;
        ownsBuffer = 1;
    }
}

char16_t* BaseInStringW::terminatedAt(std::uint32_t i) {
    return terminatedUnit(*this, callerText, callerLength, terminatedCopy, i);
}

BaseInString::BaseInString(const char* text, std::int32_t length) : callerText(text), callerLength(length) {
    std::uint32_t n = inputLength(text, length);
    borrow(const_cast<char*>(text), n, ZuCharSetAnsi, n);
}

BaseInString::~BaseInString() {
    if (!ownsBuffer || data == callerText) {
        data = nullptr;
        capacity = length = assignedLength = 0;
        ownsBuffer = 1;
    }
}

char* BaseInString::terminatedAt(std::uint32_t i) {
    ZuCharSetMode mode = charSetMode;
    char* unit = terminatedUnit(*this, callerText, callerLength, terminatedCopy, i);
    // The copy keeps the mode the text was read in.
    charSetMode = mode;
    return unit;
}

// ---- output strings -------------------------------------------------------------------

BaseOutString::BaseOutString(void* buffer, SQLSMALLINT bufferLength, SQLSMALLINT* lengthPointer, ZuCharSetMode mode)
    : buffer(buffer), bufferLength(bufferLength), shortLength(lengthPointer), charSetMode(mode) {}

BaseOutString::BaseOutString(void* buffer, SQLINTEGER bufferLength, SQLINTEGER* lengthPointer, SQLINTEGER* flagPointer,
                             ZuCharSetMode mode)
    : buffer(buffer), bufferLength(bufferLength), longLength(lengthPointer),
      nullFlag(flagPointer == lengthPointer ? nullptr : flagPointer), charSetMode(mode) {}

void BaseOutString::setNullFlag(SQLINTEGER value) {
    if (nullFlag) {
        *nullFlag = value;
    } else if (secondNullFlag) {
        *secondNullFlag = value;
    }
}

void BaseOutString::setLength(SQLLEN n) {
    if (longLength) {
        *longLength = static_cast<SQLINTEGER>(n);
    } else if (shortLength) {
        *shortLength = static_cast<SQLSMALLINT>(n);
    } else if (wideLength) {
        *wideLength = n;
    }
}

// Reads follow the order in which lengths are written, so that what one member stored is
// what the next one finds even when a caller filled in more than one pointer.
SQLLEN BaseOutString::lengthAt(std::uint32_t i) const {
    if (longLength) {
        return longLength[i];
    }
    if (shortLength) {
        return shortLength[i];
    }
    if (wideLength) {
        return wideLength[i];
    }
    return -1;
}

int BaseOutString::isLengthZero() const {
    if (longLength) {
        return *longLength == 0;
    }
    if (shortLength) {
        return *shortLength == 0;
    }
    if (wideLength) {
        return *wideLength == 0;
    }
    return 0;
}

int BaseOutString::setNull(int width) {
    if (!hasLengthPointer()) {
        postMessageError(zuSqlStateTextMessage(ZuSqlStateIndex::S22002))->setSqlState(ZuSqlStateIndex::S22002);
        return 1;
    }
    setLength(SQL_NULL_DATA);
    setNullFlag(1);
    if (buffer && bufferLength > 0) {
        zeroBytes(buffer, std::min<std::size_t>(std::max(width, 1), std::size_t(bufferLength)));
    }
    return 0;
}

void BaseOutString::setWide(const char16_t* text, std::uint32_t n) {
    if (!text) {
        n = 0;
    }
    setLength(SQLLEN(n));
    setNullFlag(0);
    if (!buffer) {
        return;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    if (bufferLength < 1) {
        postTruncation();
        return;
    }
    std::size_t room = std::size_t(bufferLength);
    std::size_t copied = std::size_t(n);
    if (2 * copied + 2 > room) {
        postTruncation();
        // Whole units only, the NUL among them: an odd room would split a unit and leave
        // the terminator where a UTF-16 reader does not look for it.
        std::size_t units = room / 2;
        if (units == 0) {
            out[0] = 0;
            return;
        }
        copied = units - 1;
        if (copied && isHighSurrogate(text[copied - 1]) && isLowSurrogate(text[copied])) {
            --copied;
        }
    }
    if (copied) {
        std::memcpy(out, text, copied * 2);
    }
    out[2 * copied] = 0;
    out[2 * copied + 1] = 0;
}

void BaseOutString::setWideNts(const char16_t* text) { setWide(text, text ? std::uint32_t(strLenW(text)) : 0); }

void BaseOutString::setData(const void* bytes, std::size_t n, bool terminate, int width) {
    setDataSwapped(bytes, n, terminate, width, false);
}

void BaseOutString::setDataNts(const char16_t* text) {
    std::size_t units = text ? strLenW(text) : 0;
    setDataSwapped(text, units * 2, true, 2, false);
}

void BaseOutString::setDataSwapped(const void* bytes, std::size_t n, bool terminate, int width, bool swap) {
    if (!bytes) {
        n = 0;
    }
    setLength(SQLLEN(n));
    setNullFlag(0);
    if (!buffer) {
        return;
    }
    // A two-byte terminator is the UTF-16 NUL, so the data is UTF-16 text; so is data held
    // for an 8-bit buffer in the UTF-16 mode, and swapped data by definition.
    bool wide = swap || (terminate && width == 2) || charSetMode == ZuCharSetUtf16;
    copyData(static_cast<const unsigned char*>(bytes), n, terminate, width, wide, swap);
}

void BaseOutString::copyData(const unsigned char* source, std::size_t n, bool terminate, int width, bool wide,
                             bool swap) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t t = terminate && width > 0 ? std::size_t(width) : 0;
    if (bufferLength <= 0) {
        if (t + n) {
            postTruncation();
        }
        return;
    }
    std::size_t room = std::size_t(bufferLength);
    std::size_t copied = n;
    if (t + n > room) {
        postTruncation();
        if (room < t) {
            zeroBytes(out, room);
            return;
        }
        copied = room - t;
        if (wide) {
            copied &= ~std::size_t(1);
            if (copied >= 2 && copied + 2 <= n && isHighSurrogate(unitAt(source + copied - 2, swap)) &&
                isLowSurrogate(unitAt(source + copied, swap))) {
                copied -= 2;
            }
        }
    }
    if (swap) {
        std::size_t i = 0;
        for (; i + 1 < copied; i += 2) {
            out[i] = source[i + 1];
            out[i + 1] = source[i];
        }
        if (i < copied) {
            out[i] = source[i];
        }
    } else if (copied) {
        std::memmove(out, source, copied);
    }
    zeroBytes(out + copied, t);
}

void BaseOutString::terminate(SQLLEN bytes, int width) {
    if (!buffer || bufferLength <= 0 || width <= 0) {
        return;
    }
    auto room = SQLLEN(bufferLength);
    SQLLEN w = std::min<SQLLEN>(width, room);
    SQLLEN at = std::clamp<SQLLEN>(bytes, 0, room - w);
    if (width == 2) {
        at &= ~SQLLEN(1);
    }
    zeroBytes(static_cast<unsigned char*>(buffer) + at, std::size_t(w));
}
