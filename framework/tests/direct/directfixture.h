// What a direct test of the scripted test driver stands on: the driver loaded for the suite,
// a script (and a log) in temporary files, an environment and connections that the fixture
// frees after each test.
#pragma once

#include "directcalls.h"
#include "testdrv.h"

#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// keepInstaller: connecting reads the profiles through the installer, which caches what it
// read in memory of its own; kept loaded, that memory stays reachable when the driver goes.
inline void loadTestDriver(bool keepInstaller) {
    if (keepInstaller) {
        static void* const installer = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
        (void)installer;
    }
    library = dlopen(ZU_TESTDRV, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
}

inline std::string temporaryFile(const std::string& pattern) {
    std::string name = pattern;
    int fd = mkstemp(name.data());
    EXPECT_GE(fd, 0);
    close(fd);
    return name;
}

class DirectFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { loadTestDriver(false); }
    static void TearDownTestSuite() { dlclose(library); }

    void TearDown() override { closeAll(); }

    // Frees the connections and the environment and forgets the files, so that a test can
    // open again.
    void closeAll() {
        for (SQLHDBC c : connections) {
            EXPECT_EQ(freeHandle(SQL_HANDLE_DBC, c), SQL_SUCCESS);
        }
        if (env) {
            EXPECT_EQ(freeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
        }
        connections.clear();
        dbc = env = stmt = nullptr;
        unsetenv(TestDriverScriptVariable);
        if (!scriptPath.empty()) {
            std::remove(scriptPath.c_str());
        }
        if (!logPath.empty()) {
            std::remove(logPath.c_str());
        }
        scriptPath.clear();
        logPath.clear();
    }

    // The driver's script in /tmp/zu<tag>script.XXXXXX; with a log, the script ends by
    // naming /tmp/zu<tag>log.XXXXXX as the driver's log.
    void writeScript(const std::string& tag, const std::string& script, bool withLog = true) {
        scriptPath = temporaryFile("/tmp/zu" + tag + "script.XXXXXX");
        if (withLog) {
            logPath = temporaryFile("/tmp/zu" + tag + "log.XXXXXX");
            std::ofstream(scriptPath) << script << "\nlog " << logPath << "\n";
        } else {
            std::ofstream(scriptPath) << script << "\n";
        }
        setenv(TestDriverScriptVariable, scriptPath.c_str(), 1);
    }

    void allocEnv(SQLINTEGER version = SQL_OV_ODBC3) {
        ASSERT_EQ(allocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
        ASSERT_EQ(ODBC(SQLSetEnvAttr, SQLHENV, SQLINTEGER, SQLPOINTER,
                       SQLINTEGER)(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQLLEN(version)), 0),
                  SQL_SUCCESS);
    }
    // A connection of the environment through SQLConnectW, freed by the fixture.
    void connectDsn(SQLHDBC* out) {
        ASSERT_EQ(allocHandle(SQL_HANDLE_DBC, env, out), SQL_SUCCESS);
        connections.push_back(*out);
        SQLWCHAR dsn[] = {'D', 0};
        ASSERT_EQ(ODBC(SQLConnectW, SQLHDBC, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                       SQLSMALLINT)(*out, dsn, SQL_NTS, nullptr, 0, nullptr, 0),
                  SQL_SUCCESS);
    }
    // The environment, one connection and one statement on it.
    void openStatement(SQLINTEGER version = SQL_OV_ODBC3) {
        ASSERT_NO_FATAL_FAILURE(allocEnv(version));
        ASSERT_NO_FATAL_FAILURE(connectDsn(&dbc));
        ASSERT_EQ(allocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    }

    // The lines of the driver's log that start with prefix.
    std::vector<std::string> log(const char* prefix = "") {
        std::ifstream in(logPath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(prefix, 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    int lineAt(const std::string& wanted) {
        std::vector<std::string> lines = log();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == wanted) {
                return int(i);
            }
        }
        return -1;
    }
    // Waits until the log holds the line: at most 30 s, for a line that is on its way
    // however loaded the machine.
    bool waitFor(const std::string& line) {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             std::chrono::steady_clock::now() < end;) {
            if (lineAt(line) >= 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return lineAt(line) >= 0;
    }

    std::string scriptPath, logPath;
    SQLHENV env = nullptr;
    std::vector<SQLHDBC> connections;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
};
