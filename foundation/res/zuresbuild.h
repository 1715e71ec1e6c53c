// What a message resource library is made of: its strings (the foundation's texts, the
// SQLSTATE indexes and its driver's own texts) and its dialog templates, handed out through
// the one export the loader looks for.
#pragma once

#include "zuresfmt.h"
#include "zusqlstate.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

// The tables are written as includes of ZU_MESSAGE and ZU_SQLSTATE rows: for each SQLSTATE
// index n the state goes to string n and its standard text to n + 149.
// Strings 1 to 2 x 149 - 1 hold the SQLSTATE indexes and their texts: a message numbered
// there would be shadowed by, or shadow, an index's text.
template <std::uint32_t Number> constexpr std::uint32_t zuMessageNumber() {
    static_assert(Number >= 2 * ZuSqlStateTextOffset, "message numbers below 298 belong to the SQLSTATE indexes");
    return Number;
}

#define ZU_MESSAGE(number, text) {zuMessageNumber<number>(), text},
#define ZU_SQLSTATE(index, name, odbc3, odbc2, text) {index, u"" odbc3}, {index + 149, text},

// Defines the export over a strings array and a dialogs array. The strings are sorted once,
// on first use, so that the tables can be written in any order; dialogs must be written in
// order of their ids.
#define ZU_RESOURCE_LIBRARY(strings, dialogs, dialogCount)                                                             \
    extern "C" __attribute__((visibility("default"))) const ZuResourceDirectory* zuResourceDirectory() {               \
        static const ZuResourceDirectory directory = [] {                                                              \
            std::sort(std::begin(strings), std::end(strings),                                                          \
                      [](const ZuResourceString& a, const ZuResourceString& b) { return a.number < b.number; });       \
            return ZuResourceDirectory{ZuResourceMagic,                                                                \
                                       ZuResourceVersion,                                                              \
                                       static_cast<std::uint32_t>(std::size(strings)),                                 \
                                       strings,                                                                        \
                                       static_cast<std::uint32_t>(dialogCount),                                        \
                                       dialogs};                                                                       \
        }();                                                                                                           \
        return &directory;                                                                                             \
    }
