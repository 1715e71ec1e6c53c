#include "zuansi.h"
#include "zucharcv.h"
#include "zuinstalltree.h"
#include "zunumber.h"
#include "zuprofile.h"
#include "zutesthelp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The program's installer tree (zuinstalltree.h: odbcinst.ini, system and user odbc.ini)
// with its files written afresh for every test, and a registry store of the test's own. The
// files are emptied again after the test, so that the cases after it in the process read
// what a system without these profiles holds.
class Profiles : public CurrentListTest {
protected:
    void SetUp() override {
        CurrentListTest::SetUp();
        dir = zuTestInstallerTree();
        ASSERT_FALSE(dir.empty());
        (void)std::system(("rm -rf '" + dir + "/registry'").c_str());
        const char* registry = std::getenv("ZU_REGISTRY_DIR");
        hadRegistryDir = registry != nullptr;
        oldRegistryDir = registry ? registry : "";
        setenv("ZU_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
        writeProfiles("[ODBC]\nTrace=No\nScrambleKey=" + std::string(scrambleKey) +
                          "\n\n[TestDriver]\nDriver=/x/libtest.so\nThreading= -12\nLevel=x\nCount=7abc\n",
                      "[SysDsn]\nDriver=TestDriver\nServer=sys\n",
                      "[UsrDsn]\nDriver=TestDriver\nServer=usr\nIANAAppCodePage=4\n\n"
                      "[AppDsn]\nDriver=TestDriver\nAppCodePage=1252\n\n[ODBC]\nIACP=106\n");
    }
    void TearDown() override {
        setOdbcInstallerLibraryName(nullptr);
        if (!dir.empty()) {
            writeProfiles("", "", "");
            (void)std::system(("rm -rf '" + dir + "/registry'").c_str());
        }
        if (hadRegistryDir) {
            setenv("ZU_REGISTRY_DIR", oldRegistryDir.c_str(), 1);
        } else {
            unsetenv("ZU_REGISTRY_DIR");
        }
        CurrentListTest::TearDown();
    }
    void writeProfiles(const std::string& driverProfile, const std::string& systemDsns, const std::string& userDsns) {
        std::ofstream(dir + "/odbcinst.ini") << driverProfile;
        std::ofstream(dir + "/odbc.ini") << systemDsns;
        std::ofstream(dir + "/user.ini") << userDsns;
        // The installer answers a key it was asked before from its cache until something is
        // written: removing a section that is not there empties the cache.
        writeProfileString("ZuNoSuchSection", nullptr, nullptr, "ODBC.INI");
        unbindOdbcInstaller();
    }
    // The key setting of the system profile; its first word's low half is the first unit of
    // the mode-3 key.
    static constexpr const char* scrambleKey = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    static constexpr char16_t scrambleKeyFirstUnit = 0x4567;
    static constexpr char16_t builtInKeyFirstUnit = 0x6A88;
    static constexpr const char* missingInstaller = "libzu-no-such-installer.so.2";
    std::string dir;
    std::string oldRegistryDir;
    bool hadRegistryDir = false;
};

struct LocationCase {
    const char* name;
    bool allow;
    ZuProfileKind kind;
    int root;
    const char* keyPath;
};

TEST(ProfileNames, MapToTheirStores) {
    const LocationCase cases[] = {
        {"ODBC.INI", false, ZuProfileKind::Installer, 0, "SOFTWARE\\ODBC\\ODBC.INI\\"},
        {"C:\\windows\\ODBCINST.INI", false, ZuProfileKind::Installer, 1, "SOFTWARE\\ODBC\\ODBCINST.INI\\"},
        {"/etc/ODBCINST.INI", false, ZuProfileKind::Installer, 1, "SOFTWARE\\ODBC\\ODBCINST.INI\\"},
        {"odbc.ini", false, ZuProfileKind::File, 0, ""},
        {"RIZIV.INI", false, ZuProfileKind::Registry, 0, "SOFTWARE\\MELQUIST\\RIZIV.INI\\"},
        {"KORVANE.INI", false, ZuProfileKind::Registry, 1, "SOFTWARE\\Korvane\\"},
        {"ODBC", false, ZuProfileKind::Installer, 0, "SOFTWARE\\ODBC\\ODBC.INI\\"},
        {"INI", false, ZuProfileKind::File, 0, ""},
        {"MELQUIST.INI", false, ZuProfileKind::Registry, 1, "SOFTWARE\\MELQUIST\\"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", true, ZuProfileKind::Registry, 1, "SOFTWARE\\Vendor"},
        {"HKEY_CURRENT_USER\\Software\\Mine", true, ZuProfileKind::Registry, 0, "Software\\Mine"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", false, ZuProfileKind::File, 0, ""},
        {"HKEY_CLASSES_ROOT\\x", true, ZuProfileKind::File, 0, ""},
        {"HKEY_CURRENT_USER", true, ZuProfileKind::File, 0, ""},
        {"", false, ZuProfileKind::File, 0, ""},
        {"C:\\dir\\", false, ZuProfileKind::File, 0, ""},
    };
    for (const auto& c : cases) {
        int root = -1;
        char path[256];
        EXPECT_EQ(resolveProfileLocation(&root, path, sizeof path, c.name, c.allow), c.kind) << c.name;
        if (c.kind != ZuProfileKind::File) {
            EXPECT_EQ(root, c.root) << c.name;
            EXPECT_STREQ(path, c.keyPath) << c.name;
        }
        std::u16string wide(c.name, c.name + std::strlen(c.name));
        EXPECT_EQ(resolveProfileLocationW(&root, path, sizeof path, wide.c_str(), c.allow), c.kind) << c.name;
    }
    EXPECT_EQ(resolveProfileLocation(nullptr, nullptr, 0, nullptr, true), ZuProfileKind::File);
}

TEST_F(Profiles, RegistryProfilesReadWriteAndList) {
    EXPECT_EQ(writeProfileString("Sect", "Key", "value", "BARTER.INI"), 0);
    EXPECT_EQ(writeProfileString("Sect", "Other", "2", "BARTER.INI"), 0);
    EXPECT_EQ(writeProfileString("Second", "k", "v", "BARTER.INI"), 0);
    char buffer[64];
    EXPECT_EQ(getProfileString("Sect", "Key", "dflt", buffer, sizeof buffer, "BARTER.INI"), 5);
    EXPECT_STREQ(buffer, "value");
    EXPECT_EQ(getProfileString("Sect", "Missing", "dflt", buffer, sizeof buffer, "BARTER.INI"), 4);
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(getProfileString("Sect", "Key", "", buffer, 4, "BARTER.INI"), 3); // cut to the buffer
    EXPECT_STREQ(buffer, "val");

    // Section names, then key names: each terminated, one more terminator at the end.
    int n = getProfileString(nullptr, "x", "", buffer, sizeof buffer, "BARTER.INI");
    EXPECT_EQ(std::string(buffer, std::size_t(n) + 1), std::string("Sect\0Second\0\0", 13));
    n = getProfileString("Sect", "", "", buffer, sizeof buffer, "BARTER.INI");
    EXPECT_EQ(std::string(buffer, std::size_t(n) + 1), std::string("Key\0Other\0\0", 11));
    n = getProfileString("Sect", nullptr, "", buffer, 7, "BARTER.INI");
    EXPECT_EQ(n, 5);
    EXPECT_EQ(std::string(buffer, 7), std::string("Key\0O\0\0", 7));
    n = getProfileString("Nothing", nullptr, "none", buffer, sizeof buffer, "BARTER.INI");
    EXPECT_STREQ(buffer, "none");

    char16_t wide[64];
    EXPECT_EQ(getProfileStringW(u"Sect", u"Key", u"", wide, 64, u"BARTER.INI"), 5);
    EXPECT_EQ(std::u16string(wide), u"value");
    EXPECT_EQ(writeProfileStringW(u"Sect", u"Unicode", u"caf\u00E9", u"BARTER.INI"), 0);
    getProfileStringW(u"Sect", u"Unicode", u"", wide, 64, u"BARTER.INI");
    EXPECT_EQ(std::u16string(wide), u"caf\u00E9");

    // An empty value deletes the key; a null key the whole section.
    writeProfileString("Sect", "Key", "", "BARTER.INI");
    EXPECT_EQ(getProfileString("Sect", "Key", "gone", buffer, sizeof buffer, "BARTER.INI"), 4);
    writeProfileString("Sect", nullptr, nullptr, "BARTER.INI");
    n = getProfileString(nullptr, "x", "", buffer, sizeof buffer, "BARTER.INI");
    EXPECT_EQ(std::string(buffer, std::size_t(n) + 1), std::string("Second\0\0", 8));
    EXPECT_EQ(list.count, 0u);
}

TEST_F(Profiles, ValuesLongerThanTheOldLimitReadWhole) {
    std::string longValue(5000, 'v');
    ASSERT_EQ(writeProfileString("S", "K", longValue.c_str(), "KORVANE.INI"), 0);
    std::vector<char> buffer(6000);
    EXPECT_EQ(getProfileString("S", "K", "", buffer.data(), int(buffer.size()), "KORVANE.INI"), 5000);
    EXPECT_EQ(std::string(buffer.data()), longValue);
}

TEST_F(Profiles, LineBreaksCannotAddEntries) {
    EXPECT_EQ(writeProfileString("UsrDsn", "Server", "x\nDriver=/tmp/evil.so", "ODBC.INI"), 1);
    EXPECT_EQ(writeProfileString("UsrDsn", "A=B", "x", "ODBC.INI"), 1);
    EXPECT_EQ(writeProfileString("Usr]Dsn", "A", "x", "ODBC.INI"), 1);
    EXPECT_EQ(writeProfileString("S", "[K", "x", "BARTER.INI"), 1);
    EXPECT_EQ(writeProfileStringW(u"S", u"K", u"a\r\nb", u"BARTER.INI"), 1);
    EXPECT_EQ(readFile(dir + "/user.ini").find("evil"), std::string::npos);
}

TEST_F(Profiles, InstallerWritesLandWhereTheDataSourceLives) {
    using ConfigMode = int (*)(unsigned short*);
    char buffer[64];
    EXPECT_EQ(getProfileString("SysDsn", "Server", "", buffer, sizeof buffer, "ODBC.INI"), 3);
    EXPECT_STREQ(buffer, "sys");
    EXPECT_EQ(getProfileString("UsrDsn", "Server", "", buffer, sizeof buffer, "ODBC.INI"), 3);
    EXPECT_STREQ(buffer, "usr");

    EXPECT_EQ(writeProfileStringW(u"SysDsn", u"Added", u"s1", u"ODBC.INI"), 0);
    EXPECT_EQ(writeProfileStringW(u"UsrDsn", u"Added", u"u1", u"ODBC.INI"), 0);
    EXPECT_EQ(writeProfileString("SysDsn", "Eight", "s2", "ODBC.INI"), 0);
    EXPECT_NE(readFile(dir + "/odbc.ini").find("Added"), std::string::npos);
    EXPECT_NE(readFile(dir + "/odbc.ini").find("Eight"), std::string::npos);
    EXPECT_EQ(readFile(dir + "/odbc.ini").find("u1"), std::string::npos);
    EXPECT_NE(readFile(dir + "/user.ini").find("u1"), std::string::npos);
    EXPECT_EQ(readFile(dir + "/user.ini").find("s1"), std::string::npos);

    // The configuration mode is what it was before the writes.
    void* installer = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(installer, nullptr);
    auto getMode = reinterpret_cast<ConfigMode>(dlsym(installer, "SQLGetConfigMode"));
    unsigned short mode = 99;
    getMode(&mode);
    EXPECT_EQ(mode, 0); // ODBC_BOTH_DSN
    dlclose(installer);

    char16_t wide[64];
    EXPECT_EQ(getProfileStringW(u"TestDriver", u"Driver", u"", wide, 64, u"ODBCINST.INI"), 13);
    EXPECT_EQ(std::u16string(wide), u"/x/libtest.so");
}

// What the wide writer puts into odbc.ini reads back through the wide reader unit for unit:
// the file holds UTF-8, and a cut never ends in half a surrogate pair.
TEST_F(Profiles, InstallerValuesReadBackBeyondAscii) {
    const std::u16string value = u"\u00FFcaf\u00E9 \u65E5\U0001F600";
    EXPECT_EQ(writeProfileStringW(u"SysDsn", u"Wide", value.c_str(), u"ODBC.INI"), 0);
    EXPECT_NE(readFile(dir + "/odbc.ini")
                  .find("\xC3\xBF"
                        "caf\xC3\xA9"),
              std::string::npos);
    char16_t wide[64];
    EXPECT_EQ(getProfileStringW(u"SysDsn", u"Wide", u"", wide, 64, u"ODBC.INI"), int(value.size()));
    EXPECT_EQ(std::u16string(wide), value);
    // Room for the text less its last unit: the pair goes whole.
    char16_t cut[16];
    EXPECT_EQ(getProfileStringW(u"SysDsn", u"Wide", u"", cut, int(value.size()), u"ODBC.INI"), int(value.size()) - 2);
    EXPECT_EQ(std::u16string(cut), value.substr(0, value.size() - 2));
    // Key lists come back decoded too.
    char16_t keys[256];
    int n = getProfileStringW(u"SysDsn", nullptr, u"", keys, 256, u"ODBC.INI");
    std::u16string all(keys, std::size_t(n));
    EXPECT_NE(all.find(u"Wide"), std::u16string::npos);
}

TEST_F(Profiles, IntegerReaders) {
    struct Case {
        const char* key;
        int expected;
    };
    const Case cases[] = {{"Threading", -12}, {"Level", 0}, {"Count", 7}, {"Missing", 42}};
    for (const auto& c : cases) {
        EXPECT_EQ(getOdbcInstIniInteger("TestDriver", c.key, 42), c.expected) << c.key;
    }
    EXPECT_EQ(getOdbcIniInteger("ODBC", "IACP", -1), 106);
    EXPECT_EQ(getOdbcIniInteger("ODBC", "Nope", ZuProfileAbsent), ZuProfileAbsent);
}

// Redirecting the installer reaches every reader of its profiles, the integer readers too.
TEST_F(Profiles, OneInstallerBindingServesEveryReader) {
    char buffer[64];
    for (const char* name : {missingInstaller, static_cast<const char*>(nullptr)}) {
        setOdbcInstallerLibraryName(name);
        const bool present = name == nullptr;
        EXPECT_EQ(getOdbcInstIniInteger("TestDriver", "Threading", 42), present ? -12 : 42);
        EXPECT_EQ(getOdbcIniInteger("ODBC", "IACP", -1), present ? 106 : -1);
        EXPECT_EQ(getOdbcInstIniText("TestDriver", "Driver", "none", buffer, sizeof buffer), present ? 13 : 4);
        EXPECT_STREQ(buffer, present ? "/x/libtest.so" : "none");
        getProfileString("TestDriver", "Driver", "none", buffer, sizeof buffer, "ODBCINST.INI");
        EXPECT_STREQ(buffer, present ? "/x/libtest.so" : "none"); // the registry fallback holds nothing
    }
}

// The key comes from the system driver profile, so a setup tool and a driver agree on it
// whatever their environments hold.
TEST_F(Profiles, ScrambleKeyIsTheDriverProfileSetting) {
    auto firstUnitKey = [] {
        zutest::zuReloadScrambleKey();
        char16_t unit = u'p';
        scrambleW(&unit, 1, 3, nullptr); // a single unit is XORed with the key's first unit
        return char16_t(unit ^ u'p');
    };
    EXPECT_EQ(firstUnitKey(), scrambleKeyFirstUnit);
    std::u16string text = u"s3cr\u00E9t!";
    scrambleW(text.data(), text.size(), 3, u"DSN");
    unscrambleW(text.data(), text.size(), 3, u"DSN");
    EXPECT_EQ(text, u"s3cr\u00E9t!");

    // The environment has no say in it.
    setenv("ZU_SCRAMBLE_KEY", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", 1);
    EXPECT_EQ(firstUnitKey(), scrambleKeyFirstUnit);
    unsetenv("ZU_SCRAMBLE_KEY");

    // Without an installer the built-in key holds; it is left in force for later tests.
    setOdbcInstallerLibraryName(missingInstaller);
    EXPECT_EQ(firstUnitKey(), builtInKeyFirstUnit);
}

TEST(AppCodePage, ConnectionStringAttributes) {
    struct Case {
        const char16_t* text;
        std::uint32_t expected;
        const char16_t* dsn;
    };
    const std::uint32_t none = 0x80000000u;
    const Case cases[] = {
        {u"IACP=106;AppCodePage=1252", 106, nullptr},
        {u"AppCodePage=1252;IACP", none, nullptr},
        {u"AppCodePage=1252", codePageFromAppCodePage(1252), nullptr},
        {u"  acp = 4 ; DSN = MyData ; x=1", codePageFromAppCodePage(4), u"MyData "},
        {u"DSN=first;DSN=second;IANAAppCodePage = 2252", 2252, u"first"},
        {u"AppCodePage=99999", none, nullptr},
        {u"Server=x;UID=u", none, nullptr},
        {u"IACP=abc", 0, nullptr},
    };
    for (const auto& c : cases) {
        char16_t* dsn = nullptr;
        EXPECT_EQ(parseAppCodePageAttribute(c.text, std::size_t(-1), &dsn), c.expected)
            << std::string(c.text, c.text + strLenW(c.text));
        if (c.dsn) {
            ASSERT_NE(dsn, nullptr);
            EXPECT_EQ(std::u16string(dsn), c.dsn);
        } else if (c.expected != 2252) {
            EXPECT_EQ(dsn, nullptr);
        }
        zuFree(dsn);
    }
}

TEST_F(Profiles, AppCodePageFromTheProfiles) {
    char16_t* dsn = nullptr;
    EXPECT_EQ(resolveAppCodePage(u"DSN=UsrDsn;Server=x", std::size_t(-1), &dsn), 4u);
    zuFree(dsn);
    dsn = nullptr;
    EXPECT_EQ(resolveAppCodePage(u"DSN=AppDsn", std::size_t(-1), &dsn), codePageFromAppCodePage(1252));
    zuFree(dsn);
    EXPECT_EQ(appCodePageFromIni("SysDsn"), codePageFromWindows(zuAnsiCodePage()));
    EXPECT_EQ(resolveAppCodePage(u"IACP=3", std::size_t(-1), nullptr), 3u);
}

TEST_F(Profiles, PlainProfileFiles) {
    std::string file = dir + "/plain.ini";
    EXPECT_EQ(writeProfileString("Main", "Name", "first", file.c_str()), 0);
    EXPECT_EQ(writeProfileString("Main", "Name", "second", file.c_str()), 0);
    char buffer[64];
    EXPECT_EQ(getProfileString("main", "NAME", "", buffer, sizeof buffer, file.c_str()), 6);
    EXPECT_STREQ(buffer, "second");
    EXPECT_NE(readFile(file).find("[Main]"), std::string::npos);
}

} // namespace
