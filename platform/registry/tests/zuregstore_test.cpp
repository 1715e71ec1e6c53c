#include "zuregstore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

class RegistryStore : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zuregXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = std::string(pattern) + "/nested/registry";
        setenv("ZU_REGISTRY_DIR", dir.c_str(), 1);
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir.substr(0, dir.find("/nested")) + "'";
        (void)std::system(command.c_str());
        unsetenv("ZU_REGISTRY_DIR");
    }
    static std::string get(ZuRegRoot root, const char* key, const char* name) {
        char* v = zuRegGetValue(root, key, name);
        std::string out = v ? v : "<absent>";
        std::free(v);
        return out;
    }
    static std::vector<std::string> subKeys(ZuRegRoot root, const char* key) {
        std::vector<std::string> out;
        zuRegEnumSubKeys(
            root, key,
            [](const char* name, void* c) {
                static_cast<std::vector<std::string>*>(c)->push_back(name);
                return true;
            },
            &out);
        return out;
    }
    static std::vector<std::string> values(ZuRegRoot root, const char* key) {
        std::vector<std::string> out;
        zuRegEnumValues(
            root, key,
            [](const char* name, void* c) {
                static_cast<std::vector<std::string>*>(c)->push_back(name);
                return true;
            },
            &out);
        return out;
    }
    std::string dir;
};

TEST_F(RegistryStore, ValuesRoundTripWhateverTheyHold) {
    const char* key = "SOFTWARE\\MELQUIST\\BARTER.INI\\Section";
    const std::string tricky[] = {
        "plain", "", "a=b=c", "line1\nline2\r\n[Injected]\nDriver=/tmp/evil.so", "back\\slash\\", "  blanks  ",
        std::string(5000, 'x'), "caf\xC3\xA9",
    };
    int i = 0;
    for (const auto& v : tricky) {
        std::string name = "v" + std::to_string(i++);
        ASSERT_TRUE(zuRegSetValue(ZuRegRoot::CurrentUser, key, name.c_str(), v.c_str()));
    }
    ASSERT_TRUE(zuRegSetValue(ZuRegRoot::CurrentUser, key, "odd=[name]\n", "x"));
    i = 0;
    for (const auto& v : tricky) {
        std::string name = "v" + std::to_string(i++);
        EXPECT_EQ(get(ZuRegRoot::CurrentUser, key, name.c_str()), v) << name;
    }
    EXPECT_EQ(get(ZuRegRoot::CurrentUser, key, "odd=[name]\n"), "x");
    // Names and paths ignore case; the injected text made no key of its own.
    EXPECT_EQ(get(ZuRegRoot::CurrentUser, "software\\melquist\\barter.ini\\SECTION", "V0"), "plain");
    EXPECT_FALSE(zuRegKeyExists(ZuRegRoot::CurrentUser, "Injected"));
    EXPECT_EQ(get(ZuRegRoot::LocalMachine, key, "v0"), "<absent>");

    struct stat st;
    ASSERT_EQ(stat((dir + "/current-user.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RegistryStore, KeysEnumerateDeleteAndReplace) {
    const auto root = ZuRegRoot::LocalMachine;
    ASSERT_TRUE(zuRegSetValue(root, "SOFTWARE\\Korvane\\A", "x", "1"));
    ASSERT_TRUE(zuRegSetValue(root, "SOFTWARE\\Korvane\\B\\Deep", "y", "2"));
    ASSERT_TRUE(zuRegCreateKey(root, "SOFTWARE\\Korvane\\C\\"));
    ASSERT_TRUE(zuRegSetValue(root, "SOFTWARE\\Korvane\\A", "z", "3"));
    ASSERT_TRUE(zuRegSetValue(root, "SOFTWARE\\Korvane\\A", "X", "replaced"));
    EXPECT_EQ(subKeys(root, "SOFTWARE\\Korvane\\"), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(subKeys(root, "SOFTWARE"), (std::vector<std::string>{"Korvane"}));
    EXPECT_EQ(values(root, "SOFTWARE\\Korvane\\A"), (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(get(root, "SOFTWARE\\Korvane\\A", "x"), "replaced");
    EXPECT_TRUE(zuRegKeyExists(root, "SOFTWARE\\Korvane\\B")); // implied by its sub-key

    EXPECT_TRUE(zuRegDeleteValue(root, "SOFTWARE\\Korvane\\A", "z"));
    EXPECT_FALSE(zuRegDeleteValue(root, "SOFTWARE\\Korvane\\A", "z"));
    EXPECT_TRUE(zuRegDeleteTree(root, "SOFTWARE\\Korvane\\B"));
    EXPECT_FALSE(zuRegKeyExists(root, "SOFTWARE\\Korvane\\B\\Deep"));
    EXPECT_EQ(subKeys(root, "SOFTWARE\\Korvane"), (std::vector<std::string>{"A", "C"}));
    EXPECT_FALSE(zuRegDeleteTree(root, ""));
    EXPECT_FALSE(zuRegEnumSubKeys(root, "SOFTWARE\\Nothing", [](const char*, void*) { return true; }, nullptr));
}

TEST_F(RegistryStore, AMissingStoreReadsAsEmpty) {
    EXPECT_FALSE(zuRegKeyExists(ZuRegRoot::CurrentUser, "SOFTWARE"));
    EXPECT_EQ(get(ZuRegRoot::CurrentUser, "SOFTWARE", "x"), "<absent>");
    struct stat st;
    EXPECT_NE(stat(dir.c_str(), &st), 0); // reading creates nothing
}

} // namespace
