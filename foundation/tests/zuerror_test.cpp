/*
 * Checks how error records are posted, ordered, copied and demoted in the list that is current for
 * the calling thread. Posting calls find that list by themselves, so one must be made current with
 * pushCurrent and taken off again with popCurrent. Running out of memory is kept as a pending flag
 * instead of a stored record: it adds to errorCount but not to count, and the list still hands it
 * out as a record. When no record can be made, posting returns a static one that ignores changes,
 * so chained calls keep working.
 */
#include "zustate.h"
#include "zutesthelp.h"

#include <string>
#include <thread>
#include <vector>

namespace {

// A null pointer gives an empty string. Each unit is cut to one byte, which is enough for the
// ASCII SQLSTATE texts used here.
std::string narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) {
        out.push_back(static_cast<char>(*text));
    }
    return out;
}

std::string stateOf(const ZuError* record) {
    // Five characters and the terminating zero.
    char16_t state[6];
    record->effectiveSqlState(state);
    return narrow(state);
}

// The fields select how the state is set. Text with an index uses the index and checks that it
// yields that text, text with index 0 sets the text itself, and null text stores the bare index,
// where 27 reads back as 08S01 and 0 as HY000.
struct Posting {
    const char* state; // null: no SQLSTATE text
    std::uint16_t index;
    std::int32_t row;
};

struct OrderCase {
    const char* name;
    std::vector<Posting> posted;
    // Each entry is the effective state, an @ and the row, in the order wanted after sorting.
    std::vector<std::string> expected;
};

class ErrorOrder : public CurrentListTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(ErrorOrder, RecordsAreReportedInDiagnosticOrder) {
    for (const auto& p : GetParam().posted) {
        ZuError* record = postMessageError(100);
        if (p.state) {
            if (p.index) {
                record->setSqlState(static_cast<ZuSqlStateIndex>(p.index));
                EXPECT_EQ(stateOf(record), p.state);
            } else {
                record->setSqlStateText(p.state);
            }
        } else {
            record->sqlStateIndex = p.index;
        }
        record->rowNumber = p.row;
    }
    ASSERT_EQ(list.sortRecords(), 0);
    std::vector<std::string> got;
    for (ZuError* r = list.first(); r; r = list.next()) {
        got.push_back(stateOf(r) + "@" + std::to_string(r->rowNumber));
    }
    EXPECT_EQ(got, GetParam().expected);
}

// The state's group decides first and the row only within a group: 08S01 leads even from row 9,
// and 01S02 comes last even from row 1. 01S01 sorts with the errors despite its 01 prefix, and
// IM001 follows HZ010 although its row is -1. All records are posted as errors, so it is the state
// that places the warnings at the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorOrder,
    ::testing::Values(
        OrderCase{"LinkFailureFirstThenClassesThenWarnings",
                  {{"01004", 4, 2}, {"07009", 0, -1}, {"08S01", 27, -1}, {"HY000", 60, 1}},
                  {"08S01@-1", "07009@-1", "HY000@1", "01004@2"}},
        OrderCase{
            "HzClassCountsAsAnErrorClass",
            {{"IM001", 0, -1}, {"HZ010", 0, 5}, {"01S01", 0, 3}, {"01000", 2, -1}, {"42S02", 0, 2}, {"42000", 0, 1}},
            {"01S01@3", "42000@1", "42S02@2", "HZ010@5", "IM001@-1", "01000@-1"}},
        OrderCase{"IndexOnlyAndBareRecords",
                  {{nullptr, 0, 4}, {nullptr, 27, 9}, {"01S02", 0, 1}, {"22003", 0, 3}},
                  {"08S01@9", "22003@3", "HY000@4", "01S02@1"}},
        OrderCase{"RowsBreakTiesWithinAGroup",
                  {{"23000", 0, 7}, {"22001", 0, -1}, {"24000", 0, 2}},
                  {"22001@-1", "24000@2", "23000@7"}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

class ErrorList : public CurrentListTest {};

TEST_F(ErrorList, PostingCountsAndCarriesParameters) {
    // Each add call returns the record, which allows the chain. 4294967295 is the largest 32-bit
    // unsigned value and would print as -1 if it were treated as signed.
    postMessageError(2701)->addParam(u"first")->addNumberParam(4294967295u)->addSignedParam(-5);
    postMessageWarning(2735)->addParamA("caf\xC3\xA9");
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.errorCount, 1u);
    EXPECT_EQ(list.warningCount, 1u);
    // 1 is reported with an error and a warning present; a list holding only warnings reports 3.
    EXPECT_EQ(list.contentKind(), 1);
    ZuError* e = list.at(0);
    EXPECT_EQ(e->messageNumber, 2701);
    EXPECT_EQ(e->owner, &list);
    ASSERT_EQ(e->paramCount(), 3u);
    EXPECT_EQ(std::u16string(e->param(0)), u"first");
    EXPECT_EQ(std::u16string(e->param(1)), u"4294967295");
    EXPECT_EQ(std::u16string(e->param(2)), u"-5");
    EXPECT_EQ(std::u16string(list.at(1)->param(0)), u"caf\u00E9");
    EXPECT_EQ(stateOf(e), "HY000");
    EXPECT_EQ(currentError(), list.at(1));
    EXPECT_EQ(currentErrorNumber(), 2735);
}

TEST_F(ErrorList, InvalidUtf8ParameterIsReadInTheAnsiCodePage) {
    // The byte E9 followed by z is not valid UTF-8, so it is read as a single code page character;
    // the sequence C3 A9 in the previous test is valid and decodes to the same letter.
    postMessageError(1)->addParamA("a\xE9z");
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(std::u16string(list.at(0)->param(0)), u"a\u00E9z");
    postMessageError(1)->addParamA(nullptr);
    EXPECT_EQ(std::u16string(list.at(1)->param(0)), u"<unknown>");
}

TEST_F(ErrorList, ManyAllocationFailuresGiveOneOutOfMemoryRecord) {
    postMessageWarning(2);
    zutest::zuFailAllocationAfter(0, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(zuMalloc(16), nullptr);
    }
    // A flag, not a counter: five failures leave it at 1 and add a single error.
    EXPECT_EQ(list.oomPending, 1);
    EXPECT_EQ(list.errorCount, 1u);
    ZuError* oom = list.last();
    ASSERT_NE(oom, nullptr);
    EXPECT_EQ(std::u16string(oom->getText()), u"Out Of Memory");
    EXPECT_EQ(stateOf(oom), "HY001");
    EXPECT_EQ(oom->messageNumber, 30190);
}

TEST_F(ErrorList, PostingUnderMemoryFailureYieldsTheNullRecord) {
    zutest::zuFailAllocationAfter(0, 100);
    // Callers never get a null pointer, so they can chain without a check even when the record
    // could not be allocated.
    ZuError* record = postMessageError(2701);
    EXPECT_EQ(record, list.nullError());
    record->addParam(u"ignored");
    EXPECT_EQ(record->paramCount(), 0u);
    zutest::zuStopFailingAllocations();
    expectSingleOutOfMemory();
}

TEST_F(ErrorList, RemoveFirstHandsOutThePendingOutOfMemoryFirst) {
    postMessageError(10);
    postMessageError(11);
    recordOutOfMemory();
    // Two stored records plus the pending out-of-memory.
    EXPECT_EQ(list.errorCount, 3u);
    ZuError* first = list.removeFirst();
    EXPECT_TRUE(first->flags & ZuError::OutOfMemory);
    ZuError* second = list.removeFirst();
    ZuError* third = list.removeFirst();
    EXPECT_EQ(second->messageNumber, 10);
    EXPECT_EQ(third->messageNumber, 11);
    EXPECT_EQ(second->owner, nullptr);
    EXPECT_EQ(list.removeFirst(), nullptr);
    EXPECT_EQ(list.errorCount, 0u);
    // A removed record has no owner and belongs to the caller. The first one is not deleted,
    // because the out-of-memory record is static.
    delete second;
    delete third;
}

TEST_F(ErrorList, StaticRecordsCannotBeChangedByCallers) {
    recordOutOfMemory();
    ZuError* oom = list.last();
    // The setters return the record but leave it as it is, so one caller cannot alter the text
    // that another will read from the shared record.
    oom->addParam(u"x")->setSqlStateText("42000")->appendText(u"more");
    oom->rowNumber = -1;
    EXPECT_EQ(oom->paramCount(), 0u);
    EXPECT_EQ(stateOf(oom), "HY001");
    EXPECT_EQ(std::u16string(oom->getText()), u"Out Of Memory");
    appendTextToCurrentError(u"tail");
    EXPECT_EQ(std::u16string(list.last()->getText()), u"Out Of Memory");

    ZuError* null = list.nullError();
    null->addParam(u"x")->setSqlStateText("42000");
    EXPECT_EQ(null->paramCount(), 0u);
    EXPECT_EQ(null->sqlState[0], 0);
}

TEST(ErrorListKeepAll, AListThatKeepsOneErrorRefusesLaterPostings) {
    // The false selects a list that holds on to its first error. Later postings get the null
    // record, flagged so that their parameters are dropped too.
    ZuErrorList list(nullptr, false);
    list.pushCurrent();
    ZuError* held = postMessageError(100);
    ASSERT_NE(held, list.nullError());
    ZuError* refused = postMessageError(101);
    EXPECT_EQ(refused, list.nullError());
    EXPECT_TRUE(refused->flags & ZuError::ParamsIgnored);
    refused->addParam(u"dropped");
    EXPECT_EQ(list.count, 1u);
    EXPECT_EQ(list.errorCount, 1u);
    // An out-of-memory takes the held error's place.
    recordOutOfMemory();
    // The held record has left the list, so the held pointer must not be used from here on;
    // errorCount is still 1 because the pending failure is counted.
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.errorCount, 1u);
    EXPECT_EQ(list.oomPending, 1);
    list.popCurrent();
}

TEST_F(ErrorList, DemoteAllToWarningsMaterialisesThePendingOutOfMemory) {
    recordOutOfMemory();
    // A pending flag cannot be marked as a warning, so a real record has to be allocated for it.
    // That moves it from errorCount to warningCount and raises count to 1.
    list.demoteAllToWarnings();
    EXPECT_EQ(list.oomPending, 0);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.errorCount, 0u);
    EXPECT_EQ(list.warningCount, 1u);
    EXPECT_EQ(list.contentKind(), 3);
    // The real record carries message number 2, whereas the static one reports 30190; code that
    // looks for this condition by number has to know both.
    EXPECT_EQ(list.at(0)->messageNumber, 2);
    EXPECT_EQ(std::u16string(list.at(0)->getText()), u"Out Of Memory");
    char16_t state[6] = {};
    list.at(0)->effectiveSqlState(state);
    EXPECT_EQ(std::u16string(state), u"HY001");
    EXPECT_TRUE(list.hasOnlyWarnings());
}

// Out of memory for the warning too: the flagged error stays.
TEST_F(ErrorList, DemoteAllToWarningsKeepsTheOutOfMemoryItCannotMaterialise) {
    recordOutOfMemory();
    // About a million failures outlast whatever demotion tries to allocate. The condition must
    // then stay pending as an error instead of vanishing.
    zutest::zuFailAllocationAfter(0, 1L << 20);
    list.demoteAllToWarnings();
    zutest::zuStopFailingAllocations();
    EXPECT_EQ(list.oomPending, 1);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.errorCount, 1u);
}

TEST_F(ErrorList, DemoteFromAndMoveLastTo) {
    for (std::uint16_t n = 1; n <= 4; ++n) {
        postMessageError(n);
    }
    // Index 1 itself remains an error; only the records behind it, here 2 and 3, become warnings.
    list.demoteFrom(1);
    EXPECT_FALSE(list.at(0)->isWarning());
    EXPECT_FALSE(list.at(1)->isWarning());
    EXPECT_TRUE(list.at(2)->isWarning());
    EXPECT_TRUE(list.at(3)->isWarning());
    EXPECT_EQ(list.errorCount, 2u);
    EXPECT_EQ(list.warningCount, 2u);
    // Demotion leaves the cursor at the end of the list, so a walk has to restart with first().
    EXPECT_EQ(list.cursor, 4u);
    // Turns the message numbers 1, 2, 3, 4 into 4, 1, 2, 3; the others keep their order.
    list.moveLastTo(0);
    EXPECT_EQ(list.at(0)->messageNumber, 4);
    EXPECT_EQ(list.at(1)->messageNumber, 1);
    list.moveLastTo(9); // past the end: nothing
    EXPECT_EQ(list.at(3)->messageNumber, 3);
}

TEST_F(ErrorList, AppendCopiesOfDropsRowsAndCarriesTheOutOfMemory) {
    ZuErrorList source;
    ZuError* a = source.newError(7, u"text", false, 0, 42);
    a->setSqlStateText("42S02");
    a->rowNumber = 3;
    a->columnNumber = 2;
    a->addParam(u"T1");
    source.add(a);
    source.add(source.newError(8, nullptr, true, 4, 0));
    source.oomPending = 1;
    // Setting the pending flag by hand requires this increment, because the pending failure is
    // part of errorCount.
    source.errorCount += 1;

    list.appendCopiesOf(source);
    ASSERT_EQ(list.count, 2u);
    EXPECT_EQ(list.oomPending, 1);
    // One copied error plus the pending failure.
    EXPECT_EQ(list.errorCount, 2u);
    EXPECT_EQ(list.warningCount, 1u);
    ZuError* copy = list.at(0);
    EXPECT_NE(copy, a);
    EXPECT_EQ(stateOf(copy), "42S02");
    EXPECT_EQ(copy->nativeError, 42);
    // Row and column are not carried over and go back to -1, while state, text and native error
    // are.
    EXPECT_EQ(copy->rowNumber, -1);
    EXPECT_EQ(copy->columnNumber, -1);
    EXPECT_EQ(std::u16string(copy->getText()), u"text");
    EXPECT_EQ(stateOf(list.at(1)), "01004");
}

TEST_F(ErrorList, NestedListsStackAndRestore) {
    // Lists stack: pushCurrent remembers the list it covers, and popCurrent brings it back.
    // Postings in between reach only the inner list.
    ZuErrorList inner;
    inner.pushCurrent();
    EXPECT_EQ(currentErrorList(), &inner);
    EXPECT_EQ(inner.previousList, &list);
    postMessageError(5);
    inner.popCurrent();
    EXPECT_EQ(currentErrorList(), &list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(inner.count, 1u);
}

TEST(ErrorThreads, EachThreadPostsIntoItsOwnList) {
    const int threads = 8, postings = 200;
    // Sized before the threads start, so each thread appends only to its own element and no lock
    // is needed.
    std::vector<std::vector<std::u16string>> seen(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while threads are already running.
        pool.emplace_back([t, &seen] {
            ZuErrorList mine;
            mine.pushCurrent();
            // Thread 0 uses the tag "tA" and thread 7 "tH", so a record that landed in the wrong
            // list is recognisable.
            std::u16string tag = u"t" + std::u16string(1, char16_t(u'A' + t));
            for (int i = 0; i < postings; ++i) {
                postMessageError(std::uint16_t(t))->addParam(tag.c_str());
                // Yielding after each posting encourages the threads to interleave.
                std::this_thread::yield();
            }
            for (ZuError* r = mine.first(); r; r = mine.next()) {
                seen[t].push_back(r->param(0));
            }
            // Must come before the list is destroyed at the end of the lambda, or the thread's
            // current pointer would dangle.
            mine.popCurrent();
            EXPECT_EQ(currentErrorList(), nullptr);
        });
    }
    for (auto& th : pool) {
        th.join();
    }
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), std::size_t(postings));
        for (const auto& tag : seen[t]) {
            ASSERT_EQ(tag, u"t" + std::u16string(1, char16_t(u'A' + t)));
        }
    }
}

TEST(ErrorThreads, AThreadWithoutAListPostsNowhere) {
    // A new thread starts without a current list. Posting must still return a usable static
    // record, and reporting an out-of-memory must cope with having nowhere to store it.
    std::thread([] {
        EXPECT_EQ(currentErrorList(), nullptr);
        ZuError* record = postMessageError(1);
        EXPECT_TRUE(record->isStatic());
        recordOutOfMemory();
    }).join();
}

} // namespace
