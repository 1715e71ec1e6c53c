// The process state every unit test runs under: the library's attach work, the message
// texts of the scripted test driver's resource library and the installer tree.
#include "unithelp.h"

#include "baselib.h"
#include "zuerror.h"
#include "zuresour.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace {
void* resources = nullptr;
std::string installerTree;
pid_t treeOwner = 0;
char removeCommand[64];

// A child that leaves through exit() runs this too: only the program that made the tree
// removes it.
void removeInstallerTree() {
    if (getpid() == treeOwner) {
        (void)std::system(removeCommand);
    }
}

int loadFromTestResources(std::uint16_t number, char16_t* buffer, std::size_t units) {
    loadStringW(resources, number, buffer, units);
    return buffer[0] ? 0 : 1;
}

class AttachedLibrary : public ::testing::Environment {
public:
    void SetUp() override {
        // The installer takes the directory from ODBCSYSINI on its first read and keeps it
        // for as long as it stays loaded: the whole process has to agree on one tree before
        // any case reads a profile, and the installer must stay loaded when the profile code
        // releases its binding, or whatever reads a profile first (the attach work included)
        // would pin the system's directory for every case after it.
        char pattern[] = "/tmp/zuunitXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        installerTree = pattern;
        treeOwner = getpid();
        std::snprintf(removeCommand, sizeof removeCommand, "rm -rf '%s'", pattern);
        std::atexit(removeInstallerTree);
        setenv("ODBCSYSINI", pattern, 1);
        setenv("ODBCINI", (installerTree + "/user.ini").c_str(), 1);
        ASSERT_NE(dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();
        ASSERT_EQ(baseAttachLibrary(), 0);
        resources = dlopen(ZU_TESTDRV_RESOURCES, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(resources, nullptr) << dlerror();
        setMessageLoader(&loadFromTestResources);
    }
};

[[maybe_unused]] ::testing::Environment* const attached = ::testing::AddGlobalTestEnvironment(new AttachedLibrary);
} // namespace

const std::string& unitInstallerTree() { return installerTree; }
