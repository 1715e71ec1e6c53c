#include "basedsc.h"

#include <gtest/gtest.h>

namespace {

// The row walk of a bound application record over arrays of rows.
class BoundBuffer : public ::testing::Test {
protected:
    BaseAXDWR descriptor{nullptr, true};
    BaseAXDRecord& record = descriptor.record0;
    char data[64] = {};
    SQLLEN lengths[4] = {};
    SQLLEN indicators[4] = {};
    void SetUp() override {
        record.dataPtr = data;
        record.octetLengthPtr = lengths;
        record.indicatorPtr = indicators;
        record.octetLength = 8;
    }
};

// Column-wise arrays of lengths and indicators are SQLLEN arrays: row n is element n.
TEST_F(BoundBuffer, ColumnWiseRowsStepByTheElementAndBySqlLen) {
    BaseBoundBuffer view(record);
    view.seekRow(0, 2);
    EXPECT_EQ(record.dataPtr, data + 16);
    EXPECT_EQ(record.octetLengthPtr, &lengths[2]);
    EXPECT_EQ(record.indicatorPtr, &indicators[2]);
    view.unseekRow(0, 2);
    EXPECT_EQ(record.dataPtr, data);
    EXPECT_EQ(record.indicatorPtr, indicators);
    view.stepRowSaved(0);
    EXPECT_EQ(record.indicatorPtr, &indicators[1]);
    EXPECT_EQ(record.octetLengthPtr, &lengths[1]);
    view.restorePointers();
    EXPECT_EQ(record.indicatorPtr, indicators);
}

TEST_F(BoundBuffer, RowWiseRowsStepByTheRowSizePlusTheBindOffset) {
    SQLLEN offset = 4;
    descriptor.bindOffsetPtr = &offset;
    BaseBoundBuffer view(record);
    view.seekRow(16, 1);
    EXPECT_EQ(record.dataPtr, data + 20);
    EXPECT_EQ(reinterpret_cast<char*>(record.indicatorPtr), reinterpret_cast<char*>(indicators) + 20);
    view.unseekRow(16, 1);
    EXPECT_EQ(record.dataPtr, data);
    EXPECT_EQ(record.indicatorPtr, indicators);
    // The offset alone moves row 0.
    view.seekRow(16, 0);
    EXPECT_EQ(record.dataPtr, data + 4);
    view.unseekRow(16, 0);
    EXPECT_EQ(record.dataPtr, data);
}

struct DisplayCase {
    const char* name;
    SQLSMALLINT type;
    SQLLEN length;
    SQLSMALLINT precision;
    SQLSMALLINT scale;
    SQLINTEGER intervalPrecision;
    bool isUnsigned;
    SQLLEN display;
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class DisplaySize : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplaySize, ByType) {
    const DisplayCase& c = GetParam();
    BaseAXDWR descriptor(nullptr, true);
    BaseRecord record(&descriptor);
    record.conciseType = c.type;
    record.length = c.length;
    record.precision = c.precision;
    record.scale = c.scale;
    record.intervalPrecision = c.intervalPrecision;
    record.flags = c.isUnsigned ? BaseRecord::Unsigned : 0;
    EXPECT_EQ(record.displaySize(), c.display);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplaySize,
    ::testing::Values(DisplayCase{"SignedInteger", SQL_INTEGER, 0, 0, 0, 0, false, 11},
                      DisplayCase{"UnsignedInteger", SQL_INTEGER, 0, 0, 0, 0, true, 10},
                      DisplayCase{"Decimal", SQL_DECIMAL, 0, 10, 2, 0, false, 12},
                      DisplayCase{"DecimalNegativeScale", SQL_DECIMAL, 0, 10, -2, 0, true, 12},
                      DisplayCase{"Timestamp", SQL_TYPE_TIMESTAMP, 0, 0, 3, 0, false, 23},
                      DisplayCase{"IntervalDayToSecond", SQL_INTERVAL_DAY_TO_SECOND, 0, 0, 0, 2, false, 11},
                      DisplayCase{"IntervalSecond", SQL_INTERVAL_SECOND, 0, 0, 6, 2, false, 9},
                      DisplayCase{"HugeVarbinary", SQL_VARBINARY, 2000000000, 0, 0, 0, false, 2147483647},
                      DisplayCase{"Varbinary", SQL_VARBINARY, 10, 0, 0, 0, false, 20},
                      DisplayCase{"Wvarchar", SQL_WVARCHAR, 30, 0, 0, 0, false, 30},
                      DisplayCase{"UnknownType", 99, 0, 0, 0, 0, false, SQL_NO_TOTAL}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
