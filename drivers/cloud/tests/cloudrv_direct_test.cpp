// libcloudrv.so loaded with dlopen: its exported names and its version texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <set>
#include <string>
#include <vector>

namespace {

struct ExportRow {
    const char* name;
};
const ExportRow exportTable[] = {
#define BASE_EXPORT(name, rule, libraries) {#name},
#include "baseexports.inc"
#undef BASE_EXPORT
};

std::set<std::string> definedSymbols(const char* library) {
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
const char* const odbcCore[] = {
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
std::vector<std::string> withTheirAnsiTwin(const std::set<std::string>& exported) {
    std::vector<std::string> out;
    for (const std::string& name : exported) {
        if (name.rfind("SQL", 0) == 0 && name.back() == 'W' && exported.count(name.substr(0, name.size() - 1))) {
            out.push_back(name);
        }
    }
    return out;
}

// The cloud driver exports every row of the table and nothing else: the whole Core of the
// interface among them, each function once.
TEST(CloudLibrary, ExportsExactlyTheTable) {
    std::set<std::string> expected;
    for (const ExportRow& row : exportTable) {
        EXPECT_TRUE(expected.insert(row.name).second) << row.name << " has two rows";
    }
    std::set<std::string> exported = definedSymbols(ZU_CLOUDRV);
    EXPECT_EQ(exported, expected);
    for (const char* name : odbcCore) {
        EXPECT_EQ(exported.count(name), 1u) << "lacks " << name;
    }
    EXPECT_EQ(withTheirAnsiTwin(exported), std::vector<std::string>{});
}

TEST(CloudLibrary, VersionExportsAnswerWithoutAHandle) {
    void* library = dlopen(ZU_CLOUDRV, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using TextFn = const char* (*)();
    using WideFn = const char16_t* (*)();
    auto version = reinterpret_cast<TextFn>(dlsym(library, "getFileVersionString"));
    auto versionW = reinterpret_cast<WideFn>(dlsym(library, "getFileVersionStringW"));
    auto company = reinterpret_cast<TextFn>(dlsym(library, "getCompanyNameString"));
    ASSERT_TRUE(version && versionW && company);
    EXPECT_STREQ(version(), "07.16.0257 (B0411, U0270)");
    EXPECT_EQ(std::u16string(versionW()), u"07.16.0257 (B0411, U0270)");
    EXPECT_STREQ(company(), "Brightwell Software");
    // The library stays loaded: the Java VM library it links keeps what its start-up
    // allocated, and unloading it would turn that into leaks the sanitizer cannot tell apart.
}

} // namespace
