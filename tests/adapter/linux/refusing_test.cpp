// The texts are the host's own, and only Linux gives a port a wire that can refuse a frame.
#include "../driver_fixture.h"

#include <cerrno>
#include <functional>

namespace nibx::test {
namespace {

constexpr uint64_t ms = 1'000'000;

/// A wire that refuses frames now and then, and what the adapter says of it on the standard error stream.
class WireRefusing : public DriverTest {
protected:
    WireRefusing() { make_queues(); }

    /// At that many milliseconds after the start, sends so many frames over a wire that refuses them for
    /// `error` (0 takes them), and returns what was said meanwhile.
    std::string send_at(uint64_t at_ms, size_t frames, int error)
    {
        return said([&] {
            adapter.advance_to(start + at_ms * ms);
            adapter.refuse_frames(error);
            for (size_t i = 0; i < frames; ++i)
                post_packet({frame});
            ring();
            adapter.step();
        });
    }

    static std::string said(const std::function<void()>& action)
    {
        testing::internal::CaptureStderr();
        action();
        return testing::internal::GetCapturedStderr();
    }

    const Segment frame = registered(udp_frame(Bytes(8)));
};

TEST_F(WireRefusing, SaysOnceWhenASpellBeginsAndOnceAQuietSecondAfterItEndsWithTheFramesItCost)
{
    EXPECT_EQ(send_at(0, 3, ENETDOWN), "vnq5nibx: interface \"loopback\" refuses frames: Network is down\n");
    EXPECT_EQ(send_at(1, 2, ENETDOWN), "");
    EXPECT_EQ(send_at(400, 1, 0), "");
    EXPECT_EQ(send_at(500, 1, ENETDOWN), "") << "a frame refused among those taken is part of the spell";
    EXPECT_EQ(send_at(1000, 4, 0), "");
    EXPECT_EQ(said([&] { adapter.advance_to(start + 1499 * ms); }), "");
    EXPECT_EQ(said([&] { adapter.advance_to(start + 1500 * ms); }),
              "vnq5nibx: interface \"loopback\" takes frames again, after refusing 6 (Network is down)\n");
    EXPECT_EQ(adapter.drops(Drop::wire_refused), 6U);

    EXPECT_EQ(send_at(1600, 1, ENETDOWN),
              "vnq5nibx: interface \"loopback\" refuses frames: Network is down\n")
        << "a new spell";
    EXPECT_EQ(said([&] { ASSERT_EQ(nibx_close_device(context), 0); }),
              "vnq5nibx: interface \"loopback\" refused 1 frame until it was closed (Network is down)\n");
}

TEST_F(WireRefusing, GivesEachReasonItsOwnSpellAQueueThatStayedFullAmongThem)
{
    EXPECT_EQ(send_at(0, 2, ENETDOWN), "vnq5nibx: interface \"loopback\" refuses frames: Network is down\n");
    EXPECT_EQ(send_at(10, 3, EMSGSIZE),
              "vnq5nibx: interface \"loopback\" refuses frames: Message too long\n");
    EXPECT_EQ(send_at(20, 1, ENETDOWN), "");
    EXPECT_EQ(send_at(1500, 5, EAGAIN),
              "vnq5nibx: interface \"loopback\" refuses frames: Resource temporarily unavailable\n")
        << "frames behind a queue that stayed full are lost as well";
    EXPECT_EQ(adapter.drops(Drop::wire_refused), 11U);

    EXPECT_EQ(send_at(1600, 1, 0), "vnq5nibx: interface \"loopback\" takes frames again, after refusing 3 "
                                   "(Network is down)\n"
                                   "vnq5nibx: interface \"loopback\" takes frames again, after refusing 3 "
                                   "(Message too long)\n");

    EXPECT_EQ(send_at(1700, 7, EMSGSIZE),
              "vnq5nibx: interface \"loopback\" refuses frames: Message too long\n");
    EXPECT_EQ(send_at(1800, 1, 0), "");
    EXPECT_EQ(said([&] { ASSERT_EQ(nibx_close_device(context), 0); }),
              "vnq5nibx: interface \"loopback\" takes frames again, after refusing 5 "
              "(Resource temporarily unavailable)\n"
              "vnq5nibx: interface \"loopback\" takes frames again, after refusing 7 (Message too long)\n")
        << "it took frames before it was closed";
}

} // namespace
} // namespace nibx::test
