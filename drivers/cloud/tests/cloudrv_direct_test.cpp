// libcloudrv.so loaded with dlopen: its exported names and its version texts.
#include "exportcheck.h"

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
