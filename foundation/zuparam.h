// Message texts with numbered parameters, as the resource library writes them: parameter N
// (counted from 1 in the order the parameters are added) replaces every "%s" followed by
// N for a text value and every "%d" followed by N for a number; from 10 on an "x" stands
// before the number (%sx10), so that placeholder 1 never matches the start of placeholder
// 10. A placeholder the text lacks is simply not found; the counter still advances.
#pragma once

#include "zustring.h"

#include <cstdint>

class ZuParamStringW : public ZuStringW {
public:
    enum : std::uint32_t { Failed = 1u << 0 };

    ZuParamStringW() = default;

    // Replace the text and restart the numbering. 0, or 1 with the failed flag set.
    int setText(const char16_t* text);
    int setTextFromNarrow(const char* text, ZuCharSetMode mode);
    int setTextWithConverter(const char* text, UConverter* converter);
    int setTextFromCodePage(const char* text, std::uint32_t codePage);

    // 0, or 1 with the failed flag set when the substitution ran out of memory.
    int addStringParam(const char16_t* value);
    int addSubStringParam(const ZuSubStringW& value);
    int addNumberParam(std::uint32_t value);
    int addSignedParam(std::int32_t value);

    bool failed() const { return flags & Failed; }

    std::uint16_t paramCounter = 0;
    std::uint32_t flags = 0;

private:
    int settle(int rc);
    int substitute(char16_t kind, const char16_t* value, std::uint32_t n);
};

class ZuParamString : public ZuString {
public:
    enum : std::uint32_t { Failed = 1u << 0 };

    ZuParamString() = default;
    explicit ZuParamString(ZuCharSetMode mode) : ZuString(mode) {}

    int setText(const char* text);
    int addSignedParam(std::int32_t value);

    bool failed() const { return flags & Failed; }

    std::uint32_t paramCounter = 0;
    std::uint32_t flags = 0;
};
