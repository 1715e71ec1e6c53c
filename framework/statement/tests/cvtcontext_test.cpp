// What a statement's conversions read of its connection: the context of parameter values and
// the one of column values take the same settings, and the column side the workaround that
// trims the zeros of a fraction.
#include "baseconn.h"
#include "basedsc.h"
#include "baseenv.h"
#include "basestmt.h"
#include "basetoc.h"

#include "zutesthelp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class ContextEnv : public BaseEnv {
public:
    ContextEnv() : BaseEnv(5) {}
    int createConnection(BaseConnection** out, int) override {
        *out = nullptr;
        return -1;
    }
};

class ContextConnection : public BaseConnection {
public:
    explicit ContextConnection(BaseEnv* env) : BaseConnection(env) {}
    void getDriverResourceStrW(std::uint16_t, char16_t* buffer) override { buffer[0] = 0; }
    int createStatement(BaseStatement** out) override {
        *out = nullptr;
        return 1;
    }
    int getDriverModuleName(const char** name) override {
        *name = "libcontext.so";
        return 0;
    }
    int openDriverConnection() override { return 0; }
    int closeDriverConnection() override { return 0; }
};

class Contexts : public CurrentListTest {
protected:
    void SetUp() override {
        CurrentListTest::SetUp();
        statement = new BaseStatement(&connection);
        ASSERT_EQ(statement->initialize(), 0);
    }
    void TearDown() override {
        delete statement;
        CurrentListTest::TearDown();
    }
    ContextEnv env;
    ContextConnection connection{&env};
    BaseStatement* statement = nullptr;
};

TEST_F(Contexts, ParametersTakeTheConnectionsSettingsAsColumnsDo) {
    connection.roundingMode = 1;
    connection.allowHH24 = 1;
    connection.doubleToStringPrecision = 5;
    connection.timestampTruncation = 1;
    connection.columnSizeAsCharacter[0] = connection.columnSizeAsCharacter[1] = 1;
    connection.utf16CodePage = BaseEncodingUtf8;
    BaseCvtContext parameters;
    statement->conversionContext(parameters);
    EXPECT_EQ(parameters.settings.roundingMode, 1);
    EXPECT_TRUE(parameters.settings.allowHH24);
    EXPECT_EQ(parameters.settings.doubleToStringPrecision, 5);
    EXPECT_EQ(parameters.settings.timestampTruncationBehavior, 1);
    EXPECT_TRUE(parameters.settings.columnSizeAsCharacter);
    EXPECT_EQ(parameters.wideCodePage, BaseEncodingUtf8);
    const BaseCvtContext& columns = statement->conversionContext();
    EXPECT_EQ(parameters.settings.roundingMode, columns.settings.roundingMode);
    EXPECT_EQ(parameters.settings.allowHH24, columns.settings.allowHH24);
    EXPECT_EQ(parameters.settings.doubleToStringPrecision, columns.settings.doubleToStringPrecision);
    EXPECT_EQ(parameters.settings.timestampTruncationBehavior, columns.settings.timestampTruncationBehavior);
    EXPECT_EQ(parameters.wideCodePage, columns.wideCodePage);
}

// A DECIMAL(6,3) column's 12.5 delivered by the driver and read as text, with and without
// WORKAROUNDS 0x10000.
struct TrimCase {
    const char* name;
    std::uint32_t workarounds;
    const char* text;
};

const TrimCase trimCases[] = {
    {"PaddedToTheScale", 0, "12.500"},
    {"TrimmedUnderTheWorkaround", 0x10000, "12.5"},
    {"OtherBitsLeaveItPadded", 0xFFFEFFFF, "12.500"},
};

class TrimmedColumns : public Contexts, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(TrimmedColumns, DecimalsReadAsTextFollowTheWorkaround) {
    const TrimCase& c = GetParam();
    connection.workarounds = c.workarounds;
    ASSERT_EQ(statement->ird->setRecordCount(1), 0);
    BaseRecord* record = statement->ird->record(1);
    record->conciseType = SQL_DECIMAL;
    record->precision = 6;
    record->scale = 3;
    DecimalDigitsScratch scratch;
    DecimalDigitsValue& v = scratch.value();
    v.setZero();
    v.integerDigits = 2;
    v.digitCount = 3;
    std::memcpy(v.digits(), "125", 3);
    char text[16];
    std::memset(text, 0x7E, sizeof text);
    SQLLEN length = 0;
    BaseCOutput out{SQL_C_CHAR, text, sizeof text, &length};
    ASSERT_EQ(statement->deliverColumnValue(1, {ValueClass::DecimalDigits, &v, v.byteLength()}, out, nullptr), 0);
    EXPECT_EQ(std::string(text), c.text);
    EXPECT_EQ(length, SQLLEN(std::strlen(c.text)));
}

INSTANTIATE_TEST_SUITE_P(Cases, TrimmedColumns, ::testing::ValuesIn(trimCases),
                         [](const ::testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

} // namespace
