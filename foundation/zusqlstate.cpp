#include "zusqlstate.h"

#include "zuobject.h"

ZU_IDENT("zusqlstate.cpp", "1.1", "2026-12-27");

namespace {
struct Row {
    std::uint16_t index;
    const char* odbc3;
    const char* odbc2;
    const char16_t* text;
};

constexpr Row rows[] = {
#define ZU_SQLSTATE(index, name, odbc3, odbc2, text) {index, odbc3, odbc2, text},
#include "zusqlstate.inc"
#undef ZU_SQLSTATE
};

constexpr bool inIndexOrder() {
    for (std::size_t i = 1; i < sizeof rows / sizeof rows[0]; ++i) {
        if (rows[i - 1].index >= rows[i].index) {
            return false;
        }
    }
    return true;
}
static_assert(inIndexOrder(), "the SQLSTATE rows must be in strictly ascending index order");
static_assert(sizeof rows / sizeof rows[0] > 0 && rows[sizeof rows / sizeof rows[0] - 1].index < ZuSqlStateTextOffset,
              "an index must stay below the offset of its text");

// Rows are in index order, so a lookup is a binary search.
const Row* find(std::uint16_t index) {
    std::size_t lo = 0, hi = sizeof rows / sizeof rows[0];
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (rows[mid].index == index) {
            return &rows[mid];
        }
        if (rows[mid].index < index) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return nullptr;
}
} // namespace

const char* zuSqlStateOdbc3(std::uint16_t index) {
    const Row* r = find(index);
    return r ? r->odbc3 : nullptr;
}

const char* zuSqlStateOdbc2(std::uint16_t index) {
    const Row* r = find(index);
    return r ? r->odbc2 : nullptr;
}

const char16_t* zuSqlStateText(std::uint16_t index) {
    const Row* r = find(index);
    return r ? r->text : nullptr;
}
