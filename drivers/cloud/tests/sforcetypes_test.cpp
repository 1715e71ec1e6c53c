// The built-in type table: both variants, the leading rows, the row a column is given, and
// the message texts the rows name.
#include "fixture.h"
#include "sforcetypes.h"

#include <string>

namespace {

std::u16string name(const DriverTypeRow* row) { return row->typeName; }

TEST(SforceTypes, TheWideTableHasItsRowsInOrder) {
    std::uint16_t count = 0;
    const DriverTypeRow* t = sforceTypeTable(true, &count);
    ASSERT_EQ(count, 41);
    struct Row {
        int index;
        const char16_t* name;
        int type;
        std::uint32_t size;
        bool quoted;
        int createParams;
        int nullable;
        int searchable;
        int flags;
        int maxScale;
    } rows[] = {
        {-2, u"LONGTEXTAREA", -10, 32768, true, 20109, 1, 0, 4, 0},
        {-1, u"TEXT", -9, 255, true, 20109, 1, 3, 4, 0},
        {0, u"CHECKBOX", -7, 1, false, 0, 0, 3, 0, 0},
        {1, u"BINARY", -4, 5242880, true, 0, 1, 0, 0, 0},
        {4, u"INT", 4, 9, false, 0, 1, 3, 0, 0},
        {5, u"NUMBER", 8, 18, false, 20111, 1, 3, 0, 18},
        {10, u"ID", -9, 18, true, 0, 0, 3, 0, 0},
        {12, u"AUTONUMBER", -9, 30, true, 0, 0, 3, 0, 0},
        {18, u"MULTISELECTPICKLIST", -9, 4000, true, 0, 1, 3, 0, 0},
        {23, u"DATETIME", 93, 19, true, 0, 1, 3, 0, 0},
        {24, u"DATACATEGORYGROUPREFERENCE", -9, 255, true, 0, 1, 3, 0, 0},
        {25, u"LONGTEXTAREA", -1, 32768, true, 20109, 1, 0, 0, 0},
        {27, u"TEXT", 12, 255, true, 20109, 1, 3, 0, 0},
        {35, u"ENCRYPTEDTEXT", 12, 175, true, 20109, 1, 3, 0, 0},
        {40, u"DATACATEGORYGROUPREFERENCE", 12, 255, true, 0, 1, 3, 0, 0},
    };
    for (const Row& r : rows) {
        const DriverTypeRow& row = t[r.index];
        EXPECT_EQ(name(&row), r.name) << r.index;
        EXPECT_EQ(row.sqlType, r.type) << r.index;
        EXPECT_EQ(row.columnSize, r.size) << r.index;
        EXPECT_EQ(row.literalPrefix != nullptr, r.quoted) << r.index;
        if (r.quoted) {
            EXPECT_EQ(std::u16string(row.literalPrefix), u"'");
            EXPECT_EQ(std::u16string(row.literalSuffix), u"'");
        }
        EXPECT_EQ(row.createParams, r.createParams) << r.index;
        EXPECT_EQ(row.nullable, r.nullable) << r.index;
        EXPECT_EQ(row.searchable, r.searchable) << r.index;
        EXPECT_EQ(row.flags, r.flags) << r.index;
        EXPECT_EQ(row.maximumScale, r.maxScale) << r.index;
        EXPECT_EQ(row.minimumScale, 0);
        EXPECT_EQ(row.intervalPrecision, 0);
    }
}

TEST(SforceTypes, TheNarrowTableIsTheFirstRowsWithEightBitCharacterTypes) {
    std::uint16_t wideCount = 0, narrowCount = 0;
    const DriverTypeRow* wide = sforceTypeTable(true, &wideCount);
    const DriverTypeRow* narrow = sforceTypeTable(false, &narrowCount);
    ASSERT_EQ(narrowCount, 25);
    for (int i = -2; i < narrowCount; ++i) {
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
