// Per-type answers that describe a column: shared by the result description and by the
// catalog results, which report the same sizes for the types they list.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>

// The octet length of a column of the type: the column size for character and binary types,
// the binary form's size for fixed types, and for the exact numerics the given value, or the
// room of its text when none is given.
SQLLEN sqlTypeOctetLength(SQLSMALLINT sqlType, SQLLEN columnSize, SQLSMALLINT scale, SQLLEN given);
// The scale a catalog reports; SqlTypeNullScale where the type has none.
SQLSMALLINT sqlTypeScaleOrNull(SQLSMALLINT sqlType, SQLSMALLINT scale);
// The radix of the type's precision; SqlTypeNullScale where it has none.
SQLSMALLINT sqlTypeRadix(SQLSMALLINT sqlType, SQLSMALLINT defaultRadix, bool binaryPrecision);

// The catalog results' marker of a NULL small integer.
constexpr SQLSMALLINT SqlTypeNullScale = 32767;
