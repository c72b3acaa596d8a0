// Makes each allocation in the life of each kind of stream fail in turn.
#include "endurance/allocation/heap.h"

namespace kestrova::test {
namespace {

using FailingAllocation = testing::TestWithParam<LinkKind>;

TEST_P(FailingAllocation, GivesAStatusAndLeavesNothingBehind)
{
    if (std::string_view{KESTROVA_SANITIZERS} == "thread")
        GTEST_SKIP() << "takes minutes under the thread sanitizer, and runs on one thread";
    sweep_link(GetParam(), fail_allocations);
}

INSTANTIATE_TEST_SUITE_P(, FailingAllocation, testing::ValuesIn(link_kinds),
                         testing::PrintToStringParamName());

TEST(FailingAllocationInADeviceConfiguration, GivesAStatusAndLeavesNothingBehind)
{
    for (const LinkKind& kind : link_kinds) {
        if (kind.device_config() != 0)
            sweep_device_config(kind, fail_allocations);
    }
}

} // namespace
} // namespace kestrova::test
