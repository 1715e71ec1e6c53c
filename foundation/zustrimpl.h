// The growth, replacement and rewriting rules that the UTF-16 and the 8-bit strings share.
// Internal to the string sources; S is ZuStringW or ZuString, U its unit.
#pragma once

#include "zuerror.h"
#include "zustring.h"

#include <cstdint>
#include <cstring>

namespace zustr {

// Searches step one character at a time, as width (text, i, n) measures it, so that a match
// never starts inside a character; they answer n when nothing is found.
template <class U, class Width>
std::uint32_t indexOfUnit(const U* data, std::uint32_t n, U unit, std::uint32_t start, Width width) {
    if (!data) {
        return n;
    }
    for (std::uint32_t i = start; i < n; i += width(data, i, n)) {
        if (data[i] == unit) {
            return i;
        }
    }
    return n;
}

template <class U, class Width>
std::uint32_t indexOfUnits(const U* data, std::uint32_t n, const U* text, std::uint32_t textLength, std::uint32_t start,
                           Width width) {
    if (!data || !text || textLength == 0 || std::uint64_t(start) + textLength > n) {
        return n;
    }
    std::uint32_t last = n - textLength;
    for (std::uint32_t i = start; i <= last; i += width(data, i, n)) {
        if (data[i] == text[0] && std::memcmp(data + i, text, std::size_t(textLength) * sizeof(U)) == 0) {
            return i;
        }
    }
    return n;
}

// Lengths are 32-bit: a request beyond that is an allocation that cannot succeed.
inline int checkedUnits(std::uint64_t need, std::uint32_t* units) {
    if (need > 0xFFFFFFFFu) {
        allocationFailed();
        return 1;
    }
    *units = static_cast<std::uint32_t>(need);
    return 0;
}

// Grows to exactly need units when the buffer is missing or smaller.
template <class S> int growTo(S& s, std::uint64_t need) {
    if (s.data && s.capacity >= need) {
        return 0;
    }
    std::uint32_t units;
    return checkedUnits(need, &units) || s.reserve(units);
}

// Reallocates an owned buffer to exactly n units (a borrowed one cannot grow: 2716). The old
// buffer stays in use when the allocation fails.
template <class S, class U> int reallocExactly(S& s, std::uint32_t n) {
    if (!s.ownsBuffer) {
        postMessageError(ZuMsgBufferCannotGrow);
        return 1;
    }
    auto* grown = static_cast<U*>(zuRealloc(s.buffer(), std::size_t(n) * sizeof(U)));
    if (!grown) {
        return 1;
    }
    s.data = grown;
    s.capacity = n;
    if (s.length > n) {
        s.length = n;
    }
    return 0;
}

// Makes room for a new text of units (the string's own reserve decides how): a borrowed
// buffer is dropped first, and a failure leaves the length as it was.
template <class S> int prepareFresh(S& s, std::uint32_t units) {
    if (!s.ownsBuffer) {
        s.data = nullptr;
        s.length = s.capacity = 0;
        s.ownsBuffer = 1;
    }
    std::uint32_t previous = s.length;
    s.length = 0;
    if (s.reserve(units)) {
        s.length = previous;
        return 1;
    }
    return 0;
}

template <class S, class U> bool pointsInto(const S& s, const U* p) {
    auto at = reinterpret_cast<std::uintptr_t>(p);
    auto begin = reinterpret_cast<std::uintptr_t>(s.data);
    return s.data && p && at >= begin && at < begin + std::uintptr_t(s.capacity) * sizeof(U);
}

template <class U> std::uint32_t unitsOf(const U* text) {
    std::uint32_t n = 0;
    if (text) {
        while (text[n]) {
            ++n;
        }
    }
    return n;
}

// Appends n units (no terminator); a text inside the string's own buffer follows it when
// the buffer moves.
template <class S, class U> int appendUnits(S& s, const U* text, std::uint32_t n) {
    std::ptrdiff_t offset = pointsInto(s, text) ? text - s.data : -1;
    if (growTo(s, std::uint64_t(s.length) + n + 1)) {
        return 1;
    }
    if (offset >= 0) {
        text = s.data + offset;
    }
    if (n) {
        std::memmove(s.buffer() + s.length, text, std::size_t(n) * sizeof(U));
    }
    s.length += n;
    return 0;
}

template <class S, class U>
int replaceUnits(S& s, std::uint32_t index, std::uint32_t count, const U* text, std::uint32_t textLength) {
    if (index > s.length) {
        index = s.length;
    }
    if (count > s.length - index) {
        count = s.length - index;
    }
    if (text && textLength == 0) {
        textLength = unitsOf(text);
    }
    // Text inside the string itself would be moved or freed under the copy: take it aside.
    U* aside = nullptr;
    if (text && textLength && pointsInto(s, text)) {
        aside = static_cast<U*>(zuMalloc(std::size_t(textLength) * sizeof(U)));
        if (!aside) {
            return 1;
        }
        std::memcpy(aside, text, std::size_t(textLength) * sizeof(U));
        text = aside;
    }
    std::uint64_t newLength = std::uint64_t(s.length) - count + textLength;
    // Grows when the text is longer than what it replaces, and also whenever the buffer
    // has no room for the terminator this operation writes.
    if (growTo(s, newLength + 1)) {
        zuFree(aside);
        return 1;
    }
    U* d = s.buffer();
    std::uint32_t tail = s.length - index - count;
    if (textLength != count && tail) {
        std::memmove(d + index + textLength, d + index + count, std::size_t(tail) * sizeof(U));
    }
    if (text && textLength) {
        std::memcpy(d + index, text, std::size_t(textLength) * sizeof(U));
    }
    s.length = static_cast<std::uint32_t>(newLength);
    d[s.length] = 0;
    zuFree(aside);
    return 0;
}

template <class S, class U>
int replaceAllUnits(S& s, const U* find, std::uint32_t findLength, const U* replacement,
                    std::uint32_t replacementLength) {
    if (s.length == 0 || !find || findLength == 0) {
        return 0;
    }
    if (replacement && replacementLength == 0) {
        replacementLength = unitsOf(replacement);
    }
    if (!replacement) {
        replacementLength = 0;
    }
    std::uint32_t position = 0;
    for (;;) {
        std::uint32_t at = s.indexOfTextN(find, findLength, position);
        if (at >= s.length) {
            return 0;
        }
        // A replacement of length 0 deletes: replace() must not take it as NUL-terminated.
        if (replaceUnits(s, at, findLength, replacementLength ? replacement : static_cast<const U*>(nullptr),
                         replacementLength)) {
            return 1;
        }
        position = at + replacementLength;
        if (position >= s.length) {
            return 0;
        }
    }
}

// ---- the in-place rewriter, shared by both widths ----

template <class R, class U> U* targetUnits(R& r) { return r.target->buffer(); }

template <class R, class U> void pointAtUnread(R& r) {
    r.data = r.target->data ? r.target->data + r.readPosition : nullptr;
}

// Widens the gap by n + 512 when it is smaller than n. A text inside the target follows
// its units.
template <class R, class U> int widenGap(R& r, std::uint32_t n, const U** text) {
    if (r.readPosition - r.writePosition >= n) {
        return 0;
    }
    auto& t = *r.target;
    std::uint64_t widen = std::uint64_t(n) + 512;
    t.length = r.readPosition + r.length;
    enum { Outside, Written, Unread } where = Outside;
    std::ptrdiff_t offset = 0;
    if (text && *text && t.data) {
        auto at = reinterpret_cast<std::uintptr_t>(*text);
        auto begin = reinterpret_cast<std::uintptr_t>(t.data);
        if (at >= begin && at < begin + std::uintptr_t(r.writePosition) * sizeof(U)) {
            where = Written;
        } else if (at >= begin + std::uintptr_t(r.readPosition) * sizeof(U) &&
                   at < begin + std::uintptr_t(t.length) * sizeof(U)) {
            where = Unread;
        }
        offset = *text - t.data;
    }
    if (growTo(t, std::uint64_t(t.length) + widen + 1)) {
        return 1;
    }
    U* d = t.buffer();
    if (r.length) {
        std::memmove(d + r.readPosition + widen, d + r.readPosition, std::size_t(r.length) * sizeof(U));
    }
    r.readPosition += static_cast<std::uint32_t>(widen);
    pointAtUnread<R, U>(r);
    if (where == Written) {
        *text = d + offset;
    } else if (where == Unread) {
        *text = d + offset + widen;
    }
    return 0;
}

template <class R, class U> int write(R& r, const U* text, std::uint32_t n) {
    if (!r.target) {
        return 0;
    }
    if (widenGap<R, U>(r, n, &text)) {
        return 1;
    }
    if (n) {
        std::memmove(r.target->buffer() + r.writePosition, text, std::size_t(n) * sizeof(U));
    }
    r.writePosition += n;
    return 0;
}

template <class R, class U> void keepChars(R& r, std::uint32_t n) {
    if (!r.target) {
        return;
    }
    if (n > r.length) {
        n = r.length;
    }
    if (r.writePosition != r.readPosition && n) {
        U* d = r.target->buffer();
        std::memmove(d + r.writePosition, d + r.readPosition, std::size_t(n) * sizeof(U));
    }
    r.writePosition += n;
    r.readPosition += n;
    r.data += n;
    r.length -= n;
}

template <class R, class U> void skipChars(R& r, std::uint32_t n) {
    if (n > r.length) {
        n = r.length;
    }
    r.readPosition += n;
    r.data += n;
    r.length -= n;
}

template <class R, class U> void rewind(R& r, std::uint32_t position) {
    if (!r.target || position >= r.writePosition) {
        return;
    }
    std::uint32_t back = r.writePosition - position;
    if (r.readPosition != r.writePosition) {
        U* d = r.target->buffer();
        std::memmove(d + r.readPosition - back, d + position, std::size_t(back) * sizeof(U));
    }
    r.readPosition -= back;
    r.length += back;
    r.writePosition = position;
    pointAtUnread<R, U>(r);
}

template <class R, class U> void commit(R& r) {
    if (!r.target) {
        return;
    }
    auto& t = *r.target;
    std::uint32_t finalLength = r.writePosition + r.length;
    if (r.readPosition != r.writePosition) {
        if (r.length) {
            U* d = t.buffer();
            std::memmove(d + r.writePosition, d + r.readPosition, std::size_t(r.length) * sizeof(U));
        }
        t.length = finalLength;
        // A borrowed buffer keeps its size: shrinking it is not the string's to do.
        if (t.ownsBuffer) {
            t.reserve(finalLength + 1); // on failure the larger buffer stays in use
        }
    } else {
        t.length = finalLength;
    }
    r.target = nullptr;
    r.data = nullptr;
    r.length = 0;
    r.writePosition = r.readPosition = 0;
}

} // namespace zustr
