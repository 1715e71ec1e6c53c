// How much the framework's fetch road costs per row: 1,000,000 generated rows of (INTEGER,
// VARCHAR(40), DOUBLE, TIMESTAMP) from the test driver through the Driver Manager, bound
// row-wise in blocks of 1,000 and read with SQLGetData column by column, against a plain loop
// that makes the same values and copies them into the same buffers.
#include "testdrv.h"
#include "testrows.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Must stay a multiple of Block, because plainLoop makes whole blocks: 1,000 of them here.
constexpr std::int64_t Rows = 1000000;
constexpr SQLULEN Block = 1000;
// All five rounds count and the fastest is kept, so no separate warm-up round is needed.
constexpr int Rounds = 5;

// The same buffer serves all three roads. Its size is the step between rows in row-wise binding,
// and 41 bytes hold 40 letters and a terminator.
struct Row {
    SQLINTEGER id;
    SQLLEN idLength;
    char text[41];
    SQLLEN textLength;
    double number;
    SQLLEN numberLength;
    SQL_TIMESTAMP_STRUCT stamp;
    SQLLEN stampLength;
};

// What the rows add up to, so that no copy can be left out.
struct Sum {
    std::uint64_t value = 0;
    // Takes the first and the last letter of the text, so that a copy cut short changes the sum.
    // The double is truncated to a whole number, and the unsigned total may wrap without harm, as
    // all roads wrap alike.
    void add(const Row& r) {
        value += std::uint64_t(r.id) + std::uint64_t(r.text[0]) + std::uint64_t(r.text[39]) + std::uint64_t(r.number) +
                 r.stamp.second + r.stamp.fraction + std::uint64_t(r.textLength);
    }
};

// SQL_NO_DATA counts as a failure here, so fetch loops must handle it first.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    if (SQL_SUCCEEDED(rc)) {
        return;
    }
    SQLCHAR state[6] = {};
    SQLCHAR text[512] = {};
    SQLGetDiagRec(type, handle, 1, state, nullptr, text, sizeof text, nullptr);
    std::fprintf(stderr, "%s failed: %d %s %s\n", what, int(rc), state, text);
    std::exit(1);
}

double nowNs() {
    return double(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

struct Session {
    // Connects and executes in the constructor, so each road gets a fresh result set and its
    // clock, started later, sees neither step.
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    Session() {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN(SQL_OV_ODBC3)), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        SQLCHAR dsn[] = "ZuBenchDsn";
        check(SQLConnect(dbc, dsn, SQL_NTS, nullptr, 0, nullptr, 0), SQL_HANDLE_DBC, dbc, "SQLConnect");
        check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "SQLAllocHandle");
        // Names no table or columns: the number and types of the rows stand in the script that
        // main writes.
        SQLCHAR text[] = "SELECT";
        check(SQLExecDirect(stmt, text, SQL_NTS), SQL_HANDLE_STMT, stmt, "SQLExecDirect");
    }
    ~Session() {
        // Children go before parents: the statement, then the connection once disconnected, then
        // the environment.
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
};

// Bound row-wise in blocks: ns per row.
double boundBlocks(std::vector<Row>& rows, Sum& sum) {
    Session s;
    SQLHDESC ard = nullptr;
    check(SQLGetStmtAttr(s.stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_HANDLE_STMT, s.stmt, "ARD");
    // Set through descriptor header fields, record number 0, with the same effect as the statement
    // attributes for row array size and bind type. These two belong to the application's row
    // descriptor; the pointer to the fetched count belongs to the implementation's.
    check(SQLSetDescField(ard, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(Block), 0), SQL_HANDLE_DESC, ard,
          "array size");
    check(SQLSetDescField(ard, 0, SQL_DESC_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0), SQL_HANDLE_DESC,
          ard, "bind type");
    SQLULEN fetched = 0;
    SQLHDESC ird = nullptr;
    check(SQLGetStmtAttr(s.stmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_HANDLE_STMT, s.stmt, "IRD");
    check(SQLSetDescField(ird, 0, SQL_DESC_ROWS_PROCESSED_PTR, &fetched, 0), SQL_HANDLE_DESC, ird, "fetched");
    // Only the first row's addresses are bound; the driver steps by sizeof(Row) to reach the
    // others.
    Row& r = rows[0];
    check(SQLBindCol(s.stmt, 1, SQL_C_SLONG, &r.id, 0, &r.idLength), SQL_HANDLE_STMT, s.stmt, "bind 1");
    check(SQLBindCol(s.stmt, 2, SQL_C_CHAR, r.text, sizeof r.text, &r.textLength), SQL_HANDLE_STMT, s.stmt, "bind 2");
    check(SQLBindCol(s.stmt, 3, SQL_C_DOUBLE, &r.number, 0, &r.numberLength), SQL_HANDLE_STMT, s.stmt, "bind 3");
    check(SQLBindCol(s.stmt, 4, SQL_C_TYPE_TIMESTAMP, &r.stamp, 0, &r.stampLength), SQL_HANDLE_STMT, s.stmt, "bind 4");
    std::int64_t total = 0;
    // Starts after binding, so only fetching and summing are timed.
    double start = nowNs();
    for (;;) {
        SQLRETURN rc = SQLFetch(s.stmt);
        if (rc == SQL_NO_DATA) {
            break;
        }
        check(rc, SQL_HANDLE_STMT, s.stmt, "SQLFetch");
        // fetched is rewritten by each SQLFetch and limits the loop to rows of the current block.
        for (SQLULEN i = 0; i < fetched; ++i) {
            sum.add(rows[i]);
        }
        total += std::int64_t(fetched);
    }
    double elapsed = nowNs() - start;
    if (total != Rows) {
        std::fprintf(stderr, "bound: %lld rows\n", static_cast<long long>(total));
        std::exit(1);
    }
    return elapsed / double(Rows);
}

// One row per SQLFetch, each column through SQLGetData: ns per row.
double getDataRows(std::vector<Row>& rows, Sum& sum) {
    Session s;
    // Every row lands in the same first element, and is added to the sum before the next fetch
    // overwrites it.
    Row& r = rows[0];
    std::int64_t total = 0;
    double start = nowNs();
    for (;;) {
        SQLRETURN rc = SQLFetch(s.stmt);
        if (rc == SQL_NO_DATA) {
            break;
        }
        check(rc, SQL_HANDLE_STMT, s.stmt, "SQLFetch");
        // Nothing is bound, so SQLFetch only moves to the next row and the values are carried over
        // by these four calls, in rising column order.
        check(SQLGetData(s.stmt, 1, SQL_C_SLONG, &r.id, 0, &r.idLength), SQL_HANDLE_STMT, s.stmt, "get 1");
        check(SQLGetData(s.stmt, 2, SQL_C_CHAR, r.text, sizeof r.text, &r.textLength), SQL_HANDLE_STMT, s.stmt,
              "get 2");
        check(SQLGetData(s.stmt, 3, SQL_C_DOUBLE, &r.number, 0, &r.numberLength), SQL_HANDLE_STMT, s.stmt, "get 3");
        check(SQLGetData(s.stmt, 4, SQL_C_TYPE_TIMESTAMP, &r.stamp, 0, &r.stampLength), SQL_HANDLE_STMT, s.stmt,
              "get 4");
        sum.add(r);
        ++total;
    }
    double elapsed = nowNs() - start;
    if (total != Rows) {
        std::fprintf(stderr, "getdata: %lld rows\n", static_cast<long long>(total));
        std::exit(1);
    }
    return elapsed / double(Rows);
}

// The same values made the same way and copied into the same buffers: ns per row.
__attribute__((noinline)) double plainLoop(std::vector<Row>& rows, Sum& sum) {
    unsigned char text[40];
    double start = nowNs();
    // Rows are numbered from 1: blocks start at 1, 1,001 and so on up to 999,001, and the last row
    // is 1,000,000.
    for (std::int64_t first = 1; first <= Rows; first += std::int64_t(Block)) {
        for (SQLULEN i = 0; i < Block; ++i) {
            const std::int64_t row = first + std::int64_t(i);
            Row& r = rows[i];
            r.id = testRowInteger(row);
            r.idLength = 4;
            // Made as the driver makes them, into a scratch of its own, and copied.
            testRowLetters(text, row, 2, sizeof text);
            std::memcpy(r.text, text, sizeof text);
            // The scratch holds 40 letters and no terminator, so it is added here. The lengths are
            // filled in as well, to write the same fields that a fetch writes.
            r.text[40] = 0;
            r.textLength = 40;
            r.number = testRowDouble(row);
            r.numberLength = 8;
            r.stamp = testRowTimestamp(row);
            r.stampLength = sizeof r.stamp;
        }
        // A second pass over the finished block, as in boundBlocks, so that both read the buffer
        // in the same pattern.
        for (SQLULEN i = 0; i < Block; ++i) {
            sum.add(rows[i]);
        }
    }
    return (nowNs() - start) / double(Rows);
}

std::string temporaryDirectory() {
    // mkdtemp replaces the X characters in place, so it needs a writable array. The return copies
    // the name into a string before the array goes.
    char name[] = "/tmp/zufetchbench.XXXXXX";
    if (!mkdtemp(name)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return name;
}

} // namespace

// With an argument ("plain", "bound" or "getdata") only that road runs, for a profiler.
int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    // The Driver Manager's configuration and the driver's script, in a directory of our own.
    std::string dir = temporaryDirectory();
    std::ofstream(dir + "/odbcinst.ini") << "[ZuBenchDriver]\nDriver = " << ZU_TESTDRV << "\n";
    std::ofstream(dir + "/odbc.ini") << "[ZuBenchDsn]\nDriver = ZuBenchDriver\n";
    // The types must match the members of Row in kind and order, and the count must equal Rows,
    // which both reading roads check.
    std::ofstream(dir + "/script") << "rows " << Rows << " integer varchar(40) double timestamp\n";
    // The variables are set before the first Session, so that they are in place when the Driver
    // Manager and the driver are loaded.
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
    setenv(TestDriverScriptVariable, (dir + "/script").c_str(), 1);

    std::vector<Row> rows(Block);
    Sum bound, pieces, plain;
    double boundNs = 1e300, getDataNs = 1e300, plainNs = 1e300;
    for (int round = 0; round < Rounds; ++round) {
        // Each sum covers a single round, so the comparison after the loop looks at the last
        // round's values.
        bound = pieces = plain = Sum{};
        if (only.empty() || only == "plain") {
            plainNs = std::min(plainNs, plainLoop(rows, plain));
        }
        if (only.empty() || only == "bound") {
            boundNs = std::min(boundNs, boundBlocks(rows, bound));
        }
        if (only.empty() || only == "getdata") {
            getDataNs = std::min(getDataNs, getDataRows(rows, pieces));
        }
    }
    if (!only.empty()) {
        // A road that did not run keeps its starting 1e300, so the minimum is the time of the one
        // that did.
        std::printf("%s: %.1f ns/row\n", only.c_str(), std::min({plainNs, boundNs, getDataNs}));
        return 0;
    }
    // The plain loop's sum is the reference: equal sums show that both roads delivered the
    // generated values.
    if (bound.value != plain.value || pieces.value != plain.value) {
        std::fprintf(stderr, "the fetched values differ from the plain loop's\n");
        return 1;
    }
    std::printf("rows: %lld of (INTEGER, VARCHAR(40), DOUBLE, TIMESTAMP), best of %d rounds\n",
                static_cast<long long>(Rows), Rounds);
    std::printf("plain loop:               %8.1f ns/row\n", plainNs);
    // The ratio divides by the plain loop's time, and the last figure subtracts it: with 20 ns for
    // the loop, 50 ns would show as 2.50 and 30.0.
    std::printf("bound, blocks of %4lu:    %8.1f ns/row  ratio %5.2f  above the loop %7.1f ns/row\n",
                static_cast<unsigned long>(Block), boundNs, boundNs / plainNs, boundNs - plainNs);
    std::printf("SQLGetData per column:    %8.1f ns/row  ratio %5.2f  above the loop %7.1f ns/row\n", getDataNs,
                getDataNs / plainNs, getDataNs - plainNs);
    // rmdir removes only an empty directory, so the three files go first.
    for (const char* file : {"/odbcinst.ini", "/odbc.ini", "/script"}) {
        std::remove((dir + file).c_str());
    }
    rmdir(dir.c_str());
    return 0;
}
