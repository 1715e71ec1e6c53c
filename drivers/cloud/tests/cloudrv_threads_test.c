// Threads against libcloudrv.so under the unixODBC Driver Manager with the Driver Manager's
// threading off: the odbcinst.ini written for this program says Threading = 0, so no call is
// serialised on the way in, as ODBC 3 allows, and the driver alone keeps its handles whole.
// cloudrv_threads_launch.cpp starts the stand-in engine's server on loopback and runs this
// program once for each scenario and threading model, so that a crash ends one of them only:
//
//   cloud_threads_client <port> <scenario> <model>
//
// Scenarios:
//   own-env            8 threads, each with an environment and a connection of its own:
//                      connect, create a table, insert, select, check, drop, disconnect.
//   shared-env         the same, every connection on one environment.
//   shared-connection  8 threads on one connection, each with a statement of its own plus
//                      one allocated, named and dropped in every round.
//   cancel             one statement fetching thousands of rows while one thread cancels it
//                      and another reads its diagnostics (see cancelWhileFetching for why
//                      those two call the driver's own entries).
// Models: default (no THREADCAPABILITY), THREADSAFE, THREADPERCONNECTION, THREADPERDRIVER.
//
// The wide entries are called throughout: the driver exports them, so the Driver Manager
// converts nothing on the way. A wrong answer prints the scenario, the model, the call and
// its diagnostics, and the program exits 1; a watchdog aborts a scenario that does not end in
// time. ZU_STRESS_FACTOR multiplies the loops, and the watchdog's bound, for a long run.
#define _GNU_SOURCE

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

enum {
    Threads = 8,
    TextMax = 512,
    // The watchdog's bound for one scenario, in seconds, before the factor.
    WatchdogSeconds = 120,
    // The rows of the shared-connection table and of the cancel scenario's result.
    SharedRows = 60,
    LargeRows = 3000,
};

static const char* port;
static const char* scenario;
static const char* model; // as printed: "default" or the THREADCAPABILITY value
static const char* threadCapability; // null for the default
static int modelNumber;
static long factor = 1;

// The first wrong answer ends the other threads' loops too: what follows it is noise.
static atomic_int failures;
static atomic_int stopping;

static pthread_mutex_t printLock = PTHREAD_MUTEX_INITIALIZER;

// Who makes the calls, for the messages; the slot holds the call it made last, for the
// watchdog's.
typedef struct {
    int slot;
    char name[32];
} Worker;

enum { Slots = Threads + 1 };
static _Atomic(const char*) lastCall[Slots];
static char slotNames[Slots][32];

static void initWorker(Worker* w, int slot, const char* format, int number) {
    w->slot = slot;
    snprintf(w->name, sizeof w->name, format, number);
    snprintf(slotNames[slot], sizeof slotNames[slot], "%s", w->name);
    atomic_store(&lastCall[slot], "(none yet)");
}

static void note(const Worker* w, const char* call) { atomic_store(&lastCall[w->slot], call); }

static int stopped(void) { return atomic_load(&stopping) != 0; }

// ---------------------------------------------------------------- texts

static void widen(const char* text, SQLWCHAR* out, size_t size) {
    size_t i = 0;
    for (; text[i] && i + 1 < size; ++i) {
        out[i] = (SQLWCHAR)(unsigned char)text[i];
    }
    out[i] = 0;
}

static void narrow(const SQLWCHAR* text, char* out, size_t size) {
    size_t i = 0;
    for (; text[i] && i + 1 < size; ++i) {
        out[i] = text[i] < 0x80 ? (char)text[i] : '?';
    }
    out[i] = 0;
}

static const char* rcName(SQLRETURN rc) {
    switch (rc) {
    case SQL_SUCCESS:
        return "SQL_SUCCESS";
    case SQL_SUCCESS_WITH_INFO:
        return "SQL_SUCCESS_WITH_INFO";
    case SQL_NO_DATA:
        return "SQL_NO_DATA";
    case SQL_ERROR:
        return "SQL_ERROR";
    case SQL_INVALID_HANDLE:
        return "SQL_INVALID_HANDLE";
    case SQL_STILL_EXECUTING:
        return "SQL_STILL_EXECUTING";
    case SQL_NEED_DATA:
        return "SQL_NEED_DATA";
    default:
        return "an unknown return code";
    }
}

// The handle's diagnostic records, one a line.
static void describe(SQLSMALLINT type, SQLHANDLE handle, char* out, size_t size) {
    size_t used = 0;
    out[0] = 0;
    for (SQLSMALLINT i = 1; i <= 8; ++i) {
        SQLWCHAR state[6] = {0}, message[TextMax] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(type, handle, i, state, &native, message, TextMax, &length);
        if (!SQL_SUCCEEDED(rc)) {
            if (i == 1) {
                snprintf(out, size, "no diagnostic record (SQLGetDiagRecW gave %s)", rcName(rc));
            }
            return;
        }
        char s[6], m[TextMax];
        narrow(state, s, sizeof s);
        narrow(message, m, sizeof m);
        int n = snprintf(out + used, size - used, "%s[%s] %d %s", i > 1 ? "\n    " : "", s, (int)native, m);
        if (n < 0 || (size_t)n >= size - used) {
            return;
        }
        used += (size_t)n;
    }
}

// ---------------------------------------------------------------- failures

static void report(const Worker* w, const char* what, const char* diagnostics) {
    pthread_mutex_lock(&printLock);
    fprintf(stderr, "FAIL scenario %s, model %s, %s: %s\n", scenario, model, w->name, what);
    if (diagnostics) {
        fprintf(stderr, "    %s\n", diagnostics);
    }
    fflush(stderr);
    pthread_mutex_unlock(&printLock);
    atomic_fetch_add(&failures, 1);
    atomic_store(&stopping, 1);
}

// A wrong answer that is no call's return code.
static int wrong(const Worker* w, const char* format, ...) {
    char what[TextMax];
    va_list args;
    va_start(args, format);
    vsnprintf(what, sizeof what, format, args);
    va_end(args);
    report(w, what, NULL);
    return 0;
}

// A call's wrong answer, with what the handle says of it.
static int failedCall(const Worker* w, const char* call, SQLSMALLINT type, SQLHANDLE handle, SQLRETURN rc,
                      const char* expected) {
    char what[TextMax], diagnostics[4 * TextMax];
    snprintf(what, sizeof what, "%s returned %s%s%s", call, rcName(rc), expected ? ", expected " : "",
             expected ? expected : "");
    if (handle) {
        describe(type, handle, diagnostics, sizeof diagnostics);
    } else {
        snprintf(diagnostics, sizeof diagnostics, "(no handle to ask)");
    }
    report(w, what, diagnostics);
    return 0;
}

static int succeeded(const Worker* w, const char* call, SQLSMALLINT type, SQLHANDLE handle, SQLRETURN rc) {
    return SQL_SUCCEEDED(rc) ? 1 : failedCall(w, call, type, handle, rc, NULL);
}

// Makes the call, noting it as the worker's last; true when it succeeded, else false with the
// failure printed.
#define OK(w, type, handle, call) (note((w), #call), succeeded((w), #call, (type), (handle), (call)))

// ---------------------------------------------------------------- the watchdog

static pthread_mutex_t dogLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t dogWake;
static int scenarioOver;

static void* watch(void* unused) {
    (void)unused;
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += WatchdogSeconds * factor;
    pthread_mutex_lock(&dogLock);
    while (!scenarioOver) {
        if (pthread_cond_timedwait(&dogWake, &dogLock, &deadline) == ETIMEDOUT && !scenarioOver) {
            fprintf(stderr, "WATCHDOG: scenario %s, model %s did not end within %ld s; the last calls:\n", scenario,
                    model, (long)WatchdogSeconds * factor);
            for (int i = 0; i < Slots; ++i) {
                if (slotNames[i][0]) {
                    fprintf(stderr, "    %s: %s\n", slotNames[i], atomic_load(&lastCall[i]));
                }
            }
            fflush(stderr);
            abort();
        }
    }
    pthread_mutex_unlock(&dogLock);
    return NULL;
}

static pthread_t startWatchdog(void) {
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&dogWake, &attributes);
    pthread_condattr_destroy(&attributes);
    pthread_t dog;
    pthread_create(&dog, NULL, watch, NULL);
    return dog;
}

static void stopWatchdog(pthread_t dog) {
    pthread_mutex_lock(&dogLock);
    scenarioOver = 1;
    pthread_cond_broadcast(&dogWake);
    pthread_mutex_unlock(&dogLock);
    pthread_join(dog, NULL);
}

// ---------------------------------------------------------------- calls

static SQLHENV newEnvironment(const Worker* w) {
    SQLHENV env = SQL_NULL_HENV;
    if (!OK(w, SQL_HANDLE_ENV, SQL_NULL_HANDLE, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        return SQL_NULL_HENV;
    }
    if (!OK(w, SQL_HANDLE_ENV, env, SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0))) {
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        return SQL_NULL_HENV;
    }
    return env;
}

// Connects over TCP to the engine's server as the user, whose name is also the engine's
// database, with the model's THREADCAPABILITY and any further options.
static int connectAs(const Worker* w, SQLHDBC dbc, const char* user, const char* options) {
    char text[TextMax];
    snprintf(text, sizeof text, "DRIVER={ZuCloudDriver};SEM=1;SHN=127.0.0.1;SPN=%s;UID=%s;PWD=pw%s%s%s", port, user,
             threadCapability ? ";THREADCAPABILITY=" : "", threadCapability ? threadCapability : "", options);
    SQLWCHAR in[TextMax], out[1024];
    SQLSMALLINT length = 0;
    widen(text, in, TextMax);
    return OK(w, SQL_HANDLE_DBC, dbc,
              SQLDriverConnectW(dbc, NULL, in, SQL_NTS, out, 1024, &length, SQL_DRIVER_NOPROMPT));
}

static SQLRETURN execDirect(const Worker* w, SQLHSTMT stmt, const char* sql) {
    SQLWCHAR text[TextMax];
    widen(sql, text, TextMax);
    note(w, "SQLExecDirectW");
    return SQLExecDirectW(stmt, text, SQL_NTS);
}

static int run(const Worker* w, SQLHSTMT stmt, const char* sql) {
    char call[TextMax];
    snprintf(call, sizeof call, "SQLExecDirectW(%s)", sql);
    return succeeded(w, call, SQL_HANDLE_STMT, stmt, execDirect(w, stmt, sql));
}

// The one row of two numbers a query answers.
static int queryNumbers(const Worker* w, SQLHSTMT stmt, const char* sql, SQLBIGINT* first, SQLBIGINT* second) {
    SQLLEN indicator = 0;
    if (!run(w, stmt, sql) || !OK(w, SQL_HANDLE_STMT, stmt, SQLFetch(stmt)) ||
        !OK(w, SQL_HANDLE_STMT, stmt, SQLGetData(stmt, 1, SQL_C_SBIGINT, first, 0, &indicator)) ||
        !OK(w, SQL_HANDLE_STMT, stmt, SQLGetData(stmt, 2, SQL_C_SBIGINT, second, 0, &indicator))) {
        return 0;
    }
    note(w, "SQLFetch past the one row");
    SQLRETURN rc = SQLFetch(stmt);
    if (rc != SQL_NO_DATA) {
        return failedCall(w, "SQLFetch past the one row", SQL_HANDLE_STMT, stmt, rc, "SQL_NO_DATA");
    }
    return OK(w, SQL_HANDLE_STMT, stmt, SQLFreeStmt(stmt, SQL_CLOSE));
}

// Fetches the rows of "SELECT K, V ... ORDER BY K" into the bound key and value: the keys
// count up from 1 and each value is key * times; the count and the sum of the values.
static int fetchRows(const Worker* w, SQLHSTMT stmt, const SQLINTEGER* key, const SQLINTEGER* value,
                     SQLBIGINT times, long* rows, SQLBIGINT* sum) {
    *rows = 0;
    *sum = 0;
    for (;;) {
        note(w, "SQLFetch");
        SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA) {
            return 1;
        }
        if (!succeeded(w, "SQLFetch", SQL_HANDLE_STMT, stmt, rc)) {
            return 0;
        }
        ++*rows;
        if (*key != *rows || *value != *key * times) {
            return wrong(w, "row %ld holds K=%d V=%d, expected K=%ld V=%lld", *rows, (int)*key, (int)*value, *rows,
                         (long long)(*rows * times));
        }
        *sum += *value;
    }
}

// ---------------------------------------------------------------- own connections

typedef struct {
    Worker w;
    SQLHENV sharedEnv; // null: each round allocates an environment of its own
    long rounds;
} OwnArgs;

// One round of a thread with a connection of its own: the table in the thread's own
// database gets a number of rows that changes from round to round, and the count and the sum
// come back both from the engine's aggregate and from the rows fetched.
static int ownRound(const Worker* w, SQLHENV env, long round) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    int connected = 0, good = 0;
    char user[32], table[32], sql[TextMax];
    // The user names the engine's database: a thread's schema changes wait for no other's.
    snprintf(user, sizeof user, "stress%c", 'a' + w->slot);
    snprintf(table, sizeof table, "OWN_%s_%d", scenario[0] == 'o' ? "E" : "S", modelNumber);
    long n = 5 + (round * 3 + w->slot) % 11;
    SQLINTEGER key = 0, value = 0;
    SQLLEN rows = 0;
    do {
        if (!OK(w, SQL_HANDLE_ENV, env, SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
            dbc = SQL_NULL_HDBC;
            break;
        }
        if (!connectAs(w, dbc, user, "")) {
            break;
        }
        connected = 1;
        if (!OK(w, SQL_HANDLE_DBC, dbc, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
            stmt = SQL_NULL_HSTMT;
            break;
        }
        snprintf(sql, sizeof sql, "DROP TABLE %s IF EXISTS", table);
        if (!run(w, stmt, sql)) {
            break;
        }
        snprintf(sql, sizeof sql, "CREATE TABLE %s (K INTEGER PRIMARY KEY, V INTEGER)", table);
        if (!run(w, stmt, sql)) {
            break;
        }
        snprintf(sql, sizeof sql, "INSERT INTO %s VALUES (?, ?)", table);
        SQLWCHAR text[TextMax];
        widen(sql, text, TextMax);
        if (!OK(w, SQL_HANDLE_STMT, stmt, SQLPrepareW(stmt, text, SQL_NTS)) ||
            !OK(w, SQL_HANDLE_STMT, stmt,
                SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, NULL)) ||
            !OK(w, SQL_HANDLE_STMT, stmt,
                SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, NULL))) {
            break;
        }
        // The values are key * (slot + 1) + round: a thread that read another's table, or an
        // earlier round's, would see other sums.
        long k = 1;
        for (; k <= n; ++k) {
            key = (SQLINTEGER)k;
            value = (SQLINTEGER)(k * (w->slot + 1) + round);
            if (!OK(w, SQL_HANDLE_STMT, stmt, SQLExecute(stmt)) || !OK(w, SQL_HANDLE_STMT, stmt, SQLRowCount(stmt, &rows))) {
                break;
            }
            if (rows != 1) {
                wrong(w, "SQLRowCount after inserting key %ld gave %ld, expected 1", k, (long)rows);
                break;
            }
        }
        if (k <= n || !OK(w, SQL_HANDLE_STMT, stmt, SQLFreeStmt(stmt, SQL_RESET_PARAMS))) {
            break;
        }
        SQLBIGINT expectedSum = (SQLBIGINT)(w->slot + 1) * n * (n + 1) / 2 + (SQLBIGINT)round * n;
        SQLBIGINT count = 0, sum = 0;
        snprintf(sql, sizeof sql, "SELECT COUNT(*), SUM(V) FROM %s", table);
        if (!queryNumbers(w, stmt, sql, &count, &sum)) {
            break;
        }
        if (count != n || sum != expectedSum) {
            wrong(w, "%s gave %lld, %lld, expected %ld, %lld", sql, (long long)count, (long long)sum, n,
                  (long long)expectedSum);
            break;
        }
        // The rows themselves: consecutive keys, each value as inserted.
        snprintf(sql, sizeof sql, "SELECT K, V - %ld FROM %s ORDER BY K", round, table);
        SQLLEN keyLength = 0, valueLength = 0;
        long fetched = 0;
        SQLBIGINT fetchedSum = 0;
        if (!OK(w, SQL_HANDLE_STMT, stmt, SQLBindCol(stmt, 1, SQL_C_SLONG, &key, 0, &keyLength)) ||
            !OK(w, SQL_HANDLE_STMT, stmt, SQLBindCol(stmt, 2, SQL_C_SLONG, &value, 0, &valueLength)) ||
            !run(w, stmt, sql) || !fetchRows(w, stmt, &key, &value, w->slot + 1, &fetched, &fetchedSum) ||
            !OK(w, SQL_HANDLE_STMT, stmt, SQLFreeStmt(stmt, SQL_CLOSE)) ||
            !OK(w, SQL_HANDLE_STMT, stmt, SQLFreeStmt(stmt, SQL_UNBIND))) {
            break;
        }
        if (fetched != n || fetchedSum + (SQLBIGINT)round * n != expectedSum) {
            wrong(w, "%s fetched %ld rows of sum %lld, expected %ld of %lld", sql, fetched,
                  (long long)(fetchedSum + (SQLBIGINT)round * n), n, (long long)expectedSum);
            break;
        }
        snprintf(sql, sizeof sql, "DROP TABLE %s", table);
        if (!run(w, stmt, sql)) {
            break;
        }
        good = 1;
    } while (0);
    if (stmt && !OK(w, SQL_HANDLE_STMT, stmt, SQLFreeHandle(SQL_HANDLE_STMT, stmt))) {
        good = 0;
    }
    if (connected && !OK(w, SQL_HANDLE_DBC, dbc, SQLDisconnect(dbc))) {
        good = 0;
    }
    if (dbc && !OK(w, SQL_HANDLE_DBC, dbc, SQLFreeHandle(SQL_HANDLE_DBC, dbc))) {
        good = 0;
    }
    return good;
}

static void* ownConnection(void* arg) {
    OwnArgs* a = arg;
    for (long round = 0; round < a->rounds && !stopped(); ++round) {
        SQLHENV env = a->sharedEnv ? a->sharedEnv : newEnvironment(&a->w);
        if (!env) {
            break;
        }
        int good = ownRound(&a->w, env, round);
        if (!a->sharedEnv && !OK(&a->w, SQL_HANDLE_ENV, env, SQLFreeHandle(SQL_HANDLE_ENV, env))) {
            good = 0;
        }
        if (!good) {
            break;
        }
    }
    return NULL;
}

static int ownConnections(int shared) {
    Worker setup;
    initWorker(&setup, Threads, "the set-up", 0);
    SQLHENV env = SQL_NULL_HENV;
    if (shared && !(env = newEnvironment(&setup))) {
        return 0;
    }
    OwnArgs args[Threads];
    pthread_t threads[Threads];
    for (int i = 0; i < Threads; ++i) {
        initWorker(&args[i].w, i, "thread %d", i);
        args[i].sharedEnv = env;
        args[i].rounds = 40 * factor;
        pthread_create(&threads[i], NULL, ownConnection, &args[i]);
    }
    for (int i = 0; i < Threads; ++i) {
        pthread_join(threads[i], NULL);
    }
    if (env && !OK(&setup, SQL_HANDLE_ENV, env, SQLFreeHandle(SQL_HANDLE_ENV, env))) {
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- one shared connection

typedef struct {
    Worker w;
    SQLHDBC dbc;
    const char* table;
    long rounds;
} SharedArgs;

static int readCursorName(const Worker* w, SQLHSTMT stmt, char* out, size_t size) {
    SQLWCHAR name[64] = {0};
    SQLSMALLINT length = 0;
    if (!OK(w, SQL_HANDLE_STMT, stmt, SQLGetCursorNameW(stmt, name, 64, &length))) {
        return 0;
    }
    narrow(name, out, size);
    if (length != (SQLSMALLINT)strlen(out)) {
        return wrong(w, "SQLGetCursorNameW gave \"%s\" with the length %d", out, (int)length);
    }
    return 1;
}

// The cursor names the connection's live statements hold, two a thread (its own statement
// and the round's second one): no two may be alike.
static struct {
    pthread_mutex_t lock;
    char names[2 * Threads][64];
} liveNames = {PTHREAD_MUTEX_INITIALIZER, {{0}}};

static int holdName(const Worker* w, int which, const char* name) {
    int mine = 2 * w->slot + which, other = -1;
    pthread_mutex_lock(&liveNames.lock);
    for (int i = 0; i < 2 * Threads && other < 0; ++i) {
        if (i != mine && strcasecmp(liveNames.names[i], name) == 0) {
            other = i;
        }
    }
    snprintf(liveNames.names[mine], sizeof liveNames.names[mine], "%s", other < 0 ? name : "");
    pthread_mutex_unlock(&liveNames.lock);
    return other < 0 ? 1 : wrong(w, "the cursor name %s is also held by a live statement of thread %d", name, other / 2);
}

static void letGoOfName(const Worker* w, int which) {
    pthread_mutex_lock(&liveNames.lock);
    liveNames.names[2 * w->slot + which][0] = 0;
    pthread_mutex_unlock(&liveNames.lock);
}

// A name the driver made for a statement the application did not name; ODBC's begin so.
static int driverMadeName(const Worker* w, const char* name) {
    return strncmp(name, "SQL_CUR", 7) == 0 ? 1 : wrong(w, "the driver named a cursor \"%s\"", name);
}

// Each round: a second statement is allocated, in every other round named and asked its
// name; both statements run a query whose rows are known from the round, the second one's
// cursor stays open while the first fetches, and the second statement is dropped with its
// cursor open, while the other threads' statements run. The names the driver makes for the
// statements left unnamed, and the names given, are never two alike on the connection.
static void* sharedConnection(void* arg) {
    SharedArgs* a = arg;
    const Worker* w = &a->w;
    SQLHSTMT own = SQL_NULL_HSTMT;
    SQLINTEGER key = 0, value = 0;
    SQLLEN keyLength = 0, valueLength = 0;
    if (!OK(w, SQL_HANDLE_DBC, a->dbc, SQLAllocHandle(SQL_HANDLE_STMT, a->dbc, &own))) {
        return NULL;
    }
    if (!OK(w, SQL_HANDLE_STMT, own, SQLBindCol(own, 1, SQL_C_SLONG, &key, 0, &keyLength)) ||
        !OK(w, SQL_HANDLE_STMT, own, SQLBindCol(own, 2, SQL_C_SLONG, &value, 0, &valueLength))) {
        SQLFreeHandle(SQL_HANDLE_STMT, own);
        return NULL;
    }
    char sql[TextMax], name[32], held[64];
    for (long round = 0; round < a->rounds && !stopped(); ++round) {
        SQLHSTMT extra = SQL_NULL_HSTMT;
        if (!OK(w, SQL_HANDLE_DBC, a->dbc, SQLAllocHandle(SQL_HANDLE_STMT, a->dbc, &extra))) {
            break;
        }
        int good = 0;
        int named = round % 2 == 0;
        do {
            snprintf(name, sizeof name, "C%d_%ld", w->slot, round);
            SQLWCHAR wide[32];
            widen(name, wide, 32);
            if (named && !OK(w, SQL_HANDLE_STMT, extra, SQLSetCursorNameW(extra, wide, SQL_NTS))) {
                break;
            }
            long n = 1 + (w->slot * 7 + round) % SharedRows;
            snprintf(sql, sizeof sql, "SELECT COUNT(*), SUM(V) FROM %s WHERE K >= %ld", a->table, n);
            if (!run(w, extra, sql) || !readCursorName(w, extra, held, sizeof held)) {
                break;
            }
            if (named && strcmp(held, name) != 0) {
                wrong(w, "SQLGetCursorNameW gave \"%s\", expected \"%s\" as set", held, name);
                break;
            }
            if ((!named && !driverMadeName(w, held)) || !holdName(w, 1, held)) {
                break;
            }
            snprintf(sql, sizeof sql, "SELECT K, V FROM %s WHERE K <= %ld ORDER BY K", a->table, n);
            long rows = 0;
            SQLBIGINT sum = 0;
            if (!run(w, own, sql)) {
                break;
            }
            if (round == 0 && (!readCursorName(w, own, held, sizeof held) || !driverMadeName(w, held) ||
                               !holdName(w, 0, held))) {
                break;
            }
            if (!fetchRows(w, own, &key, &value, 5, &rows, &sum) ||
                !OK(w, SQL_HANDLE_STMT, own, SQLFreeStmt(own, SQL_CLOSE))) {
                break;
            }
            if (rows != n || sum != 5 * n * (n + 1) / 2) {
                wrong(w, "%s fetched %ld rows of sum %lld, expected %ld of %lld", sql, rows, (long long)sum, n,
                      (long long)(5 * n * (n + 1) / 2));
                break;
            }
            SQLBIGINT count = 0, total = 0;
            SQLLEN indicator = 0;
            if (!OK(w, SQL_HANDLE_STMT, extra, SQLFetch(extra)) ||
                !OK(w, SQL_HANDLE_STMT, extra, SQLGetData(extra, 1, SQL_C_SBIGINT, &count, 0, &indicator)) ||
                !OK(w, SQL_HANDLE_STMT, extra, SQLGetData(extra, 2, SQL_C_SBIGINT, &total, 0, &indicator))) {
                break;
            }
            SQLBIGINT expectedCount = SharedRows - n + 1;
            SQLBIGINT expectedTotal = 5 * ((SQLBIGINT)SharedRows * (SharedRows + 1) / 2 - (SQLBIGINT)(n - 1) * n / 2);
            if (count != expectedCount || total != expectedTotal) {
                wrong(w, "SELECT COUNT(*), SUM(V) ... WHERE K >= %ld gave %lld, %lld, expected %lld, %lld", n,
                      (long long)count, (long long)total, (long long)expectedCount, (long long)expectedTotal);
                break;
            }
            good = 1;
        } while (0);
        letGoOfName(w, 1);
        if (!OK(w, SQL_HANDLE_STMT, extra, SQLFreeStmt(extra, SQL_DROP)) || !good) {
            break;
        }
    }
    letGoOfName(w, 0);
    OK(w, SQL_HANDLE_STMT, own, SQLFreeHandle(SQL_HANDLE_STMT, own));
    return NULL;
}

static int sharedConnections(void) {
    Worker setup;
    initWorker(&setup, Threads, "the set-up", 0);
    SQLHENV env = newEnvironment(&setup);
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!env) {
        return 0;
    }
    char table[32], sql[TextMax];
    snprintf(table, sizeof table, "SHARED_%d", modelNumber);
    int good = 0, connected = 0;
    if (!OK(&setup, SQL_HANDLE_ENV, env, SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        dbc = SQL_NULL_HDBC;
    } else if ((connected = connectAs(&setup, dbc, "tester", "")) &&
               OK(&setup, SQL_HANDLE_DBC, dbc, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
        snprintf(sql, sizeof sql, "DROP TABLE %s IF EXISTS", table);
        good = run(&setup, stmt, sql);
        snprintf(sql, sizeof sql, "CREATE TABLE %s (K INTEGER PRIMARY KEY, V INTEGER)", table);
        good = good && run(&setup, stmt, sql);
        snprintf(sql, sizeof sql, "INSERT INTO %s SELECT X, X * 5 FROM UNNEST(SEQUENCE_ARRAY(1, %d, 1)) AS T(X)",
                 table, SharedRows);
        good = good && run(&setup, stmt, sql);
        good = OK(&setup, SQL_HANDLE_STMT, stmt, SQLFreeHandle(SQL_HANDLE_STMT, stmt)) && good;
    }
    if (good) {
        SharedArgs args[Threads];
        pthread_t threads[Threads];
        for (int i = 0; i < Threads; ++i) {
            initWorker(&args[i].w, i, "thread %d", i);
            args[i].dbc = dbc;
            args[i].table = table;
            args[i].rounds = 100 * factor;
            pthread_create(&threads[i], NULL, sharedConnection, &args[i]);
        }
        for (int i = 0; i < Threads; ++i) {
            pthread_join(threads[i], NULL);
        }
    }
    if (connected) {
        good = OK(&setup, SQL_HANDLE_DBC, dbc, SQLDisconnect(dbc)) && good;
    }
    if (dbc) {
        good = OK(&setup, SQL_HANDLE_DBC, dbc, SQLFreeHandle(SQL_HANDLE_DBC, dbc)) && good;
    }
    return OK(&setup, SQL_HANDLE_ENV, env, SQLFreeHandle(SQL_HANDLE_ENV, env)) && good;
}

// ---------------------------------------------------------------- cancel and diagnostics

// The driver's statement handle the canceller and the diagnostics reader work on. Over TCP a
// cancel that meets a request under way ends the link to the engine (the engine protocol has
// no cancel request), so the fetcher connects again now and then: it takes the statement
// away first, and waits until neither helper is inside a call on it.
static struct {
    pthread_mutex_t lock;
    pthread_cond_t changed;
    SQLHSTMT stmt;
    int users;
    int over;
} target = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, SQL_NULL_HSTMT, 0, 0};

static SQLHSTMT borrow(void) {
    pthread_mutex_lock(&target.lock);
    while (!target.stmt && !target.over) {
        pthread_cond_wait(&target.changed, &target.lock);
    }
    SQLHSTMT stmt = target.over ? SQL_NULL_HSTMT : target.stmt;
    if (stmt) {
        ++target.users;
    }
    pthread_mutex_unlock(&target.lock);
    return stmt;
}

static void giveBack(void) {
    pthread_mutex_lock(&target.lock);
    if (--target.users == 0) {
        pthread_cond_broadcast(&target.changed);
    }
    pthread_mutex_unlock(&target.lock);
}

static void withdraw(void) {
    pthread_mutex_lock(&target.lock);
    target.stmt = SQL_NULL_HSTMT;
    while (target.users) {
        pthread_cond_wait(&target.changed, &target.lock);
    }
    pthread_mutex_unlock(&target.lock);
}

static void offer(SQLHSTMT stmt) {
    pthread_mutex_lock(&target.lock);
    target.stmt = stmt;
    pthread_cond_broadcast(&target.changed);
    pthread_mutex_unlock(&target.lock);
}

static void endHelpers(void) {
    pthread_mutex_lock(&target.lock);
    target.over = 1;
    pthread_cond_broadcast(&target.changed);
    pthread_mutex_unlock(&target.lock);
}

// The driver's own entries, for the canceller and the diagnostics reader.
static struct {
    SQLRETURN (*cancel)(SQLHSTMT);
    SQLRETURN (*diagRec)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*, SQLSMALLINT,
                         SQLSMALLINT*);
    SQLRETURN (*diagField)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);
} driver;

static int findDriverEntries(const Worker* w) {
    // Loaded by the Driver Manager by now, and kept (DontDLClose).
    void* library = dlopen(ZU_CLOUDRV, RTLD_NOW | RTLD_NOLOAD);
    if (!library) {
        return wrong(w, "the driver %s is not loaded: %s", ZU_CLOUDRV, dlerror());
    }
    *(void**)&driver.cancel = dlsym(library, "SQLCancel");
    *(void**)&driver.diagRec = dlsym(library, "SQLGetDiagRecW");
    *(void**)&driver.diagField = dlsym(library, "SQLGetDiagFieldW");
    if (!driver.cancel || !driver.diagRec || !driver.diagField) {
        return wrong(w, "the driver exports no SQLCancel, SQLGetDiagRecW or SQLGetDiagFieldW");
    }
    return 1;
}

static atomic_long cancelsIssued, diagnosticsRead, recordsSeen;

static void doze(unsigned* seed, int most) {
    struct timespec t = {0, (long)(rand_r(seed) % (unsigned)(most + 1)) * 1000000L};
    nanosleep(&t, NULL);
}

// SQLCancel again and again, at random intervals of a few milliseconds and now and then
// longer, so that some fetches get far and some do not. From another thread it may only say SQL_SUCCESS or
// SQL_ERROR, and nothing here makes it fail.
static void* canceller(void* arg) {
    const Worker* w = arg;
    unsigned seed = 12345u + (unsigned)modelNumber;
    for (SQLHSTMT stmt; !stopped() && (stmt = borrow());) {
        note(w, "SQLCancel");
        SQLRETURN rc = driver.cancel(stmt);
        if (rc != SQL_SUCCESS) {
            wrong(w, "SQLCancel returned %s, expected SQL_SUCCESS", rcName(rc));
        }
        giveBack();
        atomic_fetch_add(&cancelsIssued, 1);
        // Now and then a longer pause lets a whole result come.
        doze(&seed, rand_r(&seed) % 4 == 0 ? 40 : 3);
    }
    return NULL;
}

// A record as SQLGetDiagRecW and SQLGetDiagFieldW give it: another thread's call may discard
// the records between two reads (SQL_NO_DATA then), but a record that is read has a real
// SQLSTATE and a message.
static int checkRecord(const Worker* w, const char* call, SQLRETURN rc, const SQLWCHAR* state,
                       const SQLWCHAR* message, int* present) {
    *present = 0;
    if (rc == SQL_NO_DATA) {
        return 1;
    }
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
        return wrong(w, "%s returned %s", call, rcName(rc));
    }
    *present = 1;
    char s[16], m[TextMax] = "-";
    narrow(state, s, sizeof s);
    if (message) {
        narrow(message, m, sizeof m);
    }
    if (strlen(s) != 5 || strcmp(s, "00000") == 0 || !m[0]) {
        return wrong(w, "%s gave the record [%s] \"%s\"", call, s, m);
    }
    return 1;
}

static void* diagnosticsReader(void* arg) {
    const Worker* w = arg;
    for (SQLHSTMT stmt; !stopped() && (stmt = borrow());) {
        SQLINTEGER count = -1;
        note(w, "SQLGetDiagFieldW(SQL_DIAG_NUMBER)");
        SQLRETURN rc = driver.diagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &count, 0, NULL);
        int good = 1;
        if (rc != SQL_SUCCESS || count < 0) {
            good = wrong(w, "SQLGetDiagFieldW(SQL_DIAG_NUMBER) returned %s with %d", rcName(rc), (int)count);
        }
        for (SQLSMALLINT i = 1; good && i <= count && i <= 3; ++i) {
            SQLWCHAR state[6] = {0}, message[TextMax] = {0}, field[8] = {0};
            SQLINTEGER native = 0;
            SQLSMALLINT length = 0;
            int present = 0;
            note(w, "SQLGetDiagRecW");
            rc = driver.diagRec(SQL_HANDLE_STMT, stmt, i, state, &native, message, TextMax, &length);
            good = checkRecord(w, "SQLGetDiagRecW", rc, state, message, &present);
            if (!good || !present) {
                break;
            }
            atomic_fetch_add(&recordsSeen, 1);
            note(w, "SQLGetDiagFieldW(SQL_DIAG_SQLSTATE)");
            rc = driver.diagField(SQL_HANDLE_STMT, stmt, i, SQL_DIAG_SQLSTATE, field, sizeof field, &length);
            good = checkRecord(w, "SQLGetDiagFieldW(SQL_DIAG_SQLSTATE)", rc, field, NULL, &present);
        }
        giveBack();
        atomic_fetch_add(&diagnosticsRead, 1);
        if (!good) {
            break;
        }
    }
    return NULL;
}

// What a failed call of the fetcher says: true when a cancel ended it (HY008), else false
// after printing what it was. The record must be there: a cancel neither posts records nor
// discards the cancelled call's, and one that finds no call running has no effect at all.
static int endedByCancel(const Worker* w, const char* call, SQLHSTMT stmt, SQLRETURN rc, const char* expected) {
    SQLWCHAR state[6] = {0}, message[TextMax] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN got = SQLGetDiagRecW(SQL_HANDLE_STMT, stmt, 1, state, &native, message, TextMax, &length);
    char s[6], m[TextMax];
    narrow(state, s, sizeof s);
    narrow(message, m, sizeof m);
    if (rc == SQL_ERROR && SQL_SUCCEEDED(got) && strcmp(s, "HY008") == 0) {
        return 1;
    }
    if (!SQL_SUCCEEDED(got)) {
        wrong(w, "%s returned %s without a diagnostic record (SQLGetDiagRecW gave %s)", call, rcName(rc), rcName(got));
    } else if (strcmp(s, "00000") == 0 || strlen(s) != 5 || !m[0]) {
        wrong(w, "%s returned %s with the record [%s] \"%s\"", call, rcName(rc), s, m);
    } else {
        failedCall(w, call, SQL_HANDLE_STMT, stmt, rc, expected);
    }
    return 0;
}

typedef struct {
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    SQLINTEGER key, value;
    SQLLEN keyLength, valueLength;
    int connected;
} Fetching;

// The connection the large result is fetched on, in small blocks so that a fetch goes to the
// engine many times.
static int openFetching(const Worker* w, Fetching* f) {
    f->dbc = SQL_NULL_HDBC;
    f->stmt = SQL_NULL_HSTMT;
    if (!OK(w, SQL_HANDLE_ENV, f->env, SQLAllocHandle(SQL_HANDLE_DBC, f->env, &f->dbc))) {
        f->dbc = SQL_NULL_HDBC;
        return 0;
    }
    if (!connectAs(w, f->dbc, "tester", ";FetchSize=40")) {
        return 0;
    }
    f->connected = 1;
    if (!OK(w, SQL_HANDLE_DBC, f->dbc, SQLAllocHandle(SQL_HANDLE_STMT, f->dbc, &f->stmt))) {
        f->stmt = SQL_NULL_HSTMT;
        return 0;
    }
    return OK(w, SQL_HANDLE_STMT, f->stmt, SQLBindCol(f->stmt, 1, SQL_C_SLONG, &f->key, 0, &f->keyLength)) &&
           OK(w, SQL_HANDLE_STMT, f->stmt, SQLBindCol(f->stmt, 2, SQL_C_SLONG, &f->value, 0, &f->valueLength));
}

static int closeFetching(const Worker* w, Fetching* f) {
    int good = 1;
    if (f->stmt) {
        good = OK(w, SQL_HANDLE_STMT, f->stmt, SQLFreeHandle(SQL_HANDLE_STMT, f->stmt));
        f->stmt = SQL_NULL_HSTMT;
    }
    if (f->dbc) {
        // Over a link a cancel ended as well.
        if (f->connected) {
            good = OK(w, SQL_HANDLE_DBC, f->dbc, SQLDisconnect(f->dbc)) && good;
        }
        f->connected = 0;
        good = OK(w, SQL_HANDLE_DBC, f->dbc, SQLFreeHandle(SQL_HANDLE_DBC, f->dbc)) && good;
        f->dbc = SQL_NULL_HDBC;
    }
    return good;
}

// The driver's own handle of the fetcher's statement, as the Driver Manager knows it.
static SQLHSTMT driverStatement(Fetching* f) {
    SQLHSTMT own = f->stmt;
    if (!SQL_SUCCEEDED(SQLGetInfoW(f->dbc, SQL_DRIVER_HSTMT, &own, sizeof own, NULL))) {
        return SQL_NULL_HSTMT;
    }
    return own;
}

// Each round executes the query and fetches until SQL_NO_DATA or a cancel ends it: the rows
// that come are checked one by one (consecutive keys, each value three times its key), a
// complete result has them all, and a cancelled one is a prefix of it. Then the cursor is
// closed, which a cancel may also meet (HY008, and the close is made again), and a link the
// cancel ended is replaced by a new connection.
static int cancelRounds(const Worker* w, Fetching* f, const char* table, long rounds, long* complete, long* cancelled,
                        long* reconnects) {
    char sql[TextMax];
    snprintf(sql, sizeof sql, "SELECT K, V FROM %s ORDER BY K", table);
    const long long expectedSum = 3LL * LargeRows * (LargeRows + 1) / 2;
    for (long round = 0; round < rounds && !stopped(); ++round) {
        SQLRETURN rc = execDirect(w, f->stmt, sql);
        long rows = 0;
        long long sum = 0;
        if (SQL_SUCCEEDED(rc)) {
            for (;;) {
                note(w, "SQLFetch");
                rc = SQLFetch(f->stmt);
                if (rc == SQL_NO_DATA) {
                    if (rows != LargeRows || sum != expectedSum) {
                        return wrong(w, "the whole result came as %ld rows of sum %lld, expected %d of %lld", rows,
                                     sum, LargeRows, expectedSum);
                    }
                    ++*complete;
                    break;
                }
                if (rc == SQL_SUCCESS_WITH_INFO) {
                    // No warning is expected here; if one comes, it must have its record.
                    int present = 0;
                    SQLWCHAR state[6] = {0}, message[TextMax] = {0};
                    SQLINTEGER native = 0;
                    SQLSMALLINT length = 0;
                    SQLRETURN got = SQLGetDiagRecW(SQL_HANDLE_STMT, f->stmt, 1, state, &native, message, TextMax,
                                                   &length);
                    if (got == SQL_NO_DATA) {
                        return wrong(w, "SQLFetch returned SQL_SUCCESS_WITH_INFO without a diagnostic record");
                    }
                    if (!checkRecord(w, "SQLGetDiagRecW after SQLFetch", got, state, message, &present)) {
                        return 0;
                    }
                }
                if (!SQL_SUCCEEDED(rc)) {
                    if (!endedByCancel(w, "SQLFetch", f->stmt, rc, "success, SQL_NO_DATA or HY008")) {
                        return 0;
                    }
                    ++*cancelled;
                    break;
                }
                ++rows;
                if (f->key != rows || f->value != 3 * f->key) {
                    return wrong(w, "row %ld holds K=%d V=%d, expected K=%ld V=%ld", rows, (int)f->key, (int)f->value,
                                 rows, 3 * rows);
                }
                sum += f->value;
            }
            if (rows > LargeRows || sum != 3LL * rows * (rows + 1) / 2) {
                return wrong(w, "%ld rows of sum %lld came before the end", rows, sum);
            }
        } else if (endedByCancel(w, "SQLExecDirectW", f->stmt, rc, "success or HY008")) {
            ++*cancelled;
        } else {
            return 0;
        }
        for (int tries = 0;; ++tries) {
            note(w, "SQLFreeStmt(SQL_CLOSE)");
            rc = SQLFreeStmt(f->stmt, SQL_CLOSE);
            if (SQL_SUCCEEDED(rc)) {
                break;
            }
            if (!endedByCancel(w, "SQLFreeStmt(SQL_CLOSE)", f->stmt, rc, "success or HY008")) {
                return 0;
            }
            if (tries == 1000) {
                return wrong(w, "SQLFreeStmt(SQL_CLOSE) was cancelled 1000 times in a row");
            }
        }
        SQLUINTEGER dead = SQL_CD_FALSE;
        if (!OK(w, SQL_HANDLE_DBC, f->dbc, SQLGetConnectAttrW(f->dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, NULL))) {
            return 0;
        }
        if (dead == SQL_CD_TRUE) {
            withdraw();
            ++*reconnects;
            if (!closeFetching(w, f) || !openFetching(w, f)) {
                return 0;
            }
            offer(driverStatement(f));
        }
    }
    return 1;
}

// The fetcher goes through the Driver Manager as any application does. The canceller and the
// diagnostics reader call the driver's own SQLCancel, SQLGetDiagRecW and SQLGetDiagFieldW with
// the driver's handle of the statement (SQL_DRIVER_HSTMT): unixODBC's own SQLCancel frees the
// statement's records it holds and moves its state machine as SQLFreeStmt(SQL_CLOSE) would,
// and with Threading = 0 it does so under the other threads' calls on the same handle, which
// would be the Driver Manager's failure to report, not the driver's.
static int cancelWhileFetching(void) {
    Worker fetcher, cancelling, reading;
    initWorker(&fetcher, 0, "the fetcher", 0);
    initWorker(&cancelling, 1, "the canceller", 0);
    initWorker(&reading, 2, "the diagnostics reader", 0);
    Fetching f = {0};
    if (!(f.env = newEnvironment(&fetcher))) {
        return 0;
    }
    char table[32], sql[TextMax];
    snprintf(table, sizeof table, "LARGE_%d", modelNumber);
    int good = openFetching(&fetcher, &f);
    snprintf(sql, sizeof sql, "DROP TABLE %s IF EXISTS", table);
    good = good && run(&fetcher, f.stmt, sql);
    snprintf(sql, sizeof sql, "CREATE TABLE %s (K INTEGER PRIMARY KEY, V INTEGER)", table);
    good = good && run(&fetcher, f.stmt, sql);
    snprintf(sql, sizeof sql, "INSERT INTO %s SELECT X, X * 3 FROM UNNEST(SEQUENCE_ARRAY(1, %d, 1)) AS T(X)", table,
             LargeRows);
    good = good && run(&fetcher, f.stmt, sql);
    good = good && findDriverEntries(&fetcher);
    SQLHSTMT own = good ? driverStatement(&f) : SQL_NULL_HSTMT;
    if (good && !own) {
        good = wrong(&fetcher, "SQLGetInfoW(SQL_DRIVER_HSTMT) gave no handle");
    }
    long complete = 0, cancelled = 0, reconnects = 0;
    if (good) {
        pthread_t helpers[2];
        offer(own);
        pthread_create(&helpers[0], NULL, canceller, &cancelling);
        pthread_create(&helpers[1], NULL, diagnosticsReader, &reading);
        good = cancelRounds(&fetcher, &f, table, 60 * factor, &complete, &cancelled, &reconnects);
        endHelpers();
        pthread_join(helpers[0], NULL);
        pthread_join(helpers[1], NULL);
    }
    good = closeFetching(&fetcher, &f) && good;
    good = OK(&fetcher, SQL_HANDLE_ENV, f.env, SQLFreeHandle(SQL_HANDLE_ENV, f.env)) && good;
    printf("  %ld rounds complete, %ld ended by a cancel; %ld new connections; %ld cancels, %ld diagnostics reads "
           "seeing %ld records\n",
           complete, cancelled, reconnects, atomic_load(&cancelsIssued), atomic_load(&diagnosticsRead),
           atomic_load(&recordsSeen));
    return good;
}

// ---------------------------------------------------------------- the program

int main(int argc, char** argv) {
    static const char* const models[] = {"default", "THREADSAFE", "THREADPERCONNECTION", "THREADPERDRIVER"};
    static const char* const scenarios[] = {"own-env", "shared-env", "shared-connection", "cancel"};
    if (argc != 4) {
        fprintf(stderr, "usage: %s <engine port> <scenario> <model>\n", argv[0]);
        return 2;
    }
    port = argv[1];
    scenario = argv[2];
    model = argv[3];
    modelNumber = -1;
    for (int i = 0; i < 4; ++i) {
        if (strcmp(model, models[i]) == 0) {
            modelNumber = i;
        }
    }
    int scenarioNumber = -1;
    for (int i = 0; i < 4; ++i) {
        if (strcmp(scenario, scenarios[i]) == 0) {
            scenarioNumber = i;
        }
    }
    if (modelNumber < 0 || scenarioNumber < 0) {
        fprintf(stderr, "unknown scenario or model: %s %s\n", scenario, model);
        return 2;
    }
    threadCapability = modelNumber ? model : NULL;
    const char* more = getenv("ZU_STRESS_FACTOR");
    if (more && atol(more) > 1) {
        factor = atol(more);
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    printf("scenario %s, model %s\n", scenario, model);
    fflush(stdout);
    pthread_t dog = startWatchdog();
    int good = scenarioNumber == 0   ? ownConnections(0)
               : scenarioNumber == 1 ? ownConnections(1)
               : scenarioNumber == 2 ? sharedConnections()
                                     : cancelWhileFetching();
    stopWatchdog(dog);
    clock_gettime(CLOCK_MONOTONIC, &end);
    double seconds = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    int failed = !good || atomic_load(&failures) != 0;
    printf("%s: scenario %s, model %s, %.1f s\n", failed ? "FAILED" : "passed", scenario, model, seconds);
    fflush(stdout);
    return failed ? 1 : 0;
}
