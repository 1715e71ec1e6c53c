#include "unithelp.h"

#include "basedispatch.h"

#include <new>
#include <stdexcept>
#include <vector>

namespace {

BaseEnv* noEnvironment() { return nullptr; }

struct RepeatCase {
    const char* name;
    bool ruleR;
    bool driverRepeats;
    std::vector<SQLRETURN> answers;
    SQLRETURN rc;
    std::size_t calls;
};

class Repeat : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(Repeat, MinusFiveIsCalledAgainOnceAndNeverReturned) {
    const RepeatCase& c = GetParam();
    const BaseDriverDescriptor driver{&noEnvironment, c.driverRepeats};
    std::size_t calls = 0;
    auto operation = [&] { return c.answers[calls++]; };
    SQLRETURN rc = c.ruleR ? baseDispatch<BaseRepeat::R>(driver, nullptr, operation)
                           : baseDispatch<BaseRepeat::None>(driver, nullptr, operation);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(calls, c.calls);
}

const RepeatCase repeatCases[] = {
    {"OnceIsEnough", true, true, {SQL_SUCCESS}, SQL_SUCCESS, 1},
    {"RepeatedOnce", true, true, {-5, SQL_SUCCESS_WITH_INFO}, SQL_SUCCESS_WITH_INFO, 2},
    {"RepeatedFailure", true, true, {-5, SQL_NO_DATA}, SQL_NO_DATA, 2},
    {"SecondMinusFiveIsAnError", true, true, {-5, -5, SQL_SUCCESS}, SQL_ERROR, 2},
    {"DriverWithoutRepetition", true, false, {-5, SQL_SUCCESS}, SQL_ERROR, 1},
    {"ExportWithoutRepetition", false, true, {-5, SQL_SUCCESS}, SQL_ERROR, 1},
    {"ErrorIsNotRepeated", true, true, {SQL_ERROR, SQL_SUCCESS}, SQL_ERROR, 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, Repeat, ::testing::ValuesIn(repeatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dispatch, EscapedExceptionsBecomeRecords) {
    const BaseDriverDescriptor driver{&noEnvironment, true};
    BaseErrorList list;
    EXPECT_EQ(baseDispatch<BaseRepeat::R>(driver, &list, []() -> SQLRETURN { throw std::bad_alloc(); }), SQL_ERROR);
    EXPECT_EQ(baseDispatch<BaseRepeat::R>(driver, &list, []() -> SQLRETURN { throw std::runtime_error("x"); }),
              SQL_ERROR);
    char16_t state[6];
    ASSERT_EQ(list.recordCount(), 2u);
    list.getDiagRec(1, state, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(u16(state), u"HY001");
    list.getDiagRec(2, state, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(u16(state), u"HY000");
    EXPECT_EQ(currentErrorList(), nullptr);
}

// An exception out of an entered call must not leave the handle's list current.
TEST(Dispatch, EscapedExceptionLeavesNoListCurrent) {
    const BaseDriverDescriptor driver{&noEnvironment, true};
    UnitEnv env;
    EXPECT_EQ(baseDispatch<BaseRepeat::R>(driver, &env.errorList,
                                          [&]() -> SQLRETURN {
                                              env.enterFunction(BaseApi::SetEnvAttr);
                                              throw std::runtime_error("x");
                                          }),
              SQL_ERROR);
    EXPECT_EQ(currentErrorList(), nullptr);
    EXPECT_EQ(env.errorList.recordCount(), 1u);
}

TEST(Dispatch, TableRulesReachTheExports) {
    EXPECT_EQ(baseRepeatRuleOf(BaseExport::SQLAllocHandle), BaseRepeat::None);
    EXPECT_EQ(baseRepeatRuleOf(BaseExport::SQLConnectW), BaseRepeat::None);
    EXPECT_EQ(baseRepeatRuleOf(BaseExport::SQLGetEnvAttr), BaseRepeat::R);
    EXPECT_EQ(baseRepeatRuleOf(BaseExport::SQLGetDiagRecW), BaseRepeat::R);
}

} // namespace
