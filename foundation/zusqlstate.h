// SQLSTATE indexes: call sites name an index through ZuSqlStateIndex, never a literal.
#pragma once

#include <cstdint>

enum class ZuSqlStateIndex : std::uint16_t {
#define ZU_SQLSTATE(index, name, odbc3, odbc2, text) name = index,
#include "zusqlstate.inc"
#undef ZU_SQLSTATE
};

constexpr std::uint16_t zuIndex(ZuSqlStateIndex index) { return static_cast<std::uint16_t>(index); }

// Offset from an index's SQLSTATE message to its standard text.
constexpr std::uint16_t ZuSqlStateTextOffset = 149;

// The ODBC 3 state, the ODBC 2 state and the standard text of an index; null when the
// index is not one of the table's.
const char* zuSqlStateOdbc3(std::uint16_t index);
const char* zuSqlStateOdbc2(std::uint16_t index);
const char16_t* zuSqlStateText(std::uint16_t index);
inline const char* zuSqlStateOdbc3(ZuSqlStateIndex index) { return zuSqlStateOdbc3(zuIndex(index)); }
// Message number of an index's standard text, for records whose text is that text.
constexpr std::uint16_t zuSqlStateTextMessage(ZuSqlStateIndex index) { return zuIndex(index) + ZuSqlStateTextOffset; }
