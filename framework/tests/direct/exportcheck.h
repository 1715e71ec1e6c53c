// What the export tests of every driver library check the same way: the symbols a library
// defines, the functions of ODBC's Core level, and the functions exported in both forms.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

inline std::set<std::string> definedSymbols(const char* library) {
    std::string command = std::string("nm -D --defined-only ") + library;
    FILE* pipe = popen(command.c_str(), "r");
    std::set<std::string> exported;
    if (!pipe) {
        return exported;
    }
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char address[64], kind[8], name[256];
        if (std::sscanf(line, "%63s %7s %255s", address, kind, name) == 3) {
            exported.insert(name);
        }
    }
    EXPECT_EQ(pclose(pipe), 0);
    return exported;
}

// What the Core conformance level of ODBC asks of every driver, as the Driver Manager looks
// it up: the wide form of each function that takes or gives a text.
inline const char* const odbcCore[] = {
    "SQLAllocHandle",   "SQLBindCol",        "SQLBindParameter",  "SQLCancel",         "SQLCloseCursor",
    "SQLColAttributeW", "SQLColumnsW",       "SQLConnectW",       "SQLCopyDesc",       "SQLDescribeColW",
    "SQLDisconnect",    "SQLDriverConnectW", "SQLEndTran",        "SQLExecDirectW",    "SQLExecute",
    "SQLFetch",         "SQLFetchScroll",    "SQLFreeHandle",     "SQLFreeStmt",       "SQLGetConnectAttrW",
    "SQLGetCursorNameW", "SQLGetData",       "SQLGetDescFieldW",  "SQLGetDescRecW",    "SQLGetDiagFieldW",
    "SQLGetDiagRecW",   "SQLGetEnvAttr",     "SQLGetFunctions",   "SQLGetInfoW",       "SQLGetStmtAttrW",
    "SQLGetTypeInfoW",  "SQLNativeSqlW",     "SQLNumParams",      "SQLNumResultCols",  "SQLParamData",
    "SQLPrepareW",      "SQLPutData",        "SQLRowCount",       "SQLSetConnectAttrW", "SQLSetCursorNameW",
    "SQLSetDescFieldW", "SQLSetDescRec",     "SQLSetEnvAttr",     "SQLSetStmtAttrW",   "SQLSpecialColumnsW",
    "SQLStatisticsW",   "SQLTablesW",
};

// A function of the interface exported in both its forms, of which the Driver Manager would
// hand the ANSI one the calls of an ANSI application; every text goes through the wide one.
inline std::vector<std::string> withTheirAnsiTwin(const std::set<std::string>& exported) {
    std::vector<std::string> out;
    for (const std::string& name : exported) {
        if (name.rfind("SQL", 0) == 0 && name.back() == 'W' && exported.count(name.substr(0, name.size() - 1))) {
            out.push_back(name);
        }
    }
    return out;
}
