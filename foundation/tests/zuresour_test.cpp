#include "zuresour.h"
#include "zuscript.h"
#include "zusqlstate.h"
#include "zutesthelp.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool loaded(const char* name) {
    void* h = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (h) {
        dlclose(h);
    }
    return h != nullptr;
}

std::u16string text(ZuModule module, std::uint32_t n) {
    char16_t buffer[64];
    loadStringW(module, n, buffer, 64);
    return buffer;
}

TEST(ResourceLibrary, FoundBesideItsModuleLoadedOnceAndReleasedAtTheLast) {
    ZuModule module = dlopen(ZU_TEST_LIBRARY, RTLD_NOW);
    ASSERT_NE(module, nullptr);
    ZuModule handle = nullptr;
    std::uint32_t count = 0;
    ASSERT_EQ(loadMessageLibrary(module, false, &handle, &count), 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(text(handle, 100), u"Tag direct");
    ZuModule first = handle;
    ASSERT_EQ(loadMessageLibrary(module, false, &handle, &count), 0);
    EXPECT_EQ(handle, first);
    EXPECT_EQ(count, 2u);

    EXPECT_EQ(text(handle, 300), u"Third");
    EXPECT_EQ(text(handle, 200), u"Hello %s1, you are %d2");
    EXPECT_EQ(text(handle, 150), u""); // missing: empty
    char16_t small[4];
    loadStringW(handle, 300, small, 4);
    EXPECT_EQ(std::u16string(small), u"Thi");
    char narrow[8];
    loadStringA(handle, 300, narrow, sizeof narrow);
    EXPECT_STREQ(narrow, "Third");
    ASSERT_NE(loadDialogTemplate(handle, 10), nullptr);
    EXPECT_EQ(loadDialogTemplate(handle, 10)->controlCount, 3);
    EXPECT_EQ(loadDialogTemplate(handle, 11), nullptr);

    std::string path(ZU_TEST_LIBRARY);
    std::string resource = path.substr(0, path.size() - 3) + "R.so";
    EXPECT_TRUE(loaded(resource.c_str()));
    releaseLibrary(&handle, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_NE(handle, nullptr);
    releaseLibrary(&handle, &count);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(handle, nullptr);
    EXPECT_FALSE(loaded(resource.c_str()));
    EXPECT_EQ(releaseLibrary(&handle, &count), 0); // a null handle is left alone
    EXPECT_EQ(count, 0u);
    dlclose(module);
}

TEST(ResourceLibrary, FoundByPlainNameAndBySetupName) {
    ZuModule plain = dlopen(ZU_TEST_PLAIN, RTLD_NOW);
    ASSERT_NE(plain, nullptr);
    ZuModule handle = nullptr;
    std::uint32_t count = 0;
    ASSERT_EQ(loadMessageLibrary(plain, false, &handle, &count), 0);
    EXPECT_EQ(text(handle, 100), u"Tag plain");
    releaseLibrary(&handle, &count);
    dlclose(plain);

    // A setup library named after its driver plus one letter finds the driver's library.
    ZuModule setup = dlopen(ZU_TEST_LIBRARY_X, RTLD_NOW);
    ASSERT_NE(setup, nullptr);
    ASSERT_EQ(loadMessageLibrary(setup, true, &handle, &count), 0);
    EXPECT_EQ(text(handle, 100), u"Tag direct");
    releaseLibrary(&handle, &count);
    EXPECT_EQ(loadMessageLibrary(setup, false, &handle, &count), 1); // libzutestlibxR.so: none
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(count, 0u);
    dlclose(setup);
}

// The drivers' resource libraries: sorted, no number twice, every SQLSTATE index with its
// state at n and its text at n + 149, and every foundation message.
TEST(DriverResources, EveryIndexAndMessageIsThere) {
    for (const char* path : {ZU_CLOUD_RESOURCES, ZU_XML_RESOURCES}) {
        ZuModule library = dlopen(path, RTLD_NOW);
        ASSERT_NE(library, nullptr) << path;
        auto entry = reinterpret_cast<ZuResourceEntry>(dlsym(library, ZU_RESOURCE_ENTRY));
        ASSERT_NE(entry, nullptr);
        const ZuResourceDirectory* d = entry();
        for (std::uint32_t i = 1; i < d->stringCount; ++i) {
            ASSERT_LT(d->strings[i - 1].number, d->strings[i].number) << path;
        }
        EXPECT_EQ(text(library, 60), u"HY000");
        EXPECT_EQ(text(library, 60 + 149), u"General error");
        EXPECT_EQ(text(library, 27), u"08S01");
        EXPECT_EQ(text(library, 4), u"01004");
        EXPECT_EQ(text(library, 46), u"28000");
        EXPECT_EQ(text(library, 21), u"08001");
        EXPECT_EQ(text(library, 2), u"01000");
        EXPECT_EQ(text(library, 2734), u"The entry point %s1 was not found in the library %s2.");
        EXPECT_EQ(text(library, 30190), u"Out Of Memory");
        dlclose(library);
    }
}

class PostedTexts : public CurrentListTest {};

// A posted record takes its text from the resource library, with its parameters in place.
TEST_F(PostedTexts, ATextWithParametersFromTheResourceLibrary) {
    static ZuModule resources = nullptr;
    ZuModule module = dlopen(ZU_TEST_LIBRARY, RTLD_NOW);
    std::uint32_t count = 0;
    ASSERT_EQ(loadMessageLibrary(module, false, &resources, &count), 0);
    setMessageLoader([](std::uint16_t number, char16_t* buffer, std::size_t units) {
        loadStringW(resources, number, buffer, units);
        return buffer[0] ? 0 : 1;
    });
    ZuError* record = postMessageError(200)->addParam(u"Ann")->addNumberParam(3);
    EXPECT_EQ(std::u16string(record->getText()), u"Hello Ann, you are 3");
    ZuError* bare = postMessageWarning(4242);
    EXPECT_EQ(std::u16string(bare->getText()), u"");
    char16_t state[6];
    bare->sqlStateIndex = 27; // the test library has no SQLSTATE strings: the table answers
    bare->effectiveSqlState(state);
    EXPECT_EQ(std::u16string(state), u"08S01");
    setMessageLoader(nullptr);
    releaseLibrary(&resources, &count);
    dlclose(module);
}

TEST(ModulePaths, DirectoryAndName) {
    ZuModule module = dlopen(ZU_TEST_LIBRARY, RTLD_NOW);
    char directory[ZuModulePathMax], name[ZuModulePathMax];
    ASSERT_EQ(getModuleDirectory(module, directory, name), 0);
    EXPECT_EQ(std::string(directory) + "/" + name, std::string(ZU_TEST_LIBRARY));
    char16_t wide[ZuModulePathMax];
    getModuleFileNameW(module, wide, ZuModulePathMax);
    std::string path(ZU_TEST_LIBRARY);
    EXPECT_EQ(std::u16string(wide), std::u16string(path.begin(), path.end()));
    dlclose(module);
    // The program itself: its file name has no dot, so no resource library can be named.
    ZuModule handle = nullptr;
    std::uint32_t count = 0;
    EXPECT_EQ(loadMessageLibrary(dlopen(nullptr, RTLD_NOW), false, &handle, &count), 1);
}

struct SplitCase {
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
};

class SplitPaths : public CurrentListTest {};

TEST_F(SplitPaths, DirectoryNameAndExtension) {
    const SplitCase cases[] = {
        {"C:\\dir\\file.name.txt", "C:\\dir\\", "file", "nam"},
        {"D:x.sql", "D:", "x", "sql"},
        {"/usr/lib/libcloudrv.so", "/usr/lib/", "libcloudrv", "so"},
        {"plain", "", "plain", ""},
        {"dir/.hidden", "dir/", "", "hid"},
    };
    for (const auto& c : cases) {
        char path[256], name[129], extension[4];
        std::strcpy(path, c.path);
        EXPECT_EQ(splitPath(path, name, extension, true), 0) << c.path;
        EXPECT_STREQ(path, c.directory) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(extension, c.extension) << c.path;

        std::u16string wide(c.path, c.path + std::strlen(c.path));
        char16_t widePath[256], wideName[129], wideExtension[4];
        std::memcpy(widePath, wide.c_str(), (wide.size() + 1) * 2);
        EXPECT_EQ(splitPathW(widePath, wideName, wideExtension, true), 0);
        EXPECT_EQ(std::u16string(wideName), std::u16string(c.name, c.name + std::strlen(c.name)));
    }
    EXPECT_EQ(list.count, 0u);
}

TEST_F(SplitPaths, ALongNameIsNeverCutSilently) {
    std::string longName = "/tmp/" + std::string(130, 'n') + ".txt";
    char path[256], name[129], extension[4];
    std::strcpy(path, longName.c_str());
    EXPECT_EQ(splitPath(path, name, extension, false), 1);
    EXPECT_EQ(list.count, 0u);
    std::strcpy(path, longName.c_str());
    EXPECT_EQ(splitPath(path, name, extension, true), 1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 1524);
    EXPECT_EQ(std::u16string(list.at(0)->param(0)), std::u16string(130, u'n'));
    EXPECT_EQ(std::strlen(name), 128u);
}

TEST(EnvironmentVariables, UnsetOrEmptyIsNull) {
    char buffer[16];
    setenv("ZU_TEST_VAR", "value", 1);
    EXPECT_STREQ(getEnvVar("ZU_TEST_VAR", buffer, sizeof buffer), "value");
    char16_t wide[16];
    ASSERT_NE(getEnvVarW(u"ZU_TEST_VAR", wide, 16), nullptr);
    EXPECT_EQ(std::u16string(wide), u"value");
    setenv("ZU_TEST_VAR", "", 1);
    EXPECT_EQ(getEnvVar("ZU_TEST_VAR", buffer, sizeof buffer), nullptr);
    unsetenv("ZU_TEST_VAR");
    EXPECT_EQ(getEnvVarW(u"ZU_TEST_VAR", wide, 16), nullptr);
}

TEST(Windows, CenteringKeepsTheWindowOnTheScreen) {
    static const ZuControlTemplate none[] = {{1, ZuControlKind::DefPushButton, 0, u"OK", 0, 0, 10, 10}};
    struct Case {
        std::int16_t cx, cy;
        int x, y;
    };
    static const Case cases[] = {{200, 100, (1280 - 200) / 2, (1024 - 100) / 2}, {2000, 100, 0, (1024 - 100) / 2}};
    for (const auto& c : cases) {
        ZuDialogTemplate t{10, u"", 0, c.cx, c.cy, 1, none};
        ZuScriptedHost host;
        ZuHostScope scope(&host);
        static const Case* current;
        current = &c;
        host.inspect = [](ZuHwnd dialog, std::uint16_t, void*) {
            centerWindow(dialog);
            ZuRect r;
            ASSERT_TRUE(zuGetWindowRect(dialog, &r));
            EXPECT_EQ(r.left, current->x);
            EXPECT_EQ(r.top, current->y);
        };
        zuDialogBoxParam(
            &t, 0,
            [](ZuHwnd d, std::uint32_t m, ZuWParam w, ZuLParam) -> ZuLResult {
                if (m == ZU_WM_COMMAND && zuLowWord(w) == ZU_IDCANCEL) {
                    zuEndDialog(d, 0);
                }
                return 0;
            },
            0);
    }
}

// A case that makes a resource library the process's own gives it back when it ends, so that
// the cases after it see no library, and none of its modules, loaded.
class Dialogs : public CurrentListTest {
protected:
    void TearDown() override {
        zutest::zuForgetMessageLibraryModule(handle);
        releaseLibrary(&handle, &count);
        if (module) {
            dlclose(module);
        }
        CurrentListTest::TearDown();
    }
    ZuModule module = nullptr;
    ZuModule handle = nullptr;
    std::uint32_t count = 0;
};

TEST_F(Dialogs, RunDialogWithoutALibraryOrHostPosts9999) {
    EXPECT_EQ(runDialog(
                  0, 10, [](ZuHwnd, std::uint32_t, ZuWParam, ZuLParam) -> ZuLResult { return 0; }, 0),
              1);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(list.at(0)->messageNumber, 9999);
}

TEST_F(Dialogs, AScriptedDialogFromTheResourceLibraryRunsInitChangeAndOk) {
    module = dlopen(ZU_TEST_LIBRARY, RTLD_NOW);
    ASSERT_EQ(loadMessageLibrary(module, false, &handle, &count), 0);
    setMessageLibraryModule(handle);
    if (messageLibrary() != handle) {
        GTEST_SKIP() << "the process already has its resource library";
    }
    struct Seen {
        std::u16string events, value;
    } seen;
    ZuScriptedHost host;
    ZuHostScope scope(&host);
    host.setText(300, u"typed").click(ZU_IDOK);
    auto procedure = [](ZuHwnd dialog, std::uint32_t message, ZuWParam w, ZuLParam l) -> ZuLResult {
        auto* s = static_cast<Seen*>(getWindowHandleProp(dialog));
        if (message == ZU_WM_INITDIALOG) {
            setWindowHandleProp(dialog, reinterpret_cast<void*>(l));
            static_cast<Seen*>(reinterpret_cast<void*>(l))->events += u"init;";
            return 1;
        }
        if (message == ZU_WM_COMMAND && zuLowWord(w) == 300 && zuHighWord(w) == ZU_EN_CHANGE) {
            s->events += u"change;";
        } else if (message == ZU_WM_COMMAND && zuLowWord(w) == ZU_IDOK) {
            char16_t buffer[32];
            zuGetDlgItemText(dialog, 300, buffer, 32);
            s->value = buffer;
            s->events += u"ok;";
            removeWindowHandleProp(dialog);
            zuEndDialog(dialog, ZU_IDOK);
        }
        return 0;
    };
    EXPECT_EQ(runDialog(0, 10, procedure, ZuLParam(&seen)), 0);
    EXPECT_EQ(seen.events, u"init;change;ok;");
    EXPECT_EQ(seen.value, u"typed");
    EXPECT_EQ(runDialog(0, 99, procedure, ZuLParam(&seen)), 1); // no such template
    EXPECT_EQ(list.at(0)->messageNumber, 9999);
}

TEST(Help, MissingRootShowsTheBoxAndARootOpensARedirectPage) {
    char dir[] = "/tmp/zuhelpXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("ZU_REGISTRY_DIR", dir, 1);
    setenv("TMPDIR", dir, 1);
    ZuScriptedHost host;
    ZuHostScope scope(&host);
    char url[280];
    // No installer tree here: ODBCINST.INI has no such section.
    EXPECT_EQ(buildHelpUrl(u"No Such Driver", url, sizeof url), 1);
    ASSERT_EQ(host.boxes.size(), 1u);

    EXPECT_EQ(showHelpTopic("File:///C:\\help\\root", u"ODBC", u"salesforce logon", 520, -1, -1), 0);
    ASSERT_EQ(host.helpPages.size(), 1u);
    std::ifstream page(host.helpPages[0]);
    std::string html((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find("File:///C:/help/root/index.html?context=ODBC&topic=salesforce%20logon"), std::string::npos);
    (void)std::system((std::string("rm -rf '") + dir + "'").c_str());
    unsetenv("TMPDIR");
    unsetenv("ZU_REGISTRY_DIR");
}

} // namespace

// Every message the foundation posts, with the parameters its posting adds: each resolves in
// both drivers' libraries to a text of its own (never an SQLSTATE index's) with every
// parameter in place and no placeholder left.
struct PostedMessage {
    std::uint16_t number;
    std::vector<const char*> texts; // text parameters, in order
    std::vector<std::int32_t> numbers; // then number parameters
    bool numbersFirst;
};

class EveryPostedMessage : public CurrentListTest {};

TEST_F(EveryPostedMessage, ResolvesToItsOwnTextWithItsParameters) {
    const PostedMessage posted[] = {
        {1501, {"/tmp/a"}, {}, false},
        {1502, {"/tmp/a"}, {}, false},
        {1503, {}, {}, false},
        {1506, {}, {}, false},
        {1507, {}, {}, false},
        {1508, {"/tmp/a"}, {}, false},
        {1509, {"/tmp/a"}, {}, false},
        {1512, {}, {}, false},
        {1524, {"name"}, {}, false},
        {2701, {"99999"}, {}, false},
        {2702, {"x1"}, {}, false},
        {2704, {}, {17}, false},
        {2705, {"PWD"}, {17}, true},
        {2708, {}, {}, false},
        {2709, {}, {}, false},
        {2710, {}, {}, false},
        {2716, {}, {}, false},
        {2733, {"libx.so"}, {}, false},
        {2734, {"entry", "libx.so"}, {}, false},
        {2735, {}, {}, false},
        {2736, {}, {}, false},
        {2737, {}, {}, false},
        {2738, {}, {}, false},
        {2739, {"ibm-9999"}, {}, false},
        {2739, {"2000009999"}, {}, false},
        {2809, {}, {3}, false},
        {2810, {"system error 11"}, {}, false},
        {2811, {}, {}, false},
        {7500, {}, {104}, false},
        {7501, {}, {}, false},
        {7503, {}, {}, false},
        {7504, {}, {}, false},
        {7505, {}, {}, false},
        {7508, {}, {}, false},
        {7528, {}, {}, false},
        {7529, {}, {}, false},
        {7530, {}, {}, false},
        {7531, {}, {}, false},
        {7532, {}, {}, false},
        {7533, {}, {}, false},
        {7566, {}, {}, false},
        {7568, {}, {}, false},
        {7569, {}, {}, false},
        {7570, {"alert"}, {}, false},
        {9999, {}, {}, false},
        {30040, {"/tmp/a"}, {}, false},
        {30041, {}, {5}, false},
        {30042, {"/tmp/a", "/tmp/b"}, {}, false},
        {30045, {}, {}, false},
    };
    for (const char* path : {ZU_CLOUD_RESOURCES, ZU_XML_RESOURCES}) {
        static ZuModule library;
        library = dlopen(path, RTLD_NOW);
        ASSERT_NE(library, nullptr) << path;
        setMessageLoader([](std::uint16_t number, char16_t* buffer, std::size_t units) {
            loadStringW(library, number, buffer, units);
            return buffer[0] ? 0 : 1;
        });
        for (const PostedMessage& m : posted) {
            SCOPED_TRACE(testing::Message() << path << " message " << m.number);
            ZuError* record = postMessageError(m.number);
            auto addNumbers = [&] {
                for (std::int32_t n : m.numbers) {
                    record->addSignedParam(n);
                }
            };
            if (m.numbersFirst) {
                addNumbers();
            }
            for (const char* t : m.texts) {
                record->addParamA(t);
            }
            if (!m.numbersFirst) {
                addNumbers();
            }
            std::u16string got = record->getText();
            ASSERT_FALSE(got.empty());
            for (std::uint16_t index = 1; index < ZuSqlStateTextOffset; ++index) {
                if (const char16_t* standard = zuSqlStateText(index)) {
                    EXPECT_NE(got, std::u16string(standard));
                }
            }
            for (const char* t : m.texts) {
                EXPECT_NE(got.find(std::u16string(t, t + std::strlen(t))), std::u16string::npos);
            }
            for (std::int32_t n : m.numbers) {
                std::string digits = std::to_string(n);
                EXPECT_NE(got.find(std::u16string(digits.begin(), digits.end())), std::u16string::npos);
            }
            EXPECT_EQ(got.find(u"%s"), std::u16string::npos);
            EXPECT_EQ(got.find(u"%d"), std::u16string::npos);
        }
        list.clear();
        setMessageLoader(nullptr);
        dlclose(library);
    }
}
