// The process state every unit test runs under: the library's attach work and the message
// texts of the scripted test driver's resource library.
#include "baselib.h"
#include "zuerror.h"
#include "zuresour.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {
void* resources = nullptr;

int loadFromTestResources(std::uint16_t number, char16_t* buffer, std::size_t units) {
    loadStringW(resources, number, buffer, units);
    return buffer[0] ? 0 : 1;
}

class AttachedLibrary : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(baseAttachLibrary(), 0);
        resources = dlopen(ZU_TESTDRV_RESOURCES, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(resources, nullptr) << dlerror();
        setMessageLoader(&loadFromTestResources);
    }
};

[[maybe_unused]] ::testing::Environment* const attached = ::testing::AddGlobalTestEnvironment(new AttachedLibrary);
} // namespace
