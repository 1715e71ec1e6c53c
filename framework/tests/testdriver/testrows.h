// The values of the scripted row source, made from the row and column numbers alone so that a
// test (or the fetch benchmark's plain loop) can say what each fetched value must be without
// the driver keeping any rows.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// A column of the scripted rows: its SQL type and, for character and binary types, its size
// in characters or bytes.
struct TestRowColumn {
    SQLSMALLINT sqlType = SQL_INTEGER;
    std::uint32_t size = 0;
};

inline bool testRowIsText(SQLSMALLINT type) {
    return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR;
}
inline bool testRowIsWide(SQLSMALLINT type) {
    return type == SQL_WCHAR || type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
}
inline bool testRowIsBinary(SQLSMALLINT type) {
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

inline std::int32_t testRowInteger(std::int64_t row) { return std::int32_t(row); }
inline double testRowDouble(std::int64_t row) { return double(row) + 0.25; }
// Character i of a text or wide column: lower-case letters that move on with row and column.
inline char testRowLetter(std::int64_t row, int column, std::size_t i) {
    return char('a' + (std::uint64_t(row) + std::uint64_t(column) + i) % 26);
}
// testRowLetter for characters 0 to n - 1 of a column at once, as runs of the alphabet from
// the first letter. Where the unsigned sum of row, column and index would wrap round, the
// letters go one by one so that the two always agree.
inline void testRowLetters(unsigned char* out, std::int64_t row, int column, std::size_t n) {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz"
                                       "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz";
    // Whole alphabets, so that every run starts on the same letter.
    constexpr std::size_t run = 3 * 26;
    const std::uint64_t first = std::uint64_t(row) + std::uint64_t(column);
    if (first > UINT64_MAX - n) {
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = static_cast<unsigned char>(testRowLetter(row, column, i));
        }
        return;
    }
    const char* from = alphabet + first % 26;
    while (n > 0) {
        const std::size_t m = n < run ? n : run;
        // Words of a fixed size: a copy of a length known only here starts slowly.
        std::size_t k = 0;
        for (; k + 8 <= m; k += 8) {
            std::memcpy(out + k, from + k, 8);
        }
        for (; k < m; ++k) {
            out[k] = static_cast<unsigned char>(from[k]);
        }
        out += m;
        n -= m;
    }
}
inline unsigned char testRowByte(std::int64_t row, int column, std::size_t i) {
    return static_cast<unsigned char>(std::uint64_t(row) * 7 + std::uint64_t(column) + i);
}
inline SQL_TIMESTAMP_STRUCT testRowTimestamp(std::int64_t row) {
    auto r = std::uint64_t(row);
    SQL_TIMESTAMP_STRUCT t{};
    t.year = SQLSMALLINT(2000 + (r / (86400ull * 28 * 12)) % 100);
    t.month = SQLUSMALLINT(1 + (r / (86400ull * 28)) % 12);
    t.day = SQLUSMALLINT(1 + (r / 86400) % 28);
    t.hour = SQLUSMALLINT((r / 3600) % 24);
    t.minute = SQLUSMALLINT((r / 60) % 60);
    t.second = SQLUSMALLINT(r % 60);
    t.fraction = SQLUINTEGER((r % 1000) * 1000000);
    return t;
}
