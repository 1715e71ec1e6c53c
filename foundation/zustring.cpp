#include "zustring.h"

#include "zutext.h"

ZU_IDENT("zustring.cpp", "1.1", "2026-12-27");

int ZuSubStringW::equals(const ZuSubStringW& other) const {
    return length == other.length && equalBytes(data, other.data, std::size_t(length) * sizeof(char16_t));
}

int ZuSubStringW::compare(const ZuObject* other) const {
    const auto* view = static_cast<const ZuSubStringW*>(other);
    return compareNoCaseNW(data, length, view->data, view->length);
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

int ZuSubString::equals(const ZuSubString& other) const {
    return length == other.length && equalBytes(data, other.data, length);
}

int ZuSubString::compare(const ZuObject* other) const {
    const auto* view = static_cast<const ZuSubString*>(other);
    return compareNoCaseN(data, length, view->data, view->length);
}

std::uint32_t ZuSubString::hash() const {
    std::uint32_t n = length < 5 ? length : 5;
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(data[i]);
        sum += (c >= 'a' && c <= 'z') ? c - 32 : c;
    }
    return sum;
}
