// Parameters and execution of the scripted test driver under the unixODBC Driver Manager,
// driven by pyodbc: execute with parameters, executemany one set at a time and with
// fast_executemany (one parameter array), data at execution of long values, row counts.
#include "dmfixture.h"
#include "testdrv.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs small Python programs with pyodbc in a child process and compares what the driver logged
// with the expected parameters and executions. The driver script, its log and the program are
// three temporary files made for each test. The child finds the script through an environment
// variable, so that is set before run starts it. After run returns, driverLines picks the
// parameter and execution lines out of the log, while the returned output shows what the program
// printed.
class PyodbcExecution : public ::testing::Test {
protected:
    void SetUp() override {
        scriptPath = temporaryFile("/tmp/zudmexec.XXXXXX");
        logPath = temporaryFile("/tmp/zudmexeclog.XXXXXX");
        programPath = temporaryFile("/tmp/zudmexecpy.XXXXXX");
        // The child process inherits this variable from the test process; TearDown removes it so
        // that it does not carry over to a later test.
        setenv(TestDriverScriptVariable, scriptPath.c_str(), 1);
    }
    void TearDown() override {
        unsetenv(TestDriverScriptVariable);
        std::remove(scriptPath.c_str());
        std::remove(logPath.c_str());
        std::remove(programPath.c_str());
    }
    // Runs the program with the script; its output.
    std::string run(const std::string& script, const std::string& program) {
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the child reads it. The same holds for the program below.
        std::ofstream(scriptPath) << "framework-execution\nprepare\n" << script << "\nlog " << logPath << "\n";
        std::ofstream(programPath) << "import pyodbc\n"
                                      "c = pyodbc.connect('DSN=ZuTestDsn', autocommit=True)\n"
                                      "cur = c.cursor()\n"
                                   << program << "cur.close()\nc.close()\n";
        std::string output;
        // Standard error is merged into the pipe, so a Python traceback ends up in the output that
        // the failing checks print.
        FILE* pipe = popen((std::string(ZU_PYTHON3) + " " + programPath + " 2>&1").c_str(), "r");
        if (!pipe) {
            return output;
        }
        char buffer[512];
        // A line longer than 511 characters arrives in several pieces, and appending them restores
        // it. Reading to the end also keeps the child from blocking on a full pipe.
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            output += buffer;
        }
        // An uncaught Python exception gives a nonzero exit status and fails the test here, even
        // if the expected text was printed before it.
        EXPECT_EQ(pclose(pipe), 0) << output;
        return output;
    }
    std::vector<std::string> driverLines() {
        std::ifstream in(logPath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            // A position of 0 from rfind means that the line begins with the prefix. Other log
            // lines are dropped and the order of the rest is kept, so the comparisons also check
            // the sequence.
            if (line.rfind("param ", 0) == 0 || line.rfind("execute ", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    std::string scriptPath, logPath, programPath;
};

// Describes the two parameters of the insert. The closing newline matters, because tests append
// further directives directly to this text.
const char* const describe = "describe-param 1 -9 10 0 1\ndescribe-param 2 4 10 0 1\n";
// The log line expected for one execution; how often it occurs in a list tells how many executions
// there were.
const std::string insert = "execute INSERT INTO t VALUES (?, ?)";

TEST_F(PyodbcExecution, ExecuteSendsItsParametersAndCountsRows) {
    std::string output =
        run(std::string(describe) + "affected 2", "cur.execute('INSERT INTO t VALUES (?, ?)', \"a'b\", 7)\n"
                                                  "print('rows', cur.rowcount)\n");
    // The program inserts one row but the script reports 2, so the printed count must come from
    // the driver. The quote in a'b is logged as it is, without doubling.
    EXPECT_NE(output.find("rows 2"), std::string::npos) << output;
    EXPECT_EQ(driverLines(), (std::vector<std::string>{"param 1 'a'b'", "param 2 '7'", insert}));
}

TEST_F(PyodbcExecution, ExecutemanyRunsSetBySet) {
    std::string output = run(describe, "cur.executemany('INSERT INTO t VALUES (?, ?)', [('x', 1), ('y', 2)])\n"
                                       "print('done')\n");
    EXPECT_NE(output.find("done"), std::string::npos) << output;
    // Two sets give two executions, each preceded by its own two parameter lines.
    EXPECT_EQ(driverLines(),
              (std::vector<std::string>{"param 1 'x'", "param 2 '1'", insert, "param 1 'y'", "param 2 '2'", insert}));
}

// The script is appended to the parameter descriptions, the lines are the expected log in order,
// and the name becomes the suffix of the test name.
struct FastCase {
    const char* name;
    const char* script;
    std::vector<std::string> lines;
};

class FastExecutemany : public PyodbcExecution, public ::testing::WithParamInterface<FastCase> {};

// One parameter array: the driver that takes it whole reads it in one execution, any other
// gets it set by set.
TEST_P(FastExecutemany, SendsOneArray) {
    const FastCase& c = GetParam();
    std::string output = run(std::string(describe) + c.script,
                             "cur.fast_executemany = True\n"
                             "cur.executemany('INSERT INTO t VALUES (?, ?)', [('x', 1), ('y', 2), ('z', 3)])\n"
                             "print('done')\n");
    EXPECT_NE(output.find("done"), std::string::npos) << output;
    EXPECT_EQ(driverLines(), c.lines);
}

// The same three rows go through both cases. Set by set, the log has three executions with two
// parameters before each. As a whole array, it lists the three values of parameter 1, then those
// of parameter 2, and ends in a single execution.
INSTANTIATE_TEST_SUITE_P(Execution, FastExecutemany,
                         ::testing::Values(FastCase{"SetBySet",
                                                    "",
                                                    {"param 1 'x'", "param 2 '1'", insert, "param 1 'y'", "param 2 '2'",
                                                     insert, "param 1 'z'", "param 2 '3'", insert}},
                                           FastCase{"WholeArray",
                                                    "exec-capabilities 2",
                                                    {"param 1 array", "param 1 set 0 'x'", "param 1 set 1 'y'",
                                                     "param 1 set 2 'z'", "param 2 array", "param 2 set 0 '1'",
                                                     "param 2 set 1 '2'", "param 2 set 2 '3'", insert}}),
                         [](const ::testing::TestParamInfo<FastCase>& info) { return std::string(info.param.name); });

TEST_F(PyodbcExecution, AFailingSetRaisesItsError) {
    // The program catches the error itself, so it still exits with 0 as run expects. The first
    // argument of a pyodbc error is the SQLSTATE.
    std::string output =
        run(describe + std::string("exec-fails 1"), "try:\n"
                                                    "    cur.execute('INSERT INTO t VALUES (?, ?)', 'a', 1)\n"
                                                    "except pyodbc.Error as e:\n"
                                                    "    print('raised', e.args[0])\n");
    EXPECT_NE(output.find("raised HY000"), std::string::npos) << output;
}

} // namespace
