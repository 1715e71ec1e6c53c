/*
 * Exercises the date, string, error and file functions of zufile.h, mostly by running tables of
 * inputs and expected results through them. The file tests work on real files in the fixture's
 * temporary directory and judge a call by its return value, 0 for success and 1 for failure, and
 * then by what it posted to the fixture's error list. That list accumulates, so tests that go
 * through several failures clear it before counting again. Some tests also change process-wide
 * state, the PATH and TMPDIR variables or the write hook, and must put it back before later code
 * relies on it.
 */
#include "zufile.h"

#include "zutestdir.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// ---- day numbers

struct DayCase {
    // The year is negative before the era and is never 0; -1 is directly followed by 1.
    int year, month, day;
    // Days counted from -4714-11-24, which is day 0; earlier dates have negative numbers.
    std::int32_t number;
};

// Before year 1 comes -1: -1, -5 and -401 are leap years, -4 and -101 are not.
const DayCase dayCases[] = {
    {1, 1, 1, 1721426},      {2000, 1, 1, 2451545},  {2000, 3, 1, 2451605},   {1900, 3, 1, 2415080},
    {1900, 2, 28, 2415079},  {2000, 2, 29, 2451604}, {1999, 12, 31, 2451544}, {1970, 1, 1, 2440588},
    {1858, 11, 17, 2400001}, {2100, 3, 1, 2488129},  {2100, 2, 28, 2488128},  {2024, 2, 29, 2460370},
    {2024, 3, 1, 2460371},   {1600, 3, 1, 2305508},  {4, 2, 29, 1722580},     {4, 3, 1, 1722581},
    {9999, 12, 31, 5373484}, {-1, 12, 31, 1721425},  {-1, 1, 1, 1721060},     {-1, 2, 29, 1721119},
    {-1, 3, 1, 1721120},     {-4, 2, 28, 1720023},   {-4, 3, 1, 1720024},     {-5, 2, 29, 1719658},
    {-101, 2, 28, 1684594},  {-101, 3, 1, 1684595},  {-401, 2, 29, 1575022},  {-513, 3, 15, 1534130},
    {-2021, 9, 1, 983514},   {-4714, 11, 24, 0},     {-9999, 1, 1, -1930634},
};

// Runs once per row of dayCases, so a wrong date is reported under its own test name.
class DayNumberTest : public ::testing::TestWithParam<DayCase> {};

TEST_P(DayNumberTest, BothDirections) {
    const DayCase& c = GetParam();
    EXPECT_EQ(dateToDayNumber(c.year, c.month, c.day), c.number);
    // No month or day is -1, so a conversion that leaves its outputs unwritten cannot pass.
    std::int32_t y = -1, m = -1, d = -1;
    dayNumberToDate(c.number, &y, &m, &d);
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
}

// Test names may hold only letters, digits and underscores, so the sign is spelled out: {-1, 12,
// 31} becomes minus1_12_31. The names must also be unique, which holds as long as no date appears
// twice in the table.
INSTANTIATE_TEST_SUITE_P(Calendar, DayNumberTest, ::testing::ValuesIn(dayCases), [](const auto& info) {
    const DayCase& c = info.param;
    return (c.year < 0 ? "minus" + std::to_string(-c.year) : std::to_string(c.year)) + "_" + std::to_string(c.month) +
           "_" + std::to_string(c.day);
});

// Expects a month from 1 to 12 and a year in which 0 is an ordinary year. Zero and negative years
// work because the remainder of an exact multiple is 0 whatever the sign: -4 is a leap year, while
// -100 is not, since -100 % 400 is -100.
int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
    return m == 2 && leap ? 29 : days[m - 1];
}

// Every day of the first 2200 years and of the years around 2000 follows its predecessor.
TEST(DayNumber, ConsecutiveDaysAcrossMonthEndsAndLeapYears) {
    // 1721426 is 0001-01-01 and 2400000 is 1858-11-16, one day before a row of dayCases. Each run
    // of 800000 days covers about 2190 years.
    for (std::int32_t start : {1721426, 2400000}) {
        int y = 0, m = 0, d = 0;
        // The starting date comes from the function under test, so this loop proves only that days
        // follow each other; the absolute position is pinned by dayCases.
        dayNumberToDate(start, &y, &m, &d);
        for (std::int32_t n = start; n < start + 800000; ++n) {
            std::int32_t gy, gm, gd;
            dayNumberToDate(n, &gy, &gm, &gd);
            // ASSERT stops at the first wrong day; EXPECT could report hundreds of thousands of
            // failures after a single slip.
            ASSERT_EQ(gy, y) << n;
            ASSERT_EQ(gm, m) << n;
            ASSERT_EQ(gd, d) << n;
            ASSERT_EQ(dateToDayNumber(y, m, d), n);
            // The expected date is advanced by hand, independently of the tested arithmetic. After
            // 2000-02-28 the day becomes 29, which is allowed in a leap year; the next step gives
            // 30, which exceeds 29 and rolls over to March 1.
            if (++d > daysInMonth(y, m)) {
                d = 1;
                if (++m > 12) {
                    m = 1;
                    ++y;
                }
            }
        }
    }
}

// Every day from -9999-01-01 to the end of year 1 follows its predecessor, -1 passing
// straight to 1.
TEST(DayNumber, ConsecutiveDaysBeforeTheEra) {
    // The range runs from day -1930634 to day 1721790, which is 3652425 days: exactly 10000 years
    // of 365.2425 days, the Gregorian average.
    const std::int32_t start = dateToDayNumber(-9999, 1, 1);
    const std::int32_t end = dateToDayNumber(1, 12, 31);
    int y = -9999, m = 1, d = 1;
    for (std::int32_t n = start; n <= end; ++n) {
        std::int32_t gy, gm, gd;
        dayNumberToDate(n, &gy, &gm, &gd);
        ASSERT_EQ(gy, y) << n;
        ASSERT_EQ(gm, m) << n;
        ASSERT_EQ(gd, d) << n;
        ASSERT_EQ(dateToDayNumber(y, m, d), n);
        // Proleptic leap years counted astronomically, where -1 is year 0.
        if (++d > daysInMonth(y < 0 ? y + 1 : y, m)) {
            d = 1;
            if (++m > 12) {
                m = 1;
                // There is no year 0, so the year after -1 is 1.
                y = y == -1 ? 1 : y + 1;
            }
        }
    }
    // The step after 0001-12-31 must land in year 2; any other value means the two ends of the
    // range do not lie a whole number of years apart.
    EXPECT_EQ(y, 2);
}

TEST(DayNumber, TheDayBeforeTheFirstIsTheLastOfMinusOne) {
    // 7 differs from each expected value, so outputs left untouched would fail.
    std::int32_t y = 7, m = 7, d = 7;
    dayNumberToDate(1721425, &y, &m, &d);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(m, 12);
    EXPECT_EQ(d, 31);
}

TEST(LocalDateTime, ValuesInRange) {
    // The order is day, month, year, hour, minute, second, millisecond. The values are unsigned,
    // so the last four need only an upper bound.
    std::uint16_t v[7];
    getLocalDateTime(v);
    EXPECT_GE(v[0], 1);
    EXPECT_LE(v[0], 31);
    EXPECT_GE(v[1], 1);
    EXPECT_LE(v[1], 12);
    EXPECT_GE(v[2], 2020);
    EXPECT_LE(v[3], 23);
    EXPECT_LE(v[4], 59);
    // 60 is allowed for a leap second.
    EXPECT_LE(v[5], 60);
    EXPECT_LE(v[6], 999);
}

TEST(SmallHelpers, CharsAndStrings) {
    // The character is appended in place, so the array needs room for it and for the terminator.
    char16_t text[8] = u"ab";
    appendCharW(text, u'c');
    EXPECT_EQ(std::u16string(text), u"abc");
    EXPECT_EQ(equalStr("abc", "abc"), 1);
    EXPECT_EQ(equalStr("abc", "abC"), 0);
    EXPECT_EQ(toUpperAscii('q'), 'Q');
    EXPECT_EQ(toUpperAscii('Q'), 'Q');
    // A byte above 127 is not ASCII and must come back unchanged, also where char is signed and
    // the value is negative.
    EXPECT_EQ(toUpperAscii('\xe9'), '\xe9');
}

// ---- errors

struct ErrnoCase {
    const char* name; // of the code on Linux
    int code;
    std::uint16_t message;
    // True if the message's first parameter is the path given to the call.
    bool namesFile;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ErrnoCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const ErrnoCase& c, std::ostream* os) { *os << c.name; }

// Codes without a message of their own share 30041, which carries the number as text instead of a
// path: ENOSPC gives "28" and EIO gives "5".
const ErrnoCase errnoCases[] = {
    {"ENOENT", 2, 1509, true},    {"EBADF", 9, 1507, false},    {"ENOMEM", 12, 1503, false},
    {"EACCES", 13, 1508, true},   {"EMFILE", 24, 30045, false}, {"ENAMETOOLONG", 36, 1512, false},
    {"ENOSPC", 28, 30041, false}, {"EIO", 5, 30041, false},
};

// The fixture base already supplies the test class, so only the parameter interface is added;
// TestWithParam would bring in a second testing::Test base.
class PostFileErrorTest : public CurrentListTest, public ::testing::WithParamInterface<ErrnoCase> {};

TEST_P(PostFileErrorTest, MapsCodeToMessage) {
    const ErrnoCase& c = GetParam();
    postFileError(c.code, "/x/f.dat");
    // The narrow call comes first and the wide one second; the loop relies on this order when it
    // picks the expected path by index.
    postFileErrorW(c.code, u"/x/g.dat");
    ASSERT_EQ(list.count, 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        ZuError* e = list.at(i);
        EXPECT_EQ(e->messageNumber, c.message);
        EXPECT_EQ(e->nativeError, c.code);
        if (c.namesFile) {
            EXPECT_EQ(std::u16string(e->param(0)), i == 0 ? u"/x/f.dat" : u"/x/g.dat");
        } else if (c.message == 30041) {
            EXPECT_EQ(std::u16string(e->param(0)), std::u16string(u"") + (c.code == 28 ? u"28" : u"5"));
        } else {
            EXPECT_EQ(e->paramCount(), 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, PostFileErrorTest, ::testing::ValuesIn(errnoCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- files

class FileTest : public TempDirTest {};

// Handle 0 stands for no file. Real handles are the descriptor plus 1, so descriptor 0 remains
// usable as handle 1.
TEST_F(FileTest, CloseOfNoFileDoesNothing) {
    EXPECT_EQ(closeFile(0), 0);
    EXPECT_EQ(list.count, 0u);
}

struct OpenFailCase {
    const char* name;
    std::uint32_t flags;
    bool exists;
    std::uint16_t message;
};

// The message depends on the flags: plain ZuFileCreate reports 1501, but ZuFileCreateIfMissing
// still counts as opening and reports 30040, even though the cause, a missing directory, is the
// same.
const OpenFailCase openFailCases[] = {
    {"missing.dat", 0, false, 30040},
    {"missing.dat", ZuFileReadWrite, false, 30040},
    {"exists.dat", ZuFileCreate | ZuFileExclusive, true, 1501},
    {"nodir/x.dat", ZuFileCreate, false, 1501},
    {"nodir/x.dat", ZuFileReadWrite | ZuFileCreateIfMissing, false, 30040},
};

TEST_F(FileTest, OpenFailuresNameThePath) {
    for (const OpenFailCase& c : openFailCases) {
        // Each row must post exactly one error, so those of the previous row have to go first.
        list.clear();
        std::string full = path(c.name);
        if (c.exists) {
            writeAll(full, "x");
        }
        // openFile takes a writable buffer because it can hand back the name it actually opened,
        // as it does for temporary files and path searches.
        char buffer[ZuMaxPath];
        std::strcpy(buffer, full.c_str());
        // A failed open must reset the handle to 0 and not leave the old 77 behind.
        ZuFileHandle handle = 77;
        EXPECT_EQ(openFile(buffer, c.flags, &handle), 1) << c.name;
        EXPECT_EQ(handle, 0u);
        ASSERT_EQ(list.count, 1u) << c.name;
        EXPECT_EQ(list.at(0)->messageNumber, c.message) << c.name;
        EXPECT_EQ(param(list.at(0), 0), wide(full));
    }
}

TEST_F(FileTest, CreateWriteReadAtOffsets) {
    std::string full = path("data.bin");
    char buffer[ZuMaxPath];
    std::strcpy(buffer, full.c_str());
    ZuFileHandle h = 0;
    ASSERT_EQ(openFile(buffer, ZuFileCreate, &h), 0);
    EXPECT_GT(h, 0u);
    std::string bytes = patternBytes(5000);
    ASSERT_EQ(writeFile(h, 0u, 0u, bytes.data(), bytes.size()), 0);
    // The current-offset value continues where the previous write ended, at byte 5000, so the file
    // becomes 5004 bytes long.
    ASSERT_EQ(writeFile(h, ZuCurrentOffset32, ZuCurrentOffset32, "tail", 4), 0);
    char got[100];
    std::size_t n = 0;
    ASSERT_EQ(readFile(h, 1000u, 0u, got, sizeof got, &n), 0);
    ASSERT_EQ(n, sizeof got);
    EXPECT_EQ(std::string(got, n), bytes.substr(1000, 100));
    // The current position follows the last read.
    ASSERT_EQ(readFile(h, ZuCurrentOffset, got, 10, &n), 0);
    EXPECT_EQ(std::string(got, n), bytes.substr(1100, 10));
    // A short read at the end is not an error.
    ASSERT_EQ(readFile(h, 4998u, 0u, got, sizeof got, &n), 0);
    // Only 6 of the 100 requested bytes exist from 4998 on: the last two of the pattern and the
    // four of "tail". The count tells the caller how much was read.
    EXPECT_EQ(std::string(got, n), bytes.substr(4998) + "tail");
    EXPECT_EQ(seekFile64(h, 0, 0, SEEK_END), 5004);
    ASSERT_EQ(setFileSize(h, 10), 0);
    EXPECT_EQ(closeFile(h), 0);
    EXPECT_EQ(readAll(full), bytes.substr(0, 10));
    EXPECT_EQ(list.count, 0u);
}

// A pipe cannot seek, which makes the positioning step fail while reading itself would work.
TEST_F(FileTest, FailedSeekFailsTheRead) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "abcdef", 6), 6);
    // Built by hand from the descriptor, using the rule that a handle is the descriptor plus 1.
    ZuFileHandle h = static_cast<ZuFileHandle>(fds[0]) + 1;
    char got[8];
    std::size_t n = 99;
    EXPECT_EQ(readFile(h, 2u, 0u, got, sizeof got, &n), 1);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 30041);
    // 29 is ESPIPE on Linux, the error of a seek on a pipe.
    EXPECT_EQ(param(list.at(0), 0), u"29");
    EXPECT_EQ(writeFile(static_cast<ZuFileHandle>(fds[1]) + 1, 2u, 0u, "x", 1), 1);
    // Without an offset the pipe is read as it stands.
    ASSERT_EQ(readFile(h, ZuCurrentOffset, got, sizeof got, &n), 0);
    // Getting exactly the six original bytes shows that the failed read consumed nothing and the
    // failed write added nothing. The write end is still open, so a read that insisted on all 8
    // bytes would block here.
    EXPECT_EQ(std::string(got, n), "abcdef");
    ::close(fds[0]);
    ::close(fds[1]);
}

// Size of each write requested since the last clear. The hook is a plain function and cannot
// capture anything, so its settings and its record live at namespace scope.
std::vector<std::size_t> pieces;
// Number of writes that go through before the short ones begin; -1 lets all of them through.
long shortAfter = -1;
// Chooses what a short write reports: 0 bytes if true, half of the request if false.
bool nothing = false;

// Stands in for write() to simulate a disk that takes less than it was given. A short call touches
// no file; it only returns the smaller count.
ssize_t recordingWrite(int fd, const void* buffer, std::size_t size) {
    pieces.push_back(size);
    // The current call is already in pieces, so with shortAfter 1 the first call sees 1 > 1 and is
    // written, and the second sees 2 > 1 and comes up short.
    if (shortAfter >= 0 && static_cast<long>(pieces.size()) > shortAfter) {
        return nothing ? 0 : static_cast<ssize_t>(size / 2);
    }
    return ::write(fd, buffer, size);
}

TEST_F(FileTest, WritesGoOutInPiecesAndShortPiecesFail) {
    struct Case {
        long shortAfter;
        bool nothing;
        int result;
        std::uint16_t message;
        std::vector<std::size_t> pieces;
    };
    // 200000 bytes are three pieces of 65534 and a rest of 3398. The piece list also shows that
    // writing stops at the first short piece without a retry. A partly written piece gives 30041,
    // one that wrote nothing gives 1506.
    const Case cases[] = {
        {-1, false, 0, 0, {65534, 65534, 65534, 3398}},
        {1, false, 1, 30041, {65534, 65534}},
        {0, true, 1, 1506, {65534}},
    };
    for (const Case& c : cases) {
        list.clear();
        pieces.clear();
        shortAfter = c.shortAfter;
        nothing = c.nothing;
        char buffer[ZuMaxPath];
        std::strcpy(buffer, path("big.bin").c_str());
        ZuFileHandle h = 0;
        // From the second row on big.bin already exists, so this also needs ZuFileCreate to accept
        // an existing file.
        ASSERT_EQ(openFile(buffer, ZuFileCreate, &h), 0);
        std::string bytes = patternBytes(200000);
        zutest::setFileWriteHook(recordingWrite);
        int result = writeFile(h, 0u, 0u, bytes.data(), bytes.size());
        // Removed before the checks, since a failing ASSERT leaves the test at once and would keep
        // the hook installed.
        zutest::setFileWriteHook(nullptr);
        closeFile(h);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(pieces, c.pieces);
        if (c.result == 0) {
            EXPECT_EQ(readAll(buffer), bytes);
            EXPECT_EQ(list.count, 0u);
        } else {
            ASSERT_EQ(list.count, 1u);
            EXPECT_EQ(list.at(0)->messageNumber, c.message);
        }
    }
}

TEST_F(FileTest, TemporaryFilesAreNewPrivateAndNamed) {
    char name[ZuMaxPath] = "ignored";
    ZuFileHandle h = 0;
    ASSERT_EQ(openFile(name, ZuFileTemporary | ZuFileReadWrite, &h), 0);
    std::string got = name;
    // rfind with position 0 matches only at the start, so this tests for a prefix.
    EXPECT_EQ(got.rfind(dir + "/zu", 0), 0u) << got;
    struct stat info;
    ASSERT_EQ(::stat(name, &info), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);
    ASSERT_EQ(writeFile(h, 0u, 0u, "abc", 3), 0);
    EXPECT_EQ(closeFile(h), 0);
    // Without the delete-on-close flag the file outlives its handle.
    EXPECT_EQ(readAll(name), "abc");

    // Another temporary file never takes an existing name; the other-drive flag is the same.
    char second[ZuMaxPath];
    ASSERT_EQ(openFile(second, ZuFileTemporaryOtherDrive | ZuFileReadWrite, &h), 0);
    EXPECT_NE(std::string(second), got);
    closeFile(h);

    // Delete-on-close: the name is gone at once, the data lives with the descriptor.
    char third[ZuMaxPath];
    ASSERT_EQ(openFile(third, ZuFileDeleteOnClose | ZuFileTemporary | ZuFileReadWrite, &h), 0);
    EXPECT_EQ(fileKind(third), ZuFileKindMissing);
    ASSERT_EQ(writeFile(h, 0u, 0u, "xyz", 3), 0);
    char back[3];
    std::size_t n = 0;
    ASSERT_EQ(readFile(h, 0u, 0u, back, 3, &n), 0);
    EXPECT_EQ(std::string(back, n), "xyz");
    closeFile(h);
    // Only the first two files remain; the third lost its name while it was still open.
    EXPECT_EQ(files().size(), 2u);
}

TEST_F(FileTest, TemporaryDirectoryTooLongFailsNamingIt) {
    // This directory is never created, yet the expected message is 1512 for a name too long and
    // not 1509 for a missing one.
    std::string deep = dir + "/" + std::string(250, 'd');
    setenv("TMPDIR", deep.c_str(), 1);
    char name[ZuMaxPath];
    ZuFileHandle h = 5;
    EXPECT_EQ(openFile(name, ZuFileTemporary | ZuFileReadWrite, &h), 1);
    EXPECT_EQ(h, 0u);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 1512);
    setenv("TMPDIR", dir.c_str(), 1);
}

TEST_F(FileTest, SearchPathFindsTheFileInALaterDirectory) {
    std::filesystem::create_directory(path("a"));
    std::filesystem::create_directory(path("b"));
    writeAll(path("b/found.txt"), "here");
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The file is in the second directory, whose entry ends in a slash; the name handed back must
    // not contain a double slash.
    setenv("PATH", (path("a") + ":" + path("b") + "/").c_str(), 1);
    char name[ZuMaxPath] = "found.txt";
    ZuFileHandle h = 0;
    int result = openFile(name, ZuFileSearchPath, &h);
    char other[ZuMaxPath] = "absent.txt";
    ZuFileHandle h2 = 0;
    int result2 = openFile(other, ZuFileSearchPath, &h2);
    // PATH is restored before any check, so a failing ASSERT cannot leave it changed. The results
    // are therefore kept in variables until afterwards.
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(std::string(name), path("b/found.txt"));
    closeFile(h);
    EXPECT_EQ(result2, 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 30040);
    // A failed search reports the name as given, not a path from one of the directories tried.
    EXPECT_EQ(param(list.at(0), 0), u"absent.txt");
}

TEST_F(FileTest, WideOpenAcceptsBackslashesAndReturnsTheName) {
    std::filesystem::create_directory(path("w"));
    std::u16string name = wide(dir) + u"\\w\\f.txt";
    char16_t buffer[ZuMaxPath];
    // The extra unit is the terminator, and each char16_t takes two bytes.
    std::memcpy(buffer, name.c_str(), (name.size() + 1) * 2);
    ZuFileHandle h = 0;
    ASSERT_EQ(openFileW(buffer, ZuFileCreate, &h), 0);
    EXPECT_EQ(std::u16string(buffer), wide(path("w/f.txt")));
    // The length counts UTF-16 units, not output bytes: these 5 units become 6 bytes, because the
    // accented letter takes two in UTF-8.
    ASSERT_EQ(writeTextAsMultibyte(h, 0u, 0u, u"h\u00e9llo", 5, true), 0);
    closeFile(h);
    EXPECT_EQ(readAll(path("w/f.txt")), "h\xc3\xa9llo");
}

TEST_F(FileTest, LongTextIsConvertedThroughAnAllocatedBuffer) {
    char name[ZuMaxPath];
    std::strcpy(name, path("t.txt").c_str());
    ZuFileHandle h = 0;
    ASSERT_EQ(openFile(name, ZuFileCreate, &h), 0);
    std::u16string text;
    std::string expected;
    // Each euro sign is one UTF-16 unit but three UTF-8 bytes, so 1000 units grow to 3000 bytes. A
    // buffer sized by the unit count would be too small.
    for (int i = 0; i < 1000; ++i) {
        text += u"\u20ac";
        expected += "\xe2\x82\xac";
    }
    ASSERT_EQ(writeTextAsMultibyte(h, 0u, 0u, text.data(), text.size(), true), 0);
    closeFile(h);
    EXPECT_EQ(readAll(name), expected);
}

TEST_F(FileTest, KindsAndExistence) {
    writeAll(path("f"), "1");
    writeAll(path("ro"), "1");
    ::chmod(path("ro").c_str(), 0444);
    std::filesystem::create_directory(path("d"));
    struct Case {
        std::string name;
        int kind;
        int exists;
    };
    // The kinds are 0 for missing, 1 for a file, 2 for a directory and 5 for a read-only file.
    // Existence is narrower: a directory has a kind but does not count as an existing file.
    const Case cases[] = {
        {"..", 2, 0}, {path("f"), 1, 1}, {path("ro"), 5, 1}, {path("d"), 2, 0}, {path("none"), 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileKind(c.name.c_str()), c.kind) << c.name;
        EXPECT_EQ(fileKindW(wide(c.name).c_str()), c.kind) << c.name;
        EXPECT_EQ(fileExists(c.name.c_str()), c.exists) << c.name;
        EXPECT_EQ(fileExistsW(wide(c.name).c_str()), c.exists) << c.name;
    }
}

TEST_F(FileTest, DeleteTruncateRename) {
    writeAll(path("del"), "x");
    EXPECT_EQ(deleteFile(path("del").c_str()), 0);
    EXPECT_EQ(fileKind(path("del").c_str()), 0);
    EXPECT_EQ(deleteFileW(wide(path("del")).c_str()), 0) << "a missing file is already deleted";
    std::filesystem::create_directory(path("dir"));
    EXPECT_EQ(deleteFile(path("dir").c_str()), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 1502);
    EXPECT_EQ(param(list.at(0), 0), wide(path("dir")));

    list.clear();
    writeAll(path("tr"), "0123456789");
    EXPECT_EQ(truncateFile(path("tr").c_str(), 4), 0);
    EXPECT_EQ(readAll(path("tr")), "0123");
    EXPECT_EQ(truncateFile(path("none").c_str(), 0), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 1509);
    EXPECT_EQ(param(list.at(0), 0), wide(path("none")));

    list.clear();
    EXPECT_EQ(renameFileW(wide(path("tr")).c_str(), wide(path("tr2")).c_str()), 0);
    EXPECT_EQ(readAll(path("tr2")), "0123");
    // The first rename took the source away, so this one fails and reports both names, source
    // first.
    EXPECT_EQ(renameFileW(wide(path("tr")).c_str(), wide(path("tr3")).c_str()), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 30042);
    EXPECT_EQ(param(list.at(0), 0), wide(path("tr")));
    EXPECT_EQ(param(list.at(0), 1), wide(path("tr3")));
}

TEST_F(FileTest, FileInfoGivesTheStoredDateAndTheFullSize) {
    std::string full = path("big");
    int fd = ::open(full.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    // Sparse: 5 GB of size without 5 GB of disk.
    ASSERT_EQ(::ftruncate(fd, 5368709120LL), 0);
    ::close(fd);
    // The late hour matters: read as local time anywhere an hour or more east of UTC, this moment
    // would already be 03/02/2000.
    struct timeval times[2] = {{951868800 + 3600 * 23, 0}, {951868800 + 3600 * 23, 0}}; // 2000-03-01 23:00 UTC
    ASSERT_EQ(::utimes(full.c_str(), times), 0);
    char date[16];
    std::uint64_t size = 0;
    ASSERT_EQ(getFileInfo(full.c_str(), date, &size, sizeof date), 0);
    // The size does not fit in 32 bits; cut to the low half it would read 1073741824.
    EXPECT_EQ(size, 5368709120ull);
    EXPECT_STREQ(date, "03/01/2000");
    char16_t wdate[16];
    // The wide form takes its capacity in characters, so 16 is passed and not the 32 bytes of the
    // array.
    ASSERT_EQ(getFileInfoW(wide(full).c_str(), wdate, &size, 16), 0);
    EXPECT_EQ(std::u16string(wdate), u"03/01/2000");
    EXPECT_EQ(getFileInfo(path("none").c_str(), date, &size, sizeof date), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 1509);
}

TEST_F(FileTest, FullPathsFoldParentsAndNeverCut) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Going up from the root stays at the root: in /a/../../b the first step removes a, the second
    // has nothing left to remove, and /b remains.
    const Case cases[] = {
        {"/a/b/../c", "/a/c"}, {"\\a\\b\\..\\c", "/a/c"}, {"/a/b/c/../../d", "/a/d"},
        {"/../x", "/x"},       {"/a/../../b", "/b"},      {"/plain", "/plain"},
    };
    for (const Case& c : cases) {
        char buffer[ZuMaxPath];
        std::strcpy(buffer, c.in);
        ASSERT_EQ(makeFullPath(buffer, false, sizeof buffer), 0) << c.in;
        EXPECT_STREQ(buffer, c.out);
        char16_t w[ZuMaxPath];
        std::u16string in = wide(c.in);
        std::memcpy(w, in.c_str(), (in.size() + 1) * 2);
        ASSERT_EQ(makeFullPathW(w), 0);
        EXPECT_EQ(std::u16string(w), wide(c.out));
    }
    std::string cwd = std::filesystem::current_path().string();
    // The directory x need not exist, because parents are folded in the text of the path and not
    // looked up on disk.
    char relative[ZuMaxPath] = "x/../y.txt";
    ASSERT_EQ(makeFullPath(relative, false, sizeof relative), 0);
    EXPECT_EQ(std::string(relative), cwd + (cwd == "/" ? "" : "/") + "y.txt");

    std::string longPath = "/" + std::string(270, 'p');
    // The path is 271 characters long, so it gets a buffer of its own size while the call is told
    // only ZuMaxPath.
    std::vector<char> big(longPath.begin(), longPath.end());
    big.push_back(0);
    std::string before(big.data());
    EXPECT_EQ(makeFullPath(big.data(), false, ZuMaxPath), 1);
    // On failure the caller's path must be intact, neither shortened nor half converted.
    EXPECT_EQ(std::string(big.data()), before);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 1512);
}

TEST_F(FileTest, ComposedPaths) {
    struct Case {
        const char16_t* directory;
        const char16_t* name;
        const char16_t* extension;
        const char16_t* out;
    };
    // The extension is added only if the name has none: file.txt keeps its own, and "f." gains dat
    // without a second dot. The dot in d.x belongs to a directory and does not count. An absolute
    // name replaces the directory, and trailing blanks are dropped.
    const Case cases[] = {
        {u"/base", u"file", u"xml", u"/base/file.xml"},    {u"/base/", u"file.txt", u"xml", u"/base/file.txt"},
        {u"/base", u"/abs/name  ", nullptr, u"/abs/name"}, {u"/base", u"sub/f.", u"dat", u"/base/sub/f.dat"},
        {u"/base/x", u"../f", nullptr, u"/base/f"},        {u"\\base", u"d.x\\f", u"e", u"/base/d.x/f.e"},
    };
    for (const Case& c : cases) {
        char16_t out[ZuMaxPath];
        ASSERT_EQ(composePathW(out, c.directory, c.name, c.extension), 0);
        EXPECT_EQ(std::u16string(out), std::u16string(c.out));
    }
}

TEST_F(FileTest, CurrentDirectories) {
    std::string cwd = std::filesystem::current_path().string();
    char buffer[ZuMaxPath];
    ASSERT_EQ(getCurrentDirectory(0, buffer), 0);
    EXPECT_EQ(std::string(buffer), cwd);
    char16_t w[ZuMaxPath];
    ASSERT_EQ(getCurrentDirectoryW(0, w), 0);
    EXPECT_EQ(std::u16string(w), wide(cwd));
    ASSERT_EQ(currentDirectoryWithSlash(buffer, true, sizeof buffer), 0);
    // The root already ends in a slash and must not get another.
    EXPECT_EQ(std::string(buffer), cwd == "/" ? "/" : cwd + "/");
    EXPECT_EQ(currentDirectoryWithSlash(buffer, true, 2), 1);
}

} // namespace
