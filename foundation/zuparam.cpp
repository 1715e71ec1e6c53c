#include "zuparam.h"

#include "zunumber.h"
#include "zustrimpl.h"

ZU_IDENT("zuparam.cpp", "1.1", "2026-12-27");

namespace {

// "%s" or "%d", an "x" from 10 on, then the number; at most 2 + 1 + 10 units.
template <class U> std::uint32_t placeholder(U* out, U kind, std::uint32_t number) {
    std::uint32_t n = 0;
    out[n++] = U('%');
    out[n++] = kind;
    if (number >= 10) {
        out[n++] = U('x');
    }
    char digits[16];
    std::uint32_t k = uint32ToDigits(number, digits, sizeof digits);
    for (std::uint32_t i = 0; i < k; ++i) {
        out[n++] = U(digits[i]);
    }
    out[n] = 0;
    return n;
}

} // namespace

int ZuParamStringW::settle(int rc) {
    if (rc) {
        flags |= Failed;
    } else {
        flags &= ~Failed;
    }
    return rc;
}

int ZuParamStringW::setText(const char16_t* text) {
    reset();
    paramCounter = 0;
    return settle(assign(text));
}

int ZuParamStringW::setTextFromNarrow(const char* text, ZuCharSetMode mode) {
    reset();
    paramCounter = 0;
    std::uint32_t n = 0;
    if (text && mode == ZuCharSetUtf16) {
        // UTF-16 in an 8-bit buffer ends at a NUL unit, counted in units.
        while (text[2 * n] || text[2 * n + 1]) {
            ++n;
        }
    } else {
        n = zustr::unitsOf(text);
    }
    return settle(assignFromNarrow(text, n, mode));
}

int ZuParamStringW::setTextWithConverter(const char* text, UConverter* converter) {
    reset();
    paramCounter = 0;
    return settle(assignWithConverter(text, zustr::unitsOf(text), converter));
}

int ZuParamStringW::setTextFromCodePage(const char* text, std::uint32_t codePage) {
    reset();
    paramCounter = 0;
    return settle(assignFromCodePage(text, zustr::unitsOf(text), codePage));
}

int ZuParamStringW::substitute(char16_t kind, const char16_t* value, std::uint32_t n) {
    ++paramCounter;
    char16_t find[16];
    std::uint32_t findLength = placeholder(find, kind, paramCounter);
    // An empty value must delete: replaceAllN would take a non-null text of length 0 as
    // NUL-terminated.
    if (replaceAllN(find, findLength, n ? value : nullptr, n)) {
        flags |= Failed;
        return 1;
    }
    return 0;
}

int ZuParamStringW::addStringParam(const char16_t* value) { return substitute(u's', value, zustr::unitsOf(value)); }

int ZuParamStringW::addSubStringParam(const ZuSubStringW& value) {
    return substitute(u's', value.data, value.data ? value.length : 0);
}

int ZuParamStringW::addNumberParam(std::uint32_t value) {
    char16_t digits[33];
    std::uint32_t n = uint32ToStrW(value, digits);
    return substitute(u'd', digits, n);
}

int ZuParamStringW::addSignedParam(std::int32_t value) {
    char16_t digits[33];
    std::uint32_t n = int32ToStrW(value, digits);
    return substitute(u'd', digits, n);
}

int ZuParamString::setText(const char* text) {
    reset();
    paramCounter = 0;
    int rc = assignWithMode(text, zustr::unitsOf(text), charSetMode);
    if (rc) {
        flags |= Failed;
    } else {
        flags &= ~Failed;
    }
    return rc;
}

int ZuParamString::addSignedParam(std::int32_t value) {
    ++paramCounter;
    char find[16];
    std::uint32_t findLength = placeholder(find, 'd', paramCounter);
    char digits[33];
    std::uint32_t n = int64ToStr(std::int64_t(value), digits);
    if (replaceAllN(find, findLength, digits, n)) {
        flags |= Failed;
        return 1;
    }
    return 0;
}
