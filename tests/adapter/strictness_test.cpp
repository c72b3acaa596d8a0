#include "driver_fixture.h"

#include "support/scoped_env.h"

namespace nibx::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

using Strictness = DriverTest;
using Ports = DriverTest;

TEST_F(Strictness, RefusesABadCreateCommandWithAStatusAndASyndromeAndKeepsNothing)
{
    make_queues();
    const Segment member = registered(Bytes(64));
    const Words pattern = pattern_command({{member.key, member.address, 16, 16}}, 4);
    const uint32_t pattern_key = create(pattern).number << 8;
    const auto changed = [](Words command, size_t byte, uint32_t value) { return command.set(byte, value); };
    const Words cq = completion_queue_command();
    const Words sq = send_queue_command();

    const struct {
        const char* fault;
        Bytes command;
        uint8_t status;
    } cases[] = {
        {"unknown opcode", Words{0x7777, 16}, 1},
        {"it creates nothing", modify_command(1, 1), 1},
        {"no opcode", Bytes(2), 7},
        {"too short", Words{0x0400, 268}, 7},
        {"too long", Words{0x0816, 20}, 7},
        {"TIS on no domain", Words{0x0912, 192}, 3},
        {"CQ on no memory", changed(cq, 88, 0), 3},
        {"CQ on another event queue", changed(cq, 36, 0xFE), 3},
        {"CQ beyond its memory", changed(cq, 28, 11 << 24 | doorbell_page->index), 2},
        {"CQ at an offset that wraps", changed(changed(cq, 80, 0xFFFFFFFF), 84, 0xFFFFFFC0), 2},
        {"misaligned doorbell record", changed(cq, 76, 2), 2},
        {"SQ with a TIS for its CQ", changed(sq, 40, tis.number), 3},
        {"SQ with no such rate", changed(sq, 60, 5), 3},
        {"SQ born ready", changed(sq, 32, 0x18100010), 6},
        {"SQ of 32-byte entries", changed(sq, 112, 0x50000 | log_entries), 2},
        {"pattern over a stale key", changed(pattern, 292, member.key ^ 1), 3},
        {"pattern over a pattern", changed(pattern, 292, pattern_key), 2},
        {"pattern of the wrong length", changed(pattern, 44, 65), 2},
        {"pattern with more pieces than bytes", changed(pattern, 284, 9), 2},
        {"pattern of nothing", pattern_command({}, 4), 2},
    };
    const auto before = adapter.live_objects();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.fault);
        const Created created = create(test.command);
        EXPECT_TRUE(nibx_is_failure(created.handle));
        EXPECT_EQ(created.status, test.status);
        EXPECT_NE(created.syndrome, 0U);
    }
    EXPECT_EQ(adapter.live_objects(), before);
}

TEST_F(Strictness, ACommandThatRanTellsItsRefusalInTheReply)
{
    EXPECT_EQ(run(Words{0x0816, 16})[0], 1);
    EXPECT_EQ(run(Words{0x0915, 16}.set(8, tis.number), 16)[0], 8);
    EXPECT_EQ(run(Words{0x0915, 16}.set(8, tis.number + 1), 176)[0], 3);
    EXPECT_EQ(run(Words{0x0100, 16}.set(4, 0x55 << 1 | 1), 4112)[0], 2);
    EXPECT_EQ(word_at(run(Words{0x0915, 16}.set(8, tis.number), 176), 52), transport_domain.number);
}

TEST_F(Strictness, AQueueChangesStateOnlyAsAllowed)
{
    make_queues();
    const struct {
        uint32_t from, to;
        uint8_t status;
        uint32_t state_after;
    } steps[] = {{0, 1, 6, 1}, {1, 2, 2, 1}, {1, 3, 0, 3}, {3, 1, 6, 3},
                 {3, 0, 0, 0}, {0, 3, 6, 0}, {0, 1, 0, 1}, {1, 0, 0, 0}};
    for (const auto& step : steps) {
        EXPECT_EQ(run(modify_command(step.from, step.to))[0], step.status) << step.from << " to " << step.to;
        EXPECT_EQ(queue_state(), step.state_after);
    }
}

TEST_F(Strictness, AnObjectGoesOnlyAfterItsUsersAndOnlyOnce)
{
    make_queues();
    EXPECT_EQ(nibx_obj_destroy(completion_queue.handle), EBUSY);
    EXPECT_EQ(nibx_obj_destroy(tis.handle), EBUSY);
    EXPECT_EQ(nibx_umem_unreg(entries.handle), EBUSY);
    EXPECT_EQ(ibv_dealloc_pd(domain), EBUSY);
    EXPECT_EQ(nibx_obj_destroy(reinterpret_cast<nibx_obj*>(entries.handle)), EINVAL);

    EXPECT_EQ(nibx_obj_destroy(send_queue.handle), 0);
    EXPECT_EQ(nibx_obj_destroy(send_queue.handle), EINVAL);
    for (const Created& object : {completion_queue, tis, transport_domain})
        EXPECT_EQ(nibx_obj_destroy(object.handle), 0);
    for (const Memory& memory : {completions, completion_doorbell, entries, send_doorbell})
        EXPECT_EQ(nibx_umem_unreg(memory.handle), 0);
    nibx_free_uar(doorbell_page);
    EXPECT_EQ(ibv_dealloc_pd(domain), 0);
    EXPECT_EQ(nibx_close_device(context), 0);
    EXPECT_THAT(adapter.live_objects(), IsEmpty());
    EXPECT_EQ(ibv_alloc_pd(context), nullptr);
}

TEST_F(Strictness, ClosingAContextStopsItsQueuesAndCountsThemAsLeaked)
{
    make_queues();
    post_packet({registered(udp_frame({1}))});
    ring();
    ASSERT_EQ(nibx_close_device(context), 0);
    adapter.step();
    EXPECT_THAT(departures(), IsEmpty());
    EXPECT_EQ(adapter.live_objects(Kind::send_queue), 1U);
    EXPECT_EQ(nibx_obj_destroy(send_queue.handle), EINVAL);
}

TEST_F(Ports, ContextsOfOnePortShareADomainAndOtherPortsDoNot)
{
    adapter.add_port(0x0006'0001'2300'0000, "second");
    const std::vector<nibx_device_record> devices = list_devices();
    ASSERT_EQ(devices.size(), 2U);
    EXPECT_EQ(devices[0].device_id, adapter.loopback_luid());
    EXPECT_THAT(devices[0].hardware_id, StartsWith("PCI\\VEN_4B56&DEV_0A30"));
    const Words pattern = pattern_command({{0x700, nullptr, 16, 16}}, 4);

    context = nibx_open_device(&devices[0]);
    EXPECT_EQ(create(pattern).status, 0);
    context = nibx_open_device(&devices[1]);
    EXPECT_EQ(create(pattern).status, 3);
}

TEST_F(Ports, AnInterfaceThatDoesNotExistGetsOneLineAndIsLeftOut)
{
    const kestrova::test::ScopedEnv names{"NIBX_INTERFACES", " no-such-0 ,,"};
    testing::internal::CaptureStderr();
    EXPECT_EQ(list_devices().size(), 1U);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vnq5nibx: interface \"no-such-0\" is left out: there is no such interface\n");
}

TEST_F(Ports, TheClockWordHoldsSecondsAndNanoseconds)
{
    void* segment = nullptr;
    uint32_t scratch = 0;
    ASSERT_EQ(nibx_query_hca_iseg_mapping(context, &scratch, &segment), 0);
    adapter.advance_to(0x1234 * uint64_t{1'000'000'000} + 0x3B9AC9FF);
    const uint8_t* word = static_cast<uint8_t*>(segment) + 0x1040;
    EXPECT_THAT(Bytes(word, word + 8), ElementsAre(0, 0, 0x12, 0x34, 0x3B, 0x9A, 0xC9, 0xFF));
}

TEST_F(Ports, TheCallThatATestMakesFailHasNoEffectAndReleasingCallsAreNotCounted)
{
    adapter.fail_call(2);
    ibv_pd* first = ibv_alloc_pd(context);
    EXPECT_EQ(ibv_dealloc_pd(first), 0);
    EXPECT_FALSE(adapter.a_call_failed());
    EXPECT_EQ(ibv_alloc_pd(context), nullptr);
    EXPECT_TRUE(adapter.a_call_failed());
    EXPECT_EQ(adapter.live_objects(Kind::protection_domain), 1U);
    EXPECT_NE(ibv_alloc_pd(context), nullptr);
}

} // namespace
} // namespace nibx::test
