// What the cloud driver costs against the engine's own JDBC driver, in one run: a table of
// 100,000 rows of (INTEGER, VARCHAR(40), DECIMAL(12,2), TIMESTAMP) in the stand-in engine,
// read (a) through HSQLDB's JDBC in the driver's own VM with typed getters and with getString,
// (b) through the Driver Manager and the driver in-process, bound in blocks of 1,000 rows and
// with SQLGetData as text, (c) the same against the engine's server over TCP on loopback, and
// (d) filled through a parameter array of 1,000 against JDBC's executeBatch.
#include <jni.h>

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A whole multiple of Block, since insertRows fills and sends full blocks only: 100,000 / 1,000
// gives 100 executions. The textSum figures also count on the dates and amounts that this range
// yields.
constexpr int Rows = 100000;
constexpr SQLULEN Block = 1000;
// CLOUD_BENCH_ROUNDS measures more rounds (the first of every figure warms the JIT and is dropped).
const int Rounds = [] {
    // Unset, zero, negative or non-numeric text all end up as 3, because atoi returns 0 when it
    // finds no number. The result is therefore at least 1, which best() needs to return a real
    // figure.
    const char* given = std::getenv("CLOUD_BENCH_ROUNDS");
    int n = given ? std::atoi(given) : 0;
    return n > 0 ? n : 3;
}();
// The block the driver asks the engine for: what a user reading in bulk would set.
constexpr const char* FetchSize = "1000";
constexpr const char* Database = "cloudbench";
constexpr const char* ReadTable = "BENCH_ODBC";
constexpr const char* JdbcTable = "BENCH_JDBC";

// Leaves through exit, so callers need no return path after a call.
void fail(const char* what) {
    std::fprintf(stderr, "cloud_bench: %s\n", what);
    std::exit(1);
}

// SQL_SUCCESS and SQL_SUCCESS_WITH_INFO both pass. SQL_NO_DATA does not, so the fetch loops test
// for it before they call this. The handle must be the one that carries the diagnostics: when a
// statement handle is being allocated, that is its connection.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    if (SQL_SUCCEEDED(rc)) {
        return;
    }
    // Zeroed, so that the message prints empty strings if there is no diagnostic record to read.
    SQLCHAR state[6] = {};
    SQLCHAR text[1024] = {};
    SQLINTEGER native = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, nullptr);
    std::fprintf(stderr, "cloud_bench: %s failed: %d [%s] %s\n", what, int(rc), state, text);
    std::exit(1);
}

// The steady clock cannot be set back during a measurement, so differences between two readings
// are valid durations. A single reading means nothing by itself.
double nowNs() {
    return double(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// The values of row i, as the Java side makes them.
void nameOf(int i, char* out) {
    // 36 bytes are the 35 characters and the terminator. The eight zeros at offsets 4 to 11 are
    // then overwritten from the right, so i = 1234 gives "row 00001234 of the cloud benchmark".
    std::memcpy(out, "row 00000000 of the cloud benchmark", 36);
    for (int k = 11, v = i; k >= 4; --k, v /= 10) {
        out[k] = char('0' + v % 10);
    }
}
// Without the terminator. It serves as the length handed to the driver on insert and as the length
// expected back on reading, so it must change together with the text in nameOf.
constexpr SQLLEN NameLength = 35;

// Widened before the multiplication so that the product cannot overflow an int. Row 17 gives 629,
// meaning 6.29. The remainder keeps the amount to eight digits, well inside DECIMAL(12,2); the
// largest value at this row count is 99,999 * 37 = 3,699,963.
std::int64_t centsOf(int i) { return std::int64_t(i) * 37 % 100000000; }

SQL_TIMESTAMP_STRUCT stampOf(int i) {
    // 2026-01-01 00:00:00 plus i seconds; 100,000 seconds stay within two days.
    SQL_TIMESTAMP_STRUCT t{};
    // Only day and time vary. Row 90,000 is one day and 3,600 seconds in: day 1 + 1 = 2, hour 1,
    // minute 0, second 0.
    t.year = 2026;
    t.month = 1;
    t.day = SQLUSMALLINT(1 + i / 86400);
    t.hour = SQLUSMALLINT(i % 86400 / 3600);
    t.minute = SQLUSMALLINT(i % 3600 / 60);
    t.second = SQLUSMALLINT(i % 60);
    // ODBC counts the fraction in nanoseconds, so the milliseconds i % 1000 are scaled by a
    // million: row 17 gets 17,000,000, which reads as .017.
    t.fraction = SQLUINTEGER(i % 1000) * 1000000u;
    return t;
}

// The value is stored as an integer scaled by 100, lowest byte first, and sign 1 means positive.
// 629 is 0x275, so val starts 0x75, 0x02 and the rest stays zero. Amounts must not be negative,
// because the sign is fixed and the value is taken as unsigned.
SQL_NUMERIC_STRUCT numericOf(std::int64_t cents) {
    SQL_NUMERIC_STRUCT n{};
    n.precision = 12;
    n.scale = 2;
    n.sign = 1;
    auto v = std::uint64_t(cents);
    for (int k = 0; k < SQL_MAX_NUMERIC_LEN && v; ++k, v >>= 8) {
        n.val[k] = SQLCHAR(v & 0xFF);
    }
    return n;
}

// The inverse of numericOf, reading the low eight bytes from the highest down. A driver may return
// fewer decimals than the column has, so a scale below 2 is brought up to cents: 63 at scale 1
// becomes 630. A scale above 2 is not expected.
std::int64_t centsOf(const SQL_NUMERIC_STRUCT& n) {
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k) {
        v = (v << 8) | n.val[k];
    }
    for (int s = n.scale; s < 2; ++s) {
        v *= 10;
    }
    return n.sign ? std::int64_t(v) : -std::int64_t(v);
}

// ---------------------------------------------------------------- the JDBC side, through JNI

class Jdbc {
public:
    // Looks up the VM that the driver started and creates none itself, so an in-process connection
    // must have been opened first. The env it stores belongs to the calling thread, and every
    // other method must run on that same thread.
    void attach() {
        JavaVM* vm = nullptr;
        jsize found = 0;
        if (JNI_GetCreatedJavaVMs(&vm, 1, &found) != JNI_OK || found != 1) {
            fail("no Java VM after the in-process connect");
        }
        if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
            fail("cannot attach to the Java VM");
        }
        // Called from a native thread with no Java frame below it, FindClass uses the system class
        // loader. That is why the class has to be on the class path given in the DSN.
        jclass local = env->FindClass("cloudbench/JdbcBench");
        if (!local) {
            env->ExceptionDescribe();
            fail("cloudbench.JdbcBench is not on the VM's class path");
        }
        // The global reference keeps the class from being unloaded, which would make the method
        // IDs looked up below invalid.
        bench = static_cast<jclass>(env->NewGlobalRef(local));
        // The signatures must match the Java methods exactly: two strings and an int in, a double
        // out, which is printed as nanoseconds per row.
        readTyped = method("readTyped", "(Ljava/lang/String;Ljava/lang/String;I)D");
        readStrings = method("readStrings", "(Ljava/lang/String;Ljava/lang/String;I)D");
        insert = method("insertBatched", "(Ljava/lang/String;Ljava/lang/String;II)D");
        fingerprintOf = method("fingerprint", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
        // HSQLDB shares an in-memory database by name within one VM. Using the DSN's database name
        // lets this side read the table that the in-process driver filled.
        url = std::string("jdbc:hsqldb:mem:") + Database;
    }
    // Passes Block as the fetch size, the same 1,000 rows that the driver is given through
    // FetchSize.
    double typed(const char* table) { return call(readTyped, table, int(Block)); }
    double strings(const char* table) { return call(readStrings, table, int(Block)); }
    // Needs its own call since the Java method takes a row count and a batch size. The table must
    // already exist and be empty, which main arranges before each round.
    double inserted(const char* table) {
        jstring u = env->NewStringUTF(url.c_str()), t = env->NewStringUTF(table);
        double ns = env->CallStaticDoubleMethod(bench, insert, u, t, jint(Rows), jint(Block));
        done(u, t);
        return ns;
    }
    std::string fingerprint(const char* table) {
        jstring u = env->NewStringUTF(url.c_str()), t = env->NewStringUTF(table);
        auto text = static_cast<jstring>(env->CallStaticObjectMethod(bench, fingerprintOf, u, t));
        // Checks for a Java exception before the result is touched, because most JNI functions may
        // not be called while one is pending.
        done(u, t);
        const char* chars = env->GetStringUTFChars(text, nullptr);
        // The characters belong to the VM until they are released, so they are copied out first.
        std::string out(chars);
        env->ReleaseStringUTFChars(text, chars);
        env->DeleteLocalRef(text);
        return out;
    }

private:
    // Requires bench to be set. A failed lookup leaves a Java error pending, which is printed
    // before the program ends.
    jmethodID method(const char* name, const char* signature) {
        jmethodID m = env->GetStaticMethodID(bench, name, signature);
        if (!m) {
            env->ExceptionDescribe();
            fail(name);
        }
        return m;
    }
    double call(jmethodID m, const char* table, int fetchSize) {
        jstring u = env->NewStringUTF(url.c_str()), t = env->NewStringUTF(table);
        double ns = env->CallStaticDoubleMethod(bench, m, u, t, jint(fetchSize));
        // A Java exception does not unwind C++ code; the call simply returns, and its value is
        // meaningless. Checking here stops such a value from being reported as a time.
        done(u, t);
        return ns;
    }
    // Follows every call into Java. The local references are deleted by hand because no native
    // method returns to Java here, which would otherwise release them, and they would pile up over
    // the rounds.
    void done(jstring u, jstring t) {
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            fail("the JDBC side failed");
        }
        env->DeleteLocalRef(u);
        env->DeleteLocalRef(t);
    }

    JNIEnv* env = nullptr;
    jclass bench = nullptr;
    jmethodID readTyped = nullptr, readStrings = nullptr, insert = nullptr, fingerprintOf = nullptr;
    std::string url;
};

// ---------------------------------------------------------------- the ODBC side

struct Connection {
    // Owns both handles and frees them on destruction, so a Connection is passed by reference: a
    // copy would free the same handles twice.
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    explicit Connection(const std::string& text) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        // The ODBC version has to be set before a connection handle can be allocated from the
        // environment. The number travels in the pointer argument itself.
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN(SQL_OV_ODBC3)), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        // SQLDriverConnect takes a non-const buffer, and SQL_NTS tells it to look for the
        // terminator that is appended here.
        std::vector<SQLCHAR> in(text.begin(), text.end());
        in.push_back(0);
        check(SQLDriverConnect(dbc, nullptr, in.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
    }
    ~Connection() {
        // The order is fixed: a connection must be disconnected before it is freed, and an
        // environment can be freed only when it has no connections left. Statement objects must be
        // gone by then too, since disconnecting drops their handles.
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    // For statements without a result to read. The SQL text doubles as the label in the error
    // message.
    void run(const std::string& sql) const {
        SQLHSTMT stmt = nullptr;
        check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "SQLAllocHandle");
        std::vector<SQLCHAR> text(sql.begin(), sql.end());
        text.push_back(0);
        check(SQLExecDirect(stmt, text.data(), SQL_NTS), SQL_HANDLE_STMT, stmt, sql.c_str());
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
};

struct Statement {
    SQLHSTMT stmt = nullptr;
    explicit Statement(const Connection& c) {
        check(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &stmt), SQL_HANDLE_DBC, c.dbc, "SQLAllocHandle");
    }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, stmt); }
    // For attributes whose value is a number, which is carried in the pointer argument. The
    // overload below takes real addresses; the driver writes to those later, so the memory must
    // stay alive while the statement executes or fetches.
    void attr(SQLINTEGER attribute, SQLULEN value) {
        check(SQLSetStmtAttr(stmt, attribute, reinterpret_cast<SQLPOINTER>(value), 0), SQL_HANDLE_STMT, stmt,
              "SQLSetStmtAttr");
    }
    void attr(SQLINTEGER attribute, void* value) {
        check(SQLSetStmtAttr(stmt, attribute, value, 0), SQL_HANDLE_STMT, stmt, "SQLSetStmtAttr");
    }
    void exec(const std::string& sql) {
        std::vector<SQLCHAR> text(sql.begin(), sql.end());
        text.push_back(0);
        check(SQLExecDirect(stmt, text.data(), SQL_NTS), SQL_HANDLE_STMT, stmt, sql.c_str());
    }
};

void createTable(const Connection& c, const char* table) {
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &stmt);
    std::string drop = std::string("DROP TABLE ") + table + " IF EXISTS";
    // The result is deliberately not checked. If an old table were still there, the checked CREATE
    // TABLE below would report it. Either way a normal return means the table is new and empty.
    SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(drop.data()), SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    c.run(std::string("CREATE TABLE ") + table +
          " (ID INTEGER, NAME VARCHAR(40), AMOUNT DECIMAL(12,2), STAMP TIMESTAMP)");
}

// Rows inserted through a column-wise parameter array of Block sets: ns per row. The values are
// made inside the timed loop, as the JDBC side makes its own.
double insertRows(const Connection& c, const char* table) {
    Statement s(c);
    std::vector<SQLINTEGER> ids(Block);
    // 40 characters and a terminator for each row. Name k starts at k * 41, and the same 41 is
    // given as the buffer length when binding, since that is the step between elements in
    // column-wise binding.
    std::vector<char> names(Block * 41);
    // For the fixed-size types the length is not used as a size; 0 only says that the value is not
    // NULL. Names carry their real length of 35.
    std::vector<SQLLEN> idLengths(Block, 0), nameLengths(Block, NameLength), amountLengths(Block, 0),
        stampLengths(Block, 0);
    std::vector<SQL_NUMERIC_STRUCT> amounts(Block);
    std::vector<SQL_TIMESTAMP_STRUCT> stamps(Block);
    std::vector<SQLUSMALLINT> status(Block);
    SQLULEN processed = 0;
    s.attr(SQL_ATTR_PARAM_BIND_TYPE, SQLULEN(SQL_PARAM_BIND_BY_COLUMN));
    s.attr(SQL_ATTR_PARAMSET_SIZE, Block);
    s.attr(SQL_ATTR_PARAM_STATUS_PTR, status.data());
    s.attr(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed);
    std::string sql = std::string("INSERT INTO ") + table + " VALUES (?, ?, ?, ?)";
    // Prepared and bound once, before the clock starts. Each execution then picks up whatever the
    // same buffers hold at that moment.
    check(SQLPrepare(s.stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS), SQL_HANDLE_STMT, s.stmt, "SQLPrepare");
    check(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids.data(), 0, idLengths.data()),
          SQL_HANDLE_STMT, s.stmt, "bind 1");
    check(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, names.data(), 41,
                           nameLengths.data()),
          SQL_HANDLE_STMT, s.stmt, "bind 2");
    check(SQLBindParameter(s.stmt, 3, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_DECIMAL, 12, 2, amounts.data(),
                           sizeof(SQL_NUMERIC_STRUCT), amountLengths.data()),
          SQL_HANDLE_STMT, s.stmt, "bind 3");
    // 23 is the width of "2026-01-01 00:00:17.017", and 3 the decimals of the seconds, enough for
    // the milliseconds that stampOf makes.
    check(SQLBindParameter(s.stmt, 4, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, stamps.data(),
                           0, stampLengths.data()),
          SQL_HANDLE_STMT, s.stmt, "bind 4");
    double start = nowNs();
    for (int first = 0; first < Rows; first += int(Block)) {
        for (SQLULEN k = 0; k < Block; ++k) {
            // Block start plus offset: first = 2,000 and k = 5 give row 2,005.
            int i = first + int(k);
            ids[k] = i;
            nameOf(i, &names[k * 41]);
            amounts[k] = numericOf(centsOf(i));
            stamps[k] = stampOf(i);
        }
        check(SQLExecute(s.stmt), SQL_HANDLE_STMT, s.stmt, "SQLExecute");
        // A success with information also passes check, so the count of processed sets is compared
        // as well.
        if (processed != Block) {
            fail("a parameter set was not processed");
        }
    }
    return (nowNs() - start) / Rows;
}

// What the readers add up over the table as written, to show that every value arrived.
std::int64_t boundSum() {
    std::int64_t sum = 0;
    for (int i = 0; i < Rows; ++i) {
        // One term for each column that boundBlocks adds up. Row 17 gives 17 + 35 + 629 +
        // 17,000,000 = 17,000,681. A sum does not depend on the order of the rows, which the query
        // leaves open.
        sum += i + NameLength + centsOf(i) + (i % 1000) * 1000000;
    }
    return sum;
}

// Counts decimal digits for values from zero up: 0 has one, 629 has three.
int digits(std::int64_t v) { return v < 10 ? 1 : 1 + digits(v / 10); }

// Text lengths: "17", the name, "6.29" (".37" below one, but "0.00"), "2026-01-01 00:00:17.017000".
std::int64_t textSum() {
    std::int64_t sum = 0;
    for (int i = 0; i < Rows; ++i) {
        std::int64_t units = centsOf(i) / 100;
        // The 3 stands for the point and two decimals, the 26 for the timestamp with six decimals.
        // Row 17 gives 2 + 35 + 1 + 3 + 26 = 67. Row 1 holds 37 cents and has no digit before the
        // point, while row 0 holds zero and keeps one.
        sum += digits(i) + NameLength + (units || !centsOf(i) ? digits(units) : 0) + 3 + 26;
    }
    return sum;
}

// One bound row, each value next to its length. Its size, padding included, is the step from one
// row to the next, so the layout can change freely as long as the bindings use the members'
// addresses.
struct Row {
    SQLINTEGER id;
    SQLLEN idLength;
    char name[41];
    SQLLEN nameLength;
    SQL_NUMERIC_STRUCT amount;
    SQLLEN amountLength;
    SQL_TIMESTAMP_STRUCT stamp;
    SQLLEN stampLength;
};

// The column order must match the column numbers used for binding and the sums of both readers.
std::string selectAll(const char* table) { return std::string("SELECT ID, NAME, AMOUNT, STAMP FROM ") + table; }

// Row-wise bound blocks of Block rows: ns per row.
double boundBlocks(const Connection& c, const char* table) {
    Statement s(c);
    std::vector<Row> rows(Block);
    SQLULEN fetched = 0;
    // A struct size here switches from column-wise to row-wise binding: the driver finds a field
    // of row i at the bound address plus i * sizeof(Row). Only the first row's addresses are
    // therefore bound.
    s.attr(SQL_ATTR_ROW_BIND_TYPE, SQLULEN(sizeof(Row)));
    s.attr(SQL_ATTR_ROW_ARRAY_SIZE, Block);
    s.attr(SQL_ATTR_ROWS_FETCHED_PTR, &fetched);
    Row& r = rows[0];
    check(SQLBindCol(s.stmt, 1, SQL_C_SLONG, &r.id, 0, &r.idLength), SQL_HANDLE_STMT, s.stmt, "bind 1");
    check(SQLBindCol(s.stmt, 2, SQL_C_CHAR, r.name, sizeof r.name, &r.nameLength), SQL_HANDLE_STMT, s.stmt, "bind 2");
    check(SQLBindCol(s.stmt, 3, SQL_C_NUMERIC, &r.amount, sizeof r.amount, &r.amountLength), SQL_HANDLE_STMT, s.stmt,
          "bind 3");
    check(SQLBindCol(s.stmt, 4, SQL_C_TYPE_TIMESTAMP, &r.stamp, 0, &r.stampLength), SQL_HANDLE_STMT, s.stmt, "bind 4");
    std::int64_t total = 0;
    std::int64_t sum = 0;
    // The clock starts before the query is executed, so the figure covers execution as well as
    // fetching.
    double start = nowNs();
    s.exec(selectAll(table));
    for (;;) {
        SQLRETURN rc = SQLFetch(s.stmt);
        if (rc == SQL_NO_DATA) {
            break;
        }
        check(rc, SQL_HANDLE_STMT, s.stmt, "SQLFetch");
        // Only the first fetched entries are new; a short last block would leave older rows behind
        // them in the buffer.
        for (SQLULEN i = 0; i < fetched; ++i) {
            const Row& x = rows[i];
            sum += x.id + x.nameLength + centsOf(x.amount) + x.stamp.fraction;
        }
        total += std::int64_t(fetched);
    }
    // Taken before the check below, so that working out the expected sum is not timed.
    double elapsed = nowNs() - start;
    if (total != Rows || sum != boundSum()) {
        std::fprintf(stderr, "cloud_bench: bound blocks read %lld rows, not the values written\n",
                     static_cast<long long>(total));
        std::exit(1);
    }
    return elapsed / Rows;
}

// One row per SQLFetch, every column as text through SQLGetData: ns per row.
double getDataText(const Connection& c, const char* table) {
    Statement s(c);
    // Large enough for the longest text, the 35-character name, with its terminator, so no value
    // is cut off or needs a second call.
    char text[64];
    SQLLEN length = 0;
    std::int64_t total = 0;
    std::int64_t sum = 0;
    double start = nowNs();
    s.exec(selectAll(table));
    for (;;) {
        SQLRETURN rc = SQLFetch(s.stmt);
        if (rc == SQL_NO_DATA) {
            break;
        }
        check(rc, SQL_HANDLE_STMT, s.stmt, "SQLFetch");
        // Columns are read in rising order, which every ODBC driver has to support. The length
        // returned excludes the terminator and is what textSum predicts.
        for (SQLUSMALLINT col = 1; col <= 4; ++col) {
            check(SQLGetData(s.stmt, col, SQL_C_CHAR, text, sizeof text, &length), SQL_HANDLE_STMT, s.stmt,
                  "SQLGetData");
            sum += length;
        }
        ++total;
    }
    double elapsed = nowNs() - start;
    if (total != Rows || sum != textSum()) {
        std::fprintf(stderr, "cloud_bench: SQLGetData read %lld rows, not the texts written\n",
                     static_cast<long long>(total));
        std::exit(1);
    }
    return elapsed / Rows;
}

// ---------------------------------------------------------------- the engine's server

// The stand-in engine's server on a free loopback port, with the JIT a server would run with.
class Server {
public:
    ~Server() { stop(); }
    // Returns the port the server announces, or 0 if the pipe fails, the output ends first or 30
    // seconds pass. The server prints its address on standard output, which is led through a pipe.
    int start() {
        int out[2];
        if (pipe(out) != 0) {
            return 0;
        }
        pid_t child = fork();
        if (child == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            // Port 0 lets the system choose a free port, which is why it has to be read back from
            // the output. execl returns only on failure; _exit then ends the child without
            // flushing stdio buffers copied from the parent.
            execl(ZU_JAVA, ZU_JAVA, "-Xmx1g", "-cp", ZU_ENGINE_JAR, "com.pelmar.sforcecloud.engine.server.EngineServer",
                  "--port", "0", "--bind", "127.0.0.1", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent must close its copy of the writing end, or read would never report the end of
        // output if the server died.
        close(out[1]);
        pid = child;
        std::string line;
        int port = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!port && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            // Waits at most 200 ms at a time so that the deadline is looked at again even when the
            // server prints nothing.
            if (poll(&p, 1, 200) <= 0) {
                continue;
            }
            char c;
            if (read(out[0], &c, 1) != 1) {
                break;
            }
            if (c != '\n') {
                line += c;
                continue;
            }
            std::size_t colon = line.rfind(':');
            if (line.rfind("engine listening on", 0) == 0 && colon != std::string::npos) {
                port = std::atoi(line.c_str() + colon + 1);
            }
            line.clear();
        }
        close(out[0]);
        return port;
    }
    // Waits for the server to end after asking it to, so no process is left behind. Setting pid
    // back to 0 makes a second call harmless, such as the destructor's after an explicit stop.
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
            pid = 0;
        }
    }

private:
    pid_t pid = 0;
};

// ---------------------------------------------------------------- the run

// CLOUD_BENCH_JVM_ARGS adds options to the driver's VM, e.g. to let a profiler name JIT frames.
std::string extraJvmArgs() {
    const char* extra = std::getenv("CLOUD_BENCH_JVM_ARGS");
    // The leading space separates the additions from the -Xmx1g that they follow in the DSN.
    return extra && *extra ? std::string(" ") + extra : std::string();
}

// Calls measure warmups + Rounds times, by default 1 + 3. The callable returns its own nanoseconds
// per row, so setup done inside it, such as creating a table, stays out of the figure.
template <typename F> double best(F measure, int warmups = 1) {
    // Rounds to warm the JIT, then the best of the rest.
    for (int round = 0; round < warmups; ++round) {
        measure();
    }
    double ns = 1e300;
    for (int round = 0; round < Rounds; ++round) {
        ns = std::min(ns, measure());
    }
    return ns;
}

// The ratio is time over time: 2.00x means twice as long per row as the base. A base line passes
// its own figure and shows 1.00x.
void line(const char* what, double ns, double base) {
    std::printf("  %-52s %9.1f ns/row  %5.2fx\n", what, ns, ns / base);
}

} // namespace

int main() {
    std::string dir = std::string(ZU_BENCH_DIR) + "/cloud_bench";
    std::filesystem::create_directories(dir);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the Driver Manager reads it.
    std::ofstream(dir + "/odbcinst.ini") << "[ZuCloudBench]\nDriver = " << ZU_CLOUDRV << "\n";
    // The DSN names the class path so that the benchmark's JDBC half lives in the driver's VM.
    std::string common = std::string("Driver = ZuCloudBench\nFetchSize = ") + FetchSize + "\nDatabase = " + Database +
                         "\nTSTruncateFractionalSeconds = 0\nJVMClasspath = " + ZU_ENGINE_JAR + ":" + ZU_BENCH_JAR +
                         "\nJVMArgs = -Xmx1g" + extraJvmArgs() + "\n";
    std::ofstream(dir + "/odbc.ini") << "[ZuCloudBenchDsn]\n" << common;
    // Set before the first ODBC call, so that the Driver Manager looks in this directory for the
    // driver and the DSN.
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);

    // Opened before attach, which needs the VM that this connection brings up.
    Connection local("DSN=ZuCloudBenchDsn;UID=bench;PWD=bench");
    Jdbc jdbc;
    jdbc.attach();

    // CLOUD_BENCH_PROFILE=insert|bound|getdata repeats one in-process figure alone, for a profiler.
    if (const char* only = std::getenv("CLOUD_BENCH_PROFILE")) {
        std::string part = only;
        createTable(local, ReadTable);
        // Fills the table once, untimed, so that the reading figures have rows to read when they
        // run alone.
        insertRows(local, ReadTable);
        double ns = part == "insert"  ? best([&] {
            createTable(local, ReadTable);
            return insertRows(local, ReadTable);
        })
                    : part == "bound" ? best([&] { return boundBlocks(local, ReadTable); })
                                      : best([&] { return getDataText(local, ReadTable); });
        std::printf("%s: %.1f ns/row\n", only, ns);
        return 0;
    }

    // (d) first: it fills the table that every reader reads.
    createTable(local, ReadTable);
    createTable(local, JdbcTable);
    double insertOdbc = 1e300, insertJdbc = 1e300;
    // Round 0 is the warm-up and is not counted. Both tables are made anew in each round so that
    // both sides insert into empty ones, and the two sides take turns within a round.
    for (int round = 0; round <= Rounds; ++round) {
        createTable(local, ReadTable);
        createTable(local, JdbcTable);
        double o = insertRows(local, ReadTable);
        double j = jdbc.inserted(JdbcTable);
        if (std::getenv("CLOUD_BENCH_VERBOSE")) {
            std::printf("  insert round %d: ODBC %.1f JDBC %.1f ns/row\n", round, o, j);
        }
        if (round) {
            insertOdbc = std::min(insertOdbc, o);
            insertJdbc = std::min(insertJdbc, j);
        }
    }
    // Compares what the two sides stored before any figure is printed: times for different data
    // could not be compared.
    std::string odbcPrint = jdbc.fingerprint(ReadTable), jdbcPrint = jdbc.fingerprint(JdbcTable);
    if (odbcPrint != jdbcPrint) {
        std::fprintf(stderr, "cloud_bench: the tables differ:\n  ODBC %s\n  JDBC %s\n", odbcPrint.c_str(),
                     jdbcPrint.c_str());
        return 1;
    }

    std::printf("cloud driver against the engine's JDBC: %d rows of (INTEGER, VARCHAR(40), DECIMAL(12,2), "
                "TIMESTAMP), FetchSize %s, blocks and parameter arrays of %d, best of %d rounds after one\n",
                Rows, FetchSize, int(Block), Rounds);
    std::printf(" inserting (ratio to JDBC executeBatch)\n");
    line("(d) JDBC executeBatch of 1,000", insertJdbc, insertJdbc);
    line("(d) in-process: parameter array of 1,000", insertOdbc, insertJdbc);
    std::fflush(stdout);

    std::printf(" reading (ratio to JDBC typed getters, or to getString for text)\n");
    double typed = best([&] { return jdbc.typed(ReadTable); });
    line("(a) JDBC typed getters", typed, typed);
    double strings = best([&] { return jdbc.strings(ReadTable); });
    line("(a) JDBC getString", strings, strings);
    std::fflush(stdout);
    line("(b) in-process: bound block fetch", best([&] { return boundBlocks(local, ReadTable); }), typed);
    line("(b) in-process: SQLGetData as text (to getString)", best([&] { return getDataText(local, ReadTable); }),
         strings);
    // Shows the figures so far, and leaves nothing in the output buffer when start forks.
    std::fflush(stdout);

    Server server;
    int port = server.start();
    if (!port) {
        fail("the engine's server did not come up");
    }
    {
        // The same DSN, with the server's address and port added. The enclosing block closes this
        // connection before the server is stopped.
        Connection remote("DSN=ZuCloudBenchDsn;UID=bench;PWD=bench;SEM=1;SHN=127.0.0.1;SPN=" + std::to_string(port));
        // The server's VM starts cold: a long-running server has long compiled its paths, so
        // each TCP figure warms it with more rounds than the in-process ones need.
        constexpr int ServerWarmups = 4;
        // Runs before the TCP reads although it is printed last: the server has a database of its
        // own, and the final insert round leaves the full table that they read.
        double tcpInsert = best(
            [&] {
                createTable(remote, ReadTable);
                return insertRows(remote, ReadTable);
            },
            ServerWarmups);
        line("(c) TCP: bound block fetch", best([&] { return boundBlocks(remote, ReadTable); }, ServerWarmups), typed);
        line("(c) TCP: SQLGetData as text (to getString)",
             best([&] { return getDataText(remote, ReadTable); }, ServerWarmups), strings);
        line("(d) TCP: parameter array of 1,000 (to executeBatch)", tcpInsert, insertJdbc);
    }
    server.stop();
    return 0;
}
