#include "basevalue.h"

#include "zutesthelp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string stateOf(ZuError* record) {
    char16_t state[6];
    record->effectiveSqlState(state);
    return std::string(state, state + 5);
}

// Every C type the conversions know.
const std::vector<int> allCTypes = {-28, -27, -26, -25, -18, -17, -16, -15, -11, -8,  -7,  -6,   -2,
                                    1,   2,   4,   5,   7,   8,   91,  92,  93,  101, 102, 103,  104,
                                    105, 106, 107, 108, 109, 110, 111, 112, 113, 99,  -99, 8001, 8002};
// Every SQL type with a row, and some without one.
const std::vector<int> allSqlTypes = {-150, -97, -96, -95, -11, -10, -9,  -8,  -7,  -6,  -5,  -4, -3, -2,
                                      -1,   1,   2,   3,   4,   5,   6,   7,   8,   12,  91,  92, 93, 101,
                                      102,  103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113};
const std::vector<int> unknownSqlTypes = {5000, 9, 10, 11, -98, -151, 0, 94, 100, 114};

std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}
bool contains(const std::vector<int>& list, int v) { return std::find(list.begin(), list.end(), v) != list.end(); }

// The column table, written out type by type: the C types beyond those every known type
// allows.
const std::vector<int> columnAlways = {1, -8, -2, 99, -99, 8001, 8002};
const std::vector<int> integerC = {-28, -27, -26, -25, -18, -17, -16, -15, -6, 4, 5};
const std::vector<int> numberC = join({integerC, {-7, 2, 7, 8}});
const std::vector<int> yearMonthC = {101, 102, 107};
const std::vector<int> dayTimeC = {103, 104, 105, 106, 108, 109, 110, 111, 112, 113};

std::vector<int> columnFurther(int sqlType) {
    switch (sqlType) {
    case 1:
    case 12:
    case -1:
    case -8:
    case -9:
    case -10:
    case -150:
        return allCTypes;
    case -11:
        return {-11};
    case -7:
    case 6:
    case 7:
    case 8:
        return numberC;
    case 2:
    case 3:
    case 4:
    case 5:
    case -6:
    case -5:
        return join({numberC, {101, 102, 103, 104, 105, 106}});
    case 91:
        return {91, 93};
    case 92:
        return {92, 93};
    case 93:
        return {91, 92, 93};
    case 101:
    case 102:
        return join({integerC, {2}, yearMonthC});
    case 103:
    case 104:
    case 105:
    case 106:
        return join({integerC, {2}, dayTimeC});
    case 107:
        return yearMonthC;
    case 108:
    case 109:
    case 110:
    case 111:
    case 112:
    case 113:
        return dayTimeC;
    default:
        return {};
    }
}

TEST(ColumnConversions, EveryPairFollowsTheTable) {
    for (int sqlType : allSqlTypes) {
        if (sqlType >= -97 && sqlType <= -95) {
            continue;
        }
        std::vector<int> allowed = join({columnAlways, columnFurther(sqlType)});
        for (int cType : allCTypes) {
            EXPECT_EQ(columnConversionAllowed(sqlType, cType, false), contains(allowed, cType))
                << "sql " << sqlType << " c " << cType;
        }
    }
}

TEST(ColumnConversions, DriverLongCharactersConvertOnlyWhenTheDriverSaysSo) {
    for (int sqlType : {-97, -96, -95}) {
        for (int cType : allCTypes) {
            EXPECT_TRUE(columnConversionAllowed(sqlType, cType, true)) << sqlType << " " << cType;
            EXPECT_EQ(columnConversionAllowed(sqlType, cType, false), cType == SQL_C_BINARY) << sqlType << " " << cType;
            EXPECT_EQ(parameterConversionAllowed(cType, sqlType, true), cType != -99 && cType != 8001 && cType != 8002);
            EXPECT_EQ(parameterConversionAllowed(cType, sqlType, false), cType == SQL_C_BINARY);
        }
    }
}

TEST(ColumnConversions, ATypeWithoutARowPermitsNothing) {
    for (int sqlType : unknownSqlTypes) {
        for (int cType : allCTypes) {
            EXPECT_FALSE(columnConversionAllowed(sqlType, cType, true)) << sqlType << " " << cType;
        }
    }
    EXPECT_FALSE(columnConversionAllowed(SQL_CHAR, 9999, true));
    EXPECT_FALSE(columnConversionAllowed(SQL_CHAR, SQL_C_DATE, true));
}

// The parameter table: the SQL types each C type may be sent as, besides the character types.
const std::vector<int> characterSql = {1, 12, -1, -8, -9, -10, -150};
const std::vector<int> numberSql = {-7, -6, -5, 2, 3, 4, 5, 6, 7, 8};
const std::vector<int> exactSql = {-6, -5, 2, 3, 4, 5};
const std::vector<int> yearMonthSql = {101, 102, 107};
const std::vector<int> dayTimeSql = {103, 104, 105, 106, 108, 109, 110, 111, 112, 113};

std::vector<int> parameterTargets(int cType) {
    if (cType == 1 || cType == -8 || cType == -2 || cType == 99) {
        return join({allSqlTypes, unknownSqlTypes});
    }
    if (cType == -99 || cType == 8001 || cType == 8002) {
        return {};
    }
    std::vector<int> t = characterSql;
    auto add = [&t](const std::vector<int>& more) { t.insert(t.end(), more.begin(), more.end()); };
    if (contains(integerC, cType) || cType == 2) {
        add(numberSql);
        add({101, 102, 103, 104, 105, 106});
    } else if (cType == -7 || cType == 7 || cType == 8) {
        add(numberSql);
    } else if (cType == -11) {
        add({-11});
    } else if (cType == 91) {
        add({91, 93});
    } else if (cType == 92) {
        add({92, 93});
    } else if (cType == 93) {
        add({91, 92, 93});
    } else if (cType == 101 || cType == 102) {
        add(exactSql);
        add(yearMonthSql);
    } else if (cType >= 103 && cType <= 106) {
        add(exactSql);
        add(dayTimeSql);
    } else if (cType == 107) {
        add(yearMonthSql);
    } else if (cType >= 108 && cType <= 113) {
        add(dayTimeSql);
    }
    return t;
}

TEST(ParameterConversions, EveryPairFollowsTheTable) {
    for (int cType : allCTypes) {
        std::vector<int> allowed = parameterTargets(cType);
        for (int sqlType : join({allSqlTypes, unknownSqlTypes})) {
            if (sqlType >= -97 && sqlType <= -95) {
                continue;
            }
            EXPECT_EQ(parameterConversionAllowed(cType, sqlType, false), contains(allowed, sqlType))
                << "c " << cType << " sql " << sqlType;
        }
    }
}

class ConversionChecks : public CurrentListTest {};

struct CheckCase {
    const char* name;
    bool column;
    int sqlType;
    int cType;
    bool allowed;
};

TEST_F(ConversionChecks, RefusalsPost07006WithTheNumbers) {
    const CheckCase cases[] = {
        {"bitAsInterval", true, SQL_BIT, SQL_C_INTERVAL_DAY, false},
        {"varbinaryAsLong", true, SQL_VARBINARY, SQL_C_LONG, false},
        {"dateAsTime", true, SQL_TYPE_DATE, SQL_C_TYPE_TIME, false},
        {"varbinaryAsChar", true, SQL_VARBINARY, SQL_C_CHAR, true},
        {"unknownAsChar", true, 5000, SQL_C_CHAR, false},
        {"driverTextAsLong", true, -150, SQL_C_LONG, true},
        {"doubleToIntervalDay", false, SQL_INTERVAL_DAY, SQL_C_DOUBLE, false},
        {"longToIntervalDay", false, SQL_INTERVAL_DAY, SQL_C_LONG, true},
        {"longToDriverText", false, -150, SQL_C_LONG, true},
        {"charToUnknown", false, 5000, SQL_C_CHAR, true},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        list.clear();
        int rc =
            c.column ? checkColumnConversion(3, c.sqlType, c.cType) : checkParameterConversion(2, c.cType, c.sqlType);
        EXPECT_EQ(rc, c.allowed ? 0 : 1);
        if (c.allowed) {
            EXPECT_EQ(list.count, 0u);
            continue;
        }
        ASSERT_EQ(list.count, 1u);
        ZuError* record = list.at(0);
        EXPECT_FALSE(record->isWarning());
        EXPECT_EQ(stateOf(record), "07006");
        EXPECT_EQ(record->messageNumber, c.column ? 6010 : 6011);
        ASSERT_EQ(record->paramCount(), 3u);
        std::u16string first = c.column ? u"3" : u"2";
        std::u16string second = std::u16string(record->param(1));
        std::u16string third = std::u16string(record->param(2));
        EXPECT_EQ(std::u16string(record->param(0)), first);
        auto text = [](int v) {
            std::string s = std::to_string(v);
            return std::u16string(s.begin(), s.end());
        };
        EXPECT_EQ(second, text(c.column ? c.sqlType : c.cType));
        EXPECT_EQ(third, text(c.column ? c.cType : c.sqlType));
    }
}

struct DefaultCase {
    int sqlType;
    bool narrow;
    int expected;
};

TEST(DefaultCType, FollowsTheSqlType) {
    const DefaultCase cases[] = {
        {SQL_WVARCHAR, false, SQL_C_WCHAR},
        {SQL_WVARCHAR, true, SQL_C_CHAR},
        {SQL_WCHAR, false, SQL_C_WCHAR},
        {SQL_WLONGVARCHAR, true, SQL_C_CHAR},
        {SQL_DECIMAL, false, SQL_C_CHAR},
        {SQL_NUMERIC, true, SQL_C_CHAR},
        {SQL_BIGINT, false, SQL_C_SBIGINT},
        {SQL_GUID, false, SQL_C_GUID},
        {SQL_BIT, false, SQL_C_BIT},
        {SQL_TINYINT, false, SQL_C_TINYINT},
        {SQL_VARBINARY, false, SQL_C_BINARY},
        {SQL_LONGVARBINARY, true, SQL_C_BINARY},
        {SQL_INTEGER, false, SQL_C_LONG},
        {SQL_SMALLINT, false, SQL_C_SHORT},
        {SQL_FLOAT, false, SQL_C_DOUBLE},
        {SQL_DOUBLE, false, SQL_C_DOUBLE},
        {SQL_REAL, false, SQL_C_FLOAT},
        {SQL_TYPE_DATE, false, SQL_C_TYPE_DATE},
        {SQL_TYPE_TIMESTAMP, true, SQL_C_TYPE_TIMESTAMP},
        {SQL_INTERVAL_DAY_TO_SECOND, false, SQL_C_INTERVAL_DAY_TO_SECOND},
        {SQL_VARCHAR, false, SQL_C_CHAR},
        {9, false, SQL_C_CHAR},
        {-96, false, SQL_C_CHAR},
        {5000, false, SQL_C_CHAR},
    };
    for (const DefaultCase& c : cases) {
        EXPECT_EQ(defaultCTypeForSqlType(c.sqlType, c.narrow), c.expected) << c.sqlType << " " << c.narrow;
    }
}

TEST(TypeFlags, MatchTheThreeTables) {
    const std::vector<int> piecewise = {-97, -96, -95, -10, -9, -8, -4, -3, -2, -1, 1, 12};
    const std::vector<int> character = {-97, -96, -95, -10, -9, -8, -1, 1, 12};
    const std::vector<int> rawCopy = {-97, -96, -95, -11, -10, -9, -8, -4, -3, -2, -1, 1, 12};
    for (int t = -200; t <= 200; ++t) {
        if (t == -150) {
            continue;
        }
        EXPECT_EQ(isPiecewiseSqlType(t), contains(piecewise, t)) << t;
        EXPECT_EQ(isCharacterSqlType(t), contains(character, t)) << t;
        EXPECT_EQ(isRawCopySqlType(t), contains(rawCopy, t)) << t;
    }
    // The driver's text type travels as character data like the types it is listed with.
    EXPECT_TRUE(isCharacterSqlType(-150));
    EXPECT_FALSE(isPiecewiseSqlType(5000) || isCharacterSqlType(5000) || isRawCopySqlType(5000));
}

TEST(ValueClasses, OfSqlTypesAndCTypes) {
    struct Row {
        int type;
        bool isUnsigned;
        ValueClass sqlClass;
    };
    const Row rows[] = {
        {SQL_GUID, false, ValueClass::Guid},
        {SQL_BIT, true, ValueClass::Bit},
        {SQL_TINYINT, false, ValueClass::TinyInt},
        {SQL_TINYINT, true, ValueClass::UTinyInt},
        {SQL_BIGINT, false, ValueClass::BigInt},
        {SQL_BIGINT, true, ValueClass::UBigInt},
        {SQL_VARBINARY, false, ValueClass::Binary},
        {SQL_DECIMAL, false, ValueClass::DecimalDigits},
        {SQL_INTEGER, true, ValueClass::UInteger},
        {SQL_SMALLINT, false, ValueClass::SmallInt},
        {SQL_FLOAT, false, ValueClass::Double},
        {SQL_REAL, false, ValueClass::Real},
        {SQL_TYPE_DATE, false, ValueClass::Date},
        {SQL_TYPE_TIME, false, ValueClass::Time},
        {SQL_TYPE_TIMESTAMP, false, ValueClass::Timestamp},
        {SQL_WCHAR, false, ValueClass::Text},
        {SQL_INTERVAL_DAY, false, ValueClass::Text},
        {5000, false, ValueClass::Text},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(valueClassOfSqlType(r.type, r.isUnsigned), r.sqlClass) << r.type;
    }
    struct CRow {
        int cType;
        bool isUnsigned;
        ValueClass expected;
    };
    const CRow cRows[] = {
        {SQL_C_UTINYINT, false, ValueClass::UTinyInt},
        {SQL_C_UBIGINT, false, ValueClass::UBigInt},
        {SQL_C_STINYINT, true, ValueClass::TinyInt},
        {SQL_C_SBIGINT, true, ValueClass::BigInt},
        {SQL_C_ULONG, false, ValueClass::UInteger},
        {SQL_C_USHORT, false, ValueClass::USmallInt},
        {SQL_C_SLONG, true, ValueClass::Integer},
        {SQL_C_SSHORT, true, ValueClass::SmallInt},
        {SQL_C_GUID, false, ValueClass::Guid},
        {SQL_C_BIT, false, ValueClass::Bit},
        {SQL_C_TINYINT, true, ValueClass::UTinyInt},
        {SQL_C_TINYINT, false, ValueClass::TinyInt},
        {SQL_C_NUMERIC, false, ValueClass::DecimalDigits},
        {SQL_C_LONG, true, ValueClass::UInteger},
        {SQL_C_SHORT, false, ValueClass::SmallInt},
        {SQL_C_FLOAT, false, ValueClass::Real},
        {SQL_C_DOUBLE, false, ValueClass::Double},
        {SQL_C_TYPE_TIMESTAMP, false, ValueClass::Timestamp},
        {SQL_C_WCHAR, false, ValueClass::Text},
        {8001, false, ValueClass::Text},
        {SQL_C_BINARY, false, ValueClass::Binary},
    };
    for (const CRow& r : cRows) {
        ValueClass got = ValueClass::Binary;
        ASSERT_TRUE(valueClassOfCType(r.cType, r.isUnsigned, &got)) << r.cType;
        EXPECT_EQ(got, r.expected) << r.cType;
    }
    ValueClass unused;
    EXPECT_FALSE(valueClassOfCType(SQL_C_INTERVAL_DAY, false, &unused));
}

TEST(Intervals, CodesMasksAndKinds) {
    const std::uint32_t masks[] = {32, 16, 8, 4, 2, 1, 48, 12, 14, 15, 6, 7, 3};
    for (int type = 90; type <= 120; ++type) {
        int code = intervalCodeOfType(type);
        if (type < 101 || type > 113) {
            EXPECT_EQ(code, 0);
            continue;
        }
        ASSERT_EQ(code, type - 100);
        int kind = 0;
        std::uint32_t mask = 0;
        ASSERT_EQ(intervalFieldMask(code, &kind, &mask), 0);
        EXPECT_EQ(mask, masks[code - 1]);
        EXPECT_EQ(kind, (mask & 48) ? 1 : 2);
    }
    int kind;
    std::uint32_t mask;
    EXPECT_EQ(intervalFieldMask(0, &kind, &mask), 1);
    EXPECT_EQ(intervalFieldMask(14, &kind, &mask), 1);
}

TEST(PackedDecimal, UnpacksDigitsSignAndScale) {
    struct Row {
        std::vector<unsigned char> bytes;
        int scale;
        std::string digits;
        int integerDigits;
        bool negative;
    };
    const Row rows[] = {
        {{0x01, 0x25, 0x0D}, 2, "125", 2, true}, {{0x01, 0x25, 0x0C}, 2, "125", 2, false},
        {{0x00, 0x00, 0x0D}, 2, "0", 1, false},  {{0x12, 0x34, 0x5F}, 0, "12345", 5, false},
        {{0x00, 0x01, 0x0C}, 4, "1", -2, false},
    };
    for (const Row& r : rows) {
        DecimalDigitsScratch s;
        DecimalDigitsValue& v = s.value();
        unpackDecimal(r.bytes.data(), r.bytes.size(), r.scale, v);
        EXPECT_EQ(std::string(v.digits(), v.digitCount), r.digits);
        EXPECT_EQ(v.integerDigits, r.integerDigits) << r.digits;
        EXPECT_EQ(v.negative != 0, r.negative) << r.digits;
    }
}

} // namespace
