// The installer takes the directory from ODBCSYSINI on its first read and keeps it for as
// long as it stays loaded, and a real process keeps it loaded (the Driver Manager holds it).
// So the program settles on one private tree before any case reads a profile, and holds the
// installer itself: otherwise the first case to read a profile, whichever it is, would pin
// the system's directory for the cases that write the tree and read it back (and an
// installer unloaded when the profile code lets it go leaves its profile cache behind as a
// leak).
#include "zuinstalltree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <unistd.h>

namespace {

std::string tree;
pid_t owner = 0;
char removeCommand[64];

// A child that leaves through exit() runs this too: only the program that made the tree
// removes it.
void removeTree() {
    if (getpid() == owner) {
        (void)std::system(removeCommand);
    }
}

class InstallerTree : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/zuinstXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        tree = pattern;
        owner = getpid();
        std::snprintf(removeCommand, sizeof removeCommand, "rm -rf '%s'", pattern);
        std::atexit(removeTree);
        std::ofstream(tree + "/odbcinst.ini");
        std::ofstream(tree + "/odbc.ini");
        std::ofstream(tree + "/user.ini");
        setenv("ODBCSYSINI", tree.c_str(), 1);
        setenv("ODBCINI", (tree + "/user.ini").c_str(), 1);
        ASSERT_NE(dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();
    }
};

[[maybe_unused]] ::testing::Environment* const installed = ::testing::AddGlobalTestEnvironment(new InstallerTree);

} // namespace

const std::string& zuTestInstallerTree() { return tree; }
