#include "../driver_fixture.h"

namespace nibx::test {
namespace {

using Overlapped = DriverTest;

TEST_F(Overlapped, CompletesOnACompletionPortAndSurvivesACancelledWait)
{
    make_queues();
    OVERLAPPED cancelled{};
    arm(cancelled);
    DWORD transferred = 0;
    ASSERT_TRUE(CancelIoEx(channel, &cancelled));
    ASSERT_FALSE(GetOverlappedResult(channel, &cancelled, &transferred, TRUE));
    post_dummy(true);
    ring();
    adapter.step();
    ASSERT_TRUE(poll());

    const HANDLE port = CreateIoCompletionPort(channel, nullptr, 7, 1);
    ASSERT_NE(port, nullptr);
    OVERLAPPED request{};
    arm(request);
    adapter.step();
    ULONG_PTR key = 0;
    OVERLAPPED* completed = nullptr;
    EXPECT_FALSE(GetQueuedCompletionStatus(port, &transferred, &key, &completed, 0));

    post_dummy(true);
    ring();
    adapter.step();
    EXPECT_TRUE(GetQueuedCompletionStatus(port, &transferred, &key, &completed, 20'000));
    EXPECT_EQ(completed, &request);
    CloseHandle(port);
}

} // namespace
} // namespace nibx::test
