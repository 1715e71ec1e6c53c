// libcloudrv.so loaded with dlopen: its exported names and its version texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <set>
#include <string>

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

// The cloud driver exports every row of the table and nothing else.
TEST(CloudLibrary, ExportsExactlyTheTable) {
    std::set<std::string> expected;
    for (const ExportRow& row : exportTable) {
        expected.insert(row.name);
    }
    EXPECT_EQ(expected.size(), 73u);
    EXPECT_EQ(definedSymbols(ZU_CLOUDRV), expected);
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
