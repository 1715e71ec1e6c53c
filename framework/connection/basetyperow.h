#pragma once

#include <cstdint>

// One row of a connection's type-information table: what SQLGetTypeInfo lists and what a
// described column points at for its type name, local type name and literal affixes.
struct DriverTypeRow {
    const char16_t* typeName;
    std::uint16_t localTypeName; // message number of the localized name, 0 for none
    std::int16_t sqlType;
    std::uint32_t columnSize;
    const char16_t* literalPrefix;
    const char16_t* literalSuffix;
    std::uint16_t createParams; // message number, 0 for none
    std::uint16_t nullable;
    std::uint16_t searchable;
    std::uint16_t flags;
    std::int16_t minimumScale; // -32768 for none
    std::int16_t maximumScale;
    std::uint16_t intervalPrecision;
    std::uint16_t reserved;
};

namespace DriverTypeFlag {
constexpr std::uint16_t Unsigned = 0x1;
constexpr std::uint16_t CaseSensitive = 0x4;
constexpr std::uint16_t FixedPrecScale = 0x8;
constexpr std::uint16_t AutoUnique = 0x10;
constexpr std::uint16_t LocalTypeName = 0x20;
} // namespace DriverTypeFlag
