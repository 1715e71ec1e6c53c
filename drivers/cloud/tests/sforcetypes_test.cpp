// The built-in type table: both variants, the leading rows, the row a column is given, and
// the message texts the rows name.
#include "fixture.h"
#include "sforcetypes.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

namespace {

std::u16string name(const DriverTypeRow* row) { return row->typeName; }

bool wideCharacterType(int type) { return type == SQL_WCHAR || type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR; }

int eightBitTwinOf(int type) {
    return type == SQL_WLONGVARCHAR ? SQL_LONGVARCHAR : type == SQL_WVARCHAR ? SQL_VARCHAR : SQL_CHAR;
}

// Each row describes its type as ODBC does: a literal of a character, binary or date-time type
// is quoted and no other; a long type cannot be searched and every other can; only a type
// that takes a scale has one; a date, a time and a timestamp without fractions are 10, 8 and
// 19 characters wide, a bit one.
void expectDescribedAsOdbcDoes(const DriverTypeRow& row, int i) {
    const int t = row.sqlType;
    const bool character = t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || wideCharacterType(t);
    const bool binary = t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
    const bool dateTime = t == SQL_TYPE_DATE || t == SQL_TYPE_TIME || t == SQL_TYPE_TIMESTAMP;
    const bool quoted = character || binary || dateTime;
    EXPECT_EQ(row.literalPrefix != nullptr, quoted) << i;
    EXPECT_EQ(row.literalSuffix != nullptr, quoted) << i;
    if (quoted && row.literalPrefix && row.literalSuffix) {
        EXPECT_EQ(std::u16string(row.literalPrefix), u"'") << i;
        EXPECT_EQ(std::u16string(row.literalSuffix), u"'") << i;
    }
    const bool longType = t == SQL_LONGVARCHAR || t == SQL_WLONGVARCHAR || t == SQL_LONGVARBINARY;
    EXPECT_EQ(row.searchable, longType ? SQL_PRED_NONE : SQL_SEARCHABLE) << i;
    EXPECT_EQ(row.minimumScale, 0) << i;
    EXPECT_GE(row.maximumScale, row.minimumScale) << i;
    EXPECT_EQ(row.maximumScale > 0, row.createParams == SforceMessage::CreateParamsPrecisionScale) << i;
    EXPECT_EQ(row.intervalPrecision, 0) << i;
    EXPECT_TRUE(row.nullable == SQL_NO_NULLS || row.nullable == SQL_NULLABLE) << i;
    EXPECT_GT(row.columnSize, 0u) << i;
    const int sizes[][2] = {{SQL_TYPE_DATE, 10}, {SQL_TYPE_TIME, 8}, {SQL_TYPE_TIMESTAMP, 19}, {SQL_BIT, 1}};
    for (const auto& [type, size] : sizes) {
        if (t == type && row.maximumScale == 0) {
            EXPECT_EQ(row.columnSize, std::uint32_t(size)) << i;
        }
    }
}

// A Unicode application finds every type an ANSI one finds, with its wide character type,
// then an 8-bit twin of each row of a wide character type, in the same order: the first
// rows, then the twins, and nothing else.
TEST(SforceTypes, TheWideTableHasItsRowsInOrder) {
    std::uint16_t count = 0, narrowCount = 0;
    const DriverTypeRow* t = sforceTypeTable(true, &count);
    const DriverTypeRow* narrow = sforceTypeTable(false, &narrowCount);
    ASSERT_LT(narrowCount, count);
    int twin = narrowCount;
    for (int i = 0; i < narrowCount; ++i) {
        EXPECT_EQ(name(&t[i]), name(&narrow[i])) << i;
        if (!wideCharacterType(t[i].sqlType)) {
            continue;
        }
        ASSERT_LT(twin, int(count)) << "no twin for row " << i;
        const DriverTypeRow& other = t[twin++];
        EXPECT_EQ(name(&other), name(&t[i])) << i;
        EXPECT_EQ(other.sqlType, eightBitTwinOf(t[i].sqlType)) << i;
        EXPECT_EQ(other.localTypeName, t[i].localTypeName) << i;
        EXPECT_EQ(other.columnSize, t[i].columnSize) << i;
        EXPECT_EQ(other.createParams, t[i].createParams) << i;
        EXPECT_EQ(other.nullable, t[i].nullable) << i;
        EXPECT_EQ(other.flags, t[i].flags) << i;
    }
    EXPECT_EQ(twin, int(count)) << "rows past the twins";
    for (int i = -2; i < count; ++i) {
        expectDescribedAsOdbcDoes(t[i], i);
    }
    for (int i = -2; i < narrowCount; ++i) {
        expectDescribedAsOdbcDoes(narrow[i], i);
    }
}

TEST(SforceTypes, TheNarrowTableIsTheFirstRowsWithEightBitCharacterTypes) {
    std::uint16_t wideCount = 0, narrowCount = 0;
    const DriverTypeRow* wide = sforceTypeTable(true, &wideCount);
    const DriverTypeRow* narrow = sforceTypeTable(false, &narrowCount);
    // Every row a column can be given is among them, and no wide character type.
    ASSERT_GT(narrowCount, static_cast<int>(SforceTypeRow::DataCategoryGroupReference));
    ASSERT_LE(narrowCount, wideCount);
    for (int i = -2; i < narrowCount; ++i) {
        EXPECT_FALSE(wideCharacterType(narrow[i].sqlType)) << i;
        EXPECT_EQ(name(&narrow[i]), name(&wide[i])) << i;
        int expected = wide[i].sqlType == -10 ? -1 : wide[i].sqlType == -9 ? 12 : wide[i].sqlType;
        EXPECT_EQ(narrow[i].sqlType, expected) << i;
        EXPECT_EQ(narrow[i].columnSize, wide[i].columnSize) << i;
        EXPECT_EQ(narrow[i].flags, wide[i].flags) << i;
        EXPECT_EQ(narrow[i].localTypeName, wide[i].localTypeName) << i;
    }
}

TEST_F(ListTest, EveryRowNamesMessagesTheResourceLibraryHolds) {
    std::uint16_t count = 0;
    const DriverTypeRow* t = sforceTypeTable(true, &count);
    for (int i = -2; i < count; ++i) {
        char16_t text[ZuMessageBufferUnits];
        loadMessageText(text, t[i].localTypeName);
        EXPECT_NE(text[0], 0) << "local name of row " << i;
        if (t[i].createParams) {
            loadMessageText(text, t[i].createParams);
            EXPECT_NE(text[0], 0) << "create parameters of row " << i;
        }
    }
    char16_t text[ZuMessageBufferUnits];
    loadMessageText(text, SforceMessage::CreateParamsPrecisionScale);
    EXPECT_EQ(std::u16string(text), u"precision,scale");
    // Local names are numbered in the order of the type names.
    EXPECT_EQ(t[static_cast<int>(SforceTypeRow::AnyType)].localTypeName, 20115);
    EXPECT_EQ(t[static_cast<int>(SforceTypeRow::Int)].localTypeName, 20138);
    EXPECT_EQ(t[static_cast<int>(SforceTypeRow::DataCategoryGroupReference)].localTypeName, 20139);
}

TEST(SforceTypes, AColumnsRowComesFromItsFieldTypeElseItsRawType) {
    const DriverTypeRow* t = sforceTypeTable(true, nullptr);
    struct Case {
        std::uint32_t fieldType;
        int rawType;
        const char16_t* name;
        int sqlType;
    } cases[] = {
        {0, -1, u"LONGTEXTAREA", -10},
        {0, 1, u"TEXT", -9},
        {0, 12, u"TEXT", -9},
        {0, 16, u"CHECKBOX", -7},
        {0, -3, u"BINARY", -4},
        {0, 8, u"INT", 4},
        {0, -6, u"INT", 4},
        {0, 3, u"NUMBER", 8},
        {0, 91, u"DATE", 91},
        {0, 93, u"DATETIME", 93},
        {0, -7, u"TEXT", -9},
        {0, 100, u"TEXT", -9},
        {16, 8, u"NUMBER", 8},
        {2, 12, u"AUTONUMBER", -9},
        {25, 12, u"DATACATEGORYGROUPREFERENCE", -9},
        {1, 4, u"ANYTYPE", -9},
        {99, 4, u"ANYTYPE", -9},
        {14, -1, u"LONGTEXTAREA", -10},
    };
    for (const Case& c : cases) {
        const DriverTypeRow* row = sforceTypeRow(t, sforceRowOfColumn(c.fieldType, c.rawType));
        EXPECT_EQ(name(row), c.name) << c.fieldType << "/" << c.rawType;
        EXPECT_EQ(row->sqlType, c.sqlType) << c.fieldType << "/" << c.rawType;
    }
    // Only the two leading rows are case sensitive.
    EXPECT_EQ(sforceTypeRow(t, SforceTypeRow::LeadingText)->flags, DriverTypeFlag::CaseSensitive);
    EXPECT_EQ(sforceTypeRow(t, SforceTypeRow::Text)->flags, 0);
}

} // namespace
