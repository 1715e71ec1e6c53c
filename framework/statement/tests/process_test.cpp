// The process-wide state every test of this program runs under: the foundation's attach
// work, done once.
#include "zustate.h"

#include <gtest/gtest.h>

namespace {
class AttachedProcess : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(zuAttachProcessState(), 0); }
};

[[maybe_unused]] ::testing::Environment* const attached = ::testing::AddGlobalTestEnvironment(new AttachedProcess);
} // namespace
