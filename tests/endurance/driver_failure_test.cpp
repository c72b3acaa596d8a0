// Makes each driver call in the life of each kind of stream fail in turn.
#include "endurance/fixtures/sweep.h"

namespace kestrova::test {
namespace {

void fail_driver_calls(Rig& rig, Fault* fault)
{
    rig.adapter.fail_calls_if([fault](const nibx::DriverCall&) { return fault && fault->strikes(); });
}

using FailingDriver = testing::TestWithParam<LinkKind>;

TEST_P(FailingDriver, GivesAStatusAndLeavesNothingBehind)
{
    sweep_link(GetParam(), fail_driver_calls);
}

INSTANTIATE_TEST_SUITE_P(, FailingDriver, testing::ValuesIn(link_kinds), testing::PrintToStringParamName());

} // namespace
} // namespace kestrova::test
