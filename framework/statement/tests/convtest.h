// Shared pieces of the conversion tests: a buffer with guard bytes on both sides, and the
// records posted during a case.
#pragma once

#include "basetoc.h"

#include "zutesthelp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace convtest {

constexpr unsigned char Canary = 0xAB;
constexpr std::size_t GuardSize = 16;

// n bytes of room, filled with the canary, between two guard areas of the canary.
class Guarded {
public:
    explicit Guarded(std::size_t n) : size(n), bytes(n + 2 * GuardSize + 8, Canary) {}
    // Eight-byte aligned, so that structures and UTF-16 land where an application puts them.
    unsigned char* data() { return bytes.data() + GuardSize + offset(); }
    bool guardsIntact() const {
        const unsigned char* p = bytes.data();
        std::size_t start = GuardSize + offset();
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if ((i < start || i >= start + size) && p[i] != Canary) {
                return false;
            }
        }
        return true;
    }
    bool untouched() const {
        for (unsigned char b : bytes) {
            if (b != Canary) {
                return false;
            }
        }
        return true;
    }
    std::string text(std::size_t n) { return std::string(reinterpret_cast<char*>(data()), n); }
    std::size_t size;

private:
    std::size_t offset() const {
        auto a = reinterpret_cast<std::uintptr_t>(bytes.data() + GuardSize);
        return (8 - (a & 7)) & 7;
    }
    std::vector<unsigned char> bytes;
};

inline std::string stateOf(ZuError* record) {
    char16_t state[6];
    record->effectiveSqlState(state);
    return std::string(state, state + 5);
}

// The states posted, in order, a warning's with "!" after it; "" when nothing was posted.
inline std::string posted(ZuErrorList& list) {
    std::string r;
    for (std::uint32_t i = 0; i < list.count; ++i) {
        ZuError* e = list.at(i);
        r += (r.empty() ? "" : " ") + stateOf(e) + (e->isWarning() ? "!" : "");
    }
    return r;
}

inline std::string utf16le(const std::u16string& s) {
    std::string r;
    for (char16_t c : s) {
        r += static_cast<char>(c & 0xFF);
        r += static_cast<char>(c >> 8);
    }
    return r;
}

class ConversionTest : public CurrentListTest {
protected:
    void SetUp() override {
        CurrentListTest::SetUp();
        pool.substitutionMode = 2;
        cx.pool = &pool;
    }
    std::string result() {
        std::string r = posted(list);
        list.clear();
        return r;
    }
    ZuConverterPool pool;
    BaseCvtContext cx;
};

} // namespace convtest
