// Completion, receive and send queues, and the transport interfaces in front of them.
#include "control_plane/fixture.h"
#include "platform/event_channel.h"

#include <thread>

namespace qlam {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

using CompletionQueue = OpenAdapterTest;
using CompletionChannel = OpenAdapterTest;
using ReceiveQueue = OpenAdapterTest;
using TransportInterface = OpenAdapterTest;

// Oversized attribute values are cut to their fields in the command. The event queue number 0x100
// + eqn keeps its low 8 bits and arrives as eqn, 0x1abc becomes 0xabc, and 0x12345 becomes 0x2345,
// which together give the moderation word 0x0abc2345. The size 32768 is 2^15 and travels as its
// logarithm, the 0x0f above the doorbell page index.
TEST_F(CompletionQueue, IsCreatedWithItsSizeFlagsAndModeration)
{
    std::unique_ptr<cq> queue;
    ASSERT_OK(nic->create_cq({32768, 0x100 + eqn, 0x1abc, 0x12345, 0x09, 7}, queue));
    const uint32_t uar = queue->get_uar().index;
    EXPECT_TRUE(is_buffer(last_created(), 272,
                          {{0, 0x04000000},
                           {16, 0x00020000},
                           {20, some_id},
                           {28, 0x0f000000 | uar},
                           {32, 0x0abc2345},
                           {36, eqn},
                           {88, some_id}}));
    // The doorbell register is an address inside the mapped page, 0x800 bytes from its start,
    // while the doorbell record is separate memory that must begin on a 64-byte boundary.
    EXPECT_EQ(queue->get_uar().doorbell_register, static_cast<uint8_t*>(queue->get_uar().page) + 0x800);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(queue->get_dbrec()) % 64, 0U);

    // The software adapter has no collapsed queues, but it is shown the command. The moderation is not valid.
    refusals_are_expected = true;
    // The returned status is ignored because the check is on the command that was sent. Here
    // use_set is 3, without the bit 4 that 7 had above, so the two fives given as moderation do
    // not appear at offset 32. A size of 1 has logarithm 0 and leaves the bare page index at 28.
    nic->create_cq({1, eqn, 5, 5, 0x06, 3}, queue);
    EXPECT_TRUE(
        is_buffer(last_created(), 272,
                  {{0, 0x04000000}, {16, 0x00140000}, {20, some_id}, {28, uar}, {36, eqn}, {88, some_id}}));
}

// The request for 100 entries is rounded up to the next power of two, 128. All 128 entries of 64
// bytes must be prepared, not just the 100 asked for, because the adapter wraps at the rounded
// size. The last byte of each entry is 0xf1 and the 63 bytes before it are zero.
TEST_F(CompletionQueue, EveryEntryThatTheAdapterGoesRoundStartsAsUnwritten)
{
    std::unique_ptr<cq> queue;
    ASSERT_OK(nic->create_cq({.cqe_num = 100, .eq_num = eqn, .use_set = 3}, queue));
    const auto* bytes = static_cast<const uint8_t*>(queue->get_cq_buf());
    for (size_t at = 0; at < 128 * 64; ++at)
        ASSERT_EQ(bytes[at], at % 64 == 63 ? 0xf1 : 0) << at;
}

// A size of 0 and a size of 0x400001, one above 2^22, fall outside the range. The other two sizes
// are good, but use_set 5 lacks bit 2, which marks the event queue as given, and 6 lacks bit 1,
// which marks the size. All four are refused before a driver call is made.
TEST_F(CompletionQueue, NeedsASizeInRangeAndAnEventQueue)
{
    std::unique_ptr<cq> queue;
    for (const cq_attr attr :
         {cq_attr{.cqe_num = 0, .use_set = 3}, cq_attr{.cqe_num = 0x400001, .use_set = 3},
          cq_attr{.cqe_num = 8, .use_set = 5}, cq_attr{.cqe_num = 8, .use_set = 6}})
        EXPECT_EQ(nic->create_cq(attr, queue), status::invalid_param);
    EXPECT_THAT(driver.take_calls(), IsEmpty());
}

TEST_F(CompletionQueue, QueuesMadeOnSeveralThreadsShareOneDoorbellPage)
{
    std::unique_ptr<cq> queues[4];
    {
        // The threads join when this vector is destroyed at the end of the block. Without the
        // inner scope the checks below would race with the creations.
        std::vector<std::jthread> threads;
        for (std::unique_ptr<cq>& queue : queues)
            threads.emplace_back([&] { queue = make_cq(); });
    }
    // Four queues must lead to a single page allocation even when they ask for it at the same
    // moment, so finding or making the shared page has to be one atomic step.
    EXPECT_THAT(take("nibx_alloc_uar"), SizeIs(1));
    EXPECT_EQ(queues[0]->get_uar().page, queues[3]->get_uar().page);
}

// The constructor has no status to return, so a failure to open the file shows up in the later
// calls. Each of the five operations answers no_context and stops before it reaches the driver.
TEST_F(CompletionChannel, WithoutItsFileEveryOperationFails)
{
    const auto queue = make_cq();
    fail_every("nibx_overlapped_file_open");
    comp_channel channel{*nic};
    // Drops the calls recorded while the queue and the channel were made, so that the last check
    // sees just those of the five operations.
    driver.take_calls();

    HANDLE* handle = nullptr;
    event_request request;
    EXPECT_EQ(channel.get_handle(handle), status::no_context);
    EXPECT_EQ(channel.bind(*queue), status::no_context);
    EXPECT_EQ(channel.wait_event(*queue, request), status::no_context);
    EXPECT_EQ(channel.flush(), status::no_context);
    EXPECT_EQ(channel.unbind(*queue), status::no_context);
    EXPECT_THAT(driver.take_calls(), IsEmpty());
}

TEST_F(CompletionChannel, TouchesItsQueueOnlyWhileItIsBound)
{
    auto queue = make_cq();
    // This queue has a context but create was not called on it, so there is no adapter object for
    // bind to attach, and it answers create_failed.
    cq never_created{nic->get_ctx(), {}};
    OVERLAPPED overlapped{};
    event_request request{&overlapped};
    auto channel = std::make_unique<comp_channel>(*nic);
    EXPECT_EQ(channel->bind(never_created), status::create_failed);

    ASSERT_OK(channel->bind(*queue));
    EXPECT_OK(channel->wait_event(*queue, request));
    EXPECT_OK(channel->flush());
    EXPECT_OK(channel->unbind(*queue));
    // flush is called once above, yet the driver's flush is reached twice over the four
    // operations. Taking the calls here also matters for the check at the end, which expects an
    // empty record.
    EXPECT_THAT(take("nibx_overlapped_io_flush"), SizeIs(2));

    // After the unbind the channel no longer knows the queue, so waiting is refused, and
    // destroying the channel has nothing left to undo in the driver. The queue itself is still
    // alive at this point.
    EXPECT_EQ(channel->wait_event(*queue, request), status::no_context);
    channel.reset();
    EXPECT_THAT(driver.take_calls(), IsEmpty());
}

// Bindings are kept per queue. Unbinding the first one must not disturb the second, which can
// still be waited for, while the first is refused at once although the channel is still in use.
TEST_F(CompletionChannel, CarriesTheEventsOfEveryQueueThatIsBoundToIt)
{
    const auto first = make_cq();
    const auto second = make_cq();
    comp_channel channel{*nic};
    ASSERT_OK(channel.bind(*first));
    ASSERT_OK(channel.bind(*second));
    OVERLAPPED overlapped{};
    event_request request{&overlapped};

    EXPECT_OK(channel.wait_event(*second, request));
    ASSERT_OK(channel.unbind(*first));
    EXPECT_EQ(channel.wait_event(*first, request), status::no_context);
    EXPECT_OK(channel.wait_event(*second, request));
    EXPECT_OK(channel.unbind(*second));
    EXPECT_EQ(channel.wait_event(*second, request), status::no_context);
}

// Tells two failures apart that return the same status. One failed driver call leaves the channel
// usable, whereas a file that is no longer valid marks it as broken, and is_broken is how a caller
// can see the difference.
TEST_F(CompletionChannel, RemembersThatTheDriverFoundItBroken)
{
    const auto queue = make_cq();
    comp_channel channel{*nic};
    ASSERT_OK(channel.bind(*queue));
    OVERLAPPED overlapped{};
    event_request request{&overlapped};

    // Makes the next driver call fail, here the one behind wait_event, while the file stays open.
    driver.fail_call(1);
    EXPECT_EQ(channel.wait_event(*queue, request), status::no_context);
    EXPECT_FALSE(channel.is_broken());

    HANDLE* file = nullptr;
    ASSERT_OK(channel.get_handle(file));
    // get_handle yields a pointer to the handle that the channel itself holds, so the exchange
    // changes the channel's own copy. It is left with the invalid value instead of a closed
    // handle, whose number the system could give to something else.
    kestrova::platform::close_event_channel(std::exchange(*file, kestrova::platform::invalid_event_channel));
    EXPECT_EQ(channel.wait_event(*queue, request), status::no_context);
    EXPECT_TRUE(channel.is_broken());
}

// Sizes travel as logarithms. The stride size 2048 is 2^11 and is sent as 11 - 6 = 5, and the
// stride count 4096 is 2^12 and is sent as 12 - 9 = 3, counted from the smallest allowed values 64
// and 512. They are the low digits of 0xc0000305. The 8 and 32 become 3 and 5 in 0x00050003, and
// 0xff123456 is cut to 24 bits.
TEST_F(ReceiveQueue, AStridingQueueIsCreatedWithItsGeometry)
{
    const auto completions = make_cq();
    const uint32_t cqn = id_of(*completions);
    std::unique_ptr<striding_rq> queue;
    ASSERT_OK(nic->create_striding_rq({2048, 4096, 0xff123456, cqn, 8, 32, rq_ts_format::real_time}, queue));
    EXPECT_TRUE(is_buffer(last_created(), 272,
                          {{0, 0x09080000},
                           {32, 0x10040020},
                           {36, 0x123456},
                           {40, cqn},
                           {80, 0x30000000},
                           {88, nic->get_pd()},
                           {112, 0x00050003},
                           {116, 0xc0000305},
                           {120, some_id},
                           {124, some_id}}));
}

// Rounding to a power of two comes before the range check. A size of 33 becomes 64 and passes,
// while 32 is a power already and stays too small. A count of 257 becomes 512 and passes, while
// 65537 becomes 131072 and is too large. Zero is refused for both.
TEST_F(ReceiveQueue, StridesAreRoundedUpAndMustThenBeInRange)
{
    const auto completions = make_cq();
    const struct {
        size_t size;
        uint32_t count;
        status answer;
    } cases[] = {
        {33, 257, status::ok},           {8192, 65536, status::ok},
        {32, 512, status::out_of_range}, {8193, 512, status::out_of_range},
        {64, 256, status::out_of_range}, {64, 65537, status::out_of_range},
        {0, 512, status::out_of_range},  {64, 0, status::out_of_range},
    };
    for (const auto& strides : cases) {
        rq_attr attr = small_rq(*completions);
        attr.stride_size = strides.size;
        attr.stride_num = strides.count;
        attr.wqe_num = 1;
        std::unique_ptr<striding_rq> queue;
        EXPECT_EQ(nic->create_striding_rq(attr, queue), strides.answer)
            << strides.count << " of " << strides.size;
        // Two registered memories exist without the queue under test, and a striding queue adds
        // two more. A refused request must leave the count at 2, so nothing stays registered after
        // an error.
        EXPECT_EQ(driver.live_objects(nibx::Kind::user_memory), queue ? 4U : 2U);
    }
}

// The stride size 1200 is 0x4b0 and is sent as it is, in the upper half of the word at 56, with no
// rounding. The stride count 1024 is 2^10 and becomes the 0x0a in 0x0000140a, beside the scatter
// offset 0x14. The words from 112 on, which describe the ring of a striding queue, are absent.
TEST_F(ReceiveQueue, ADirectPlacementQueueNamesItsKeyAndHasNoRing)
{
    const auto completions = make_cq();
    std::vector<uint8_t> memory(1024 * 1200);
    std::unique_ptr<direct_mkey> key;
    ASSERT_OK(nic->create_direct_mkey(memory.data(), memory.size(), MKEY_ZERO_BASED, key));

    // The queue is declared after the memory and the key, so it is destroyed before them. The
    // adapter must not be left with a queue whose key or buffer is gone.
    ibq_rq queue{
        *nic,
        {.stride_size = 1200, .stride_num = 1024, .cqn = id_of(*completions), .scatter_offset = 0x14},
        4,
        id_of(*key)};
    ASSERT_OK(queue.create());
    EXPECT_TRUE(is_buffer(last_created(), 272,
                          {{0, 0x09080000},
                           {32, 0x12000000},
                           {40, id_of(*completions)},
                           {52, 0x04000000},
                           {56, 0x04b00000},
                           {60, id_of(*key)},
                           {64, 0x0000140a},
                           {88, nic->get_pd()}}));
}

// A fresh queue may not go straight to error, and one in error may not go straight to ready. Both
// are refused without a command. The two permitted moves send a change and a query each, which
// makes the four commands counted below.
TEST_F(ReceiveQueue, AStateChangeIsReadBackAndTwoMovesAreNeverSent)
{
    const Receiver receiver = make_receiver();
    rq& queue = *receiver.queue;
    driver.take_calls();
    EXPECT_EQ(queue.modify_state(queue_state::error), status::invalid_param);
    EXPECT_OK(queue.modify_state(queue_state::ready));
    EXPECT_OK(queue.modify_state(queue_state::error));
    EXPECT_EQ(queue.modify_state(queue_state::ready), status::invalid_param);

    const auto commands = take("nibx_cmd");
    ASSERT_THAT(commands, SizeIs(4));
    // The third command is the move from ready to error. The top digit of the word at 8 is the
    // present state, 1 for ready, and the 3 in 0x00300000 is the state asked for.
    EXPECT_TRUE(
        is_buffer(commands[2], 272, {{0, 0x09090000}, {8, 0x10000000 | id_of(queue)}, {32, 0x00300000}}));
    EXPECT_TRUE(is_buffer(commands[3], 16, {{0, 0x090b0000}, {8, id_of(queue)}}));

    EXPECT_OK(queue.modify_state(queue_state::reset));
    // A queue that was not created has no number to put in the command, and that is reported as
    // invalid_id, not as a forbidden move.
    EXPECT_EQ(ibq_rq(*nic, {}, 0, 0).modify_state(queue_state::ready), status::invalid_id);
}

class SendQueue : public OpenAdapterTest {
protected:
    void SetUp() override
    {
        // The base class must run first, since the completion queue and the TIS are made through
        // its adapter.
        OpenAdapterTest::SetUp();
        completions = make_cq();
        sender = std::make_unique<tis>(nic->get_ctx());
        ASSERT_OK(sender->create({.flags = 0x2, .transport_domain = nic->get_td()}));
    }

    void TearDown() override
    {
        // The send queue goes first because its create command named the TIS and the completion
        // queue. The base class comes last, after all that depends on its adapter.
        queue.reset();
        sender.reset();
        completions.reset();
        OpenAdapterTest::TearDown();
    }

    status create(std::vector<pacing_attr> qos)
    {
        return nic->create_pp_sq({qos, sender->get_tisn(), id_of(*completions), 32768, 64, 0xabcdef}, queue);
    }

    status change(std::vector<pacing_attr> qos) { return queue->change_pacing(qos); }

    size_t pacing_contexts() const { return driver.live_objects(nibx::Kind::pacing); }

    // The rate 2'500'000 is 0x002625a0 in the pacing command. The packet size is wider than its
    // 16-bit field on purpose, so 0x104e2 must arrive as 0x04e2.
    static constexpr pacing_attr paced{
        .sustained_rate = 2'500'000, .burst_size = 0x1388, .packet_size = 0x104e2};
    // A rate of zero still counts as one pacing record. It means full bandwidth and needs no
    // pacing context, unlike a record of type none, which is refused.
    static constexpr pacing_attr unlimited{};

    std::unique_ptr<cq> completions;
    std::unique_ptr<tis> sender;
    std::unique_ptr<pp_sq> queue;
};

TEST_F(SendQueue, IsCreatedWithItsRate)
{
    ASSERT_OK(create({paced}));
    const auto calls = driver.take_calls();
    // The call before the last allocates the pacing context. It has to come before the create
    // command, which carries the context's number in the word at 60.
    EXPECT_TRUE(is_buffer(calls.end()[-2].bytes, 48, {{0, 0x002625a0}, {4, 0x1388}, {8, 0x04e2}}));
    EXPECT_TRUE(is_buffer(calls.back().bytes, 272,
                          {{0, 0x09040000},
                           {32, 0x18000010},
                           {36, 0xabcdef},
                           {40, id_of(*completions)},
                           {60, some_id},
                           {64, 0x00010000},
                           {76, sender->get_tisn()},
                           {80, 0x10000000},
                           {88, nic->get_pd()},
                           {92, queue->get_uar().index},
                           {112, 0x0006000f},
                           {116, 0xc0000000},
                           {120, some_id},
                           {124, some_id}}));
}

// One record of type none is refused like a missing one, with the same message, so a size of 1 in
// the trace does not mean that the record was usable.
TEST_F(SendQueue, TakesExactlyOnePacingRecord)
{
    const auto traces = traces_of(errors_only, [&] {
        EXPECT_EQ(create({}), status::invalid_param);
        EXPECT_EQ(create({paced, paced}), status::invalid_param);
        EXPECT_EQ(create({{.type = qos_type::none}}), status::invalid_param);
    });
    EXPECT_THAT(traces, ElementsAre("[    ERROR ] Packet Pacing wasn't set, attrs_sz: 0",
                                    "[    ERROR ] Packet Pacing wasn't set, attrs_sz: 2",
                                    "[    ERROR ] Packet Pacing wasn't set, attrs_sz: 1"));
    EXPECT_EQ(queue, nullptr);
}

TEST_F(SendQueue, HoldsOnePacingContextForItsRateAndNoneWithoutALimit)
{
    ASSERT_OK(create({unlimited}));
    EXPECT_EQ(pacing_contexts(), 0U);
    ASSERT_OK(queue->modify_state(queue_state::ready));

    // Changing the rate is a modify command from ready to ready, which is why both state fields
    // hold 1. The word at 60 names the pacing context.
    Words modify{{0, 0x09050000}, {8, 0x10000000 | id_of(*queue)}, {20, 1}, {32, 0x00100000}, {60, some_id}};
    EXPECT_OK(change({paced}));
    // Asking for the same rate again must not leave a second context behind, so the count stays at
    // 1.
    EXPECT_OK(change({paced}));
    EXPECT_TRUE(is_buffer(last("nibx_cmd"), 272, modify));
    EXPECT_EQ(pacing_contexts(), 1U);

    // Going to no limit needs no new context, so the call that fails is the modify command itself.
    // The old context may be released only after that command has succeeded, or the queue would
    // refer to a freed one.
    driver.fail_call(1);
    EXPECT_EQ(change({unlimited}), status::modify_failed);
    EXPECT_EQ(pacing_contexts(), 1U) << "the old rate holds";

    EXPECT_THAT(
        traces_of(warnings_too, [&] { EXPECT_OK(change({unlimited})); }),
        ElementsAre(
            "[     WARN ] Packet Pacing wasn't set, sustainated rate is 0 - SQ will use full bandwidth"));
    // Without a limit the command has the same shape but carries no context number.
    modify.erase(60);
    EXPECT_TRUE(is_buffer(last("nibx_cmd"), 272, modify));
    EXPECT_EQ(pacing_contexts(), 0U);
}

// The flags decide which fields are sent, not the values. With 0xa the transport domain and the
// protection domain go out, and the two booleans stay behind although they are set. Creation is
// followed at once by a query, and later queries are answered from that stored result.
TEST_F(TransportInterface, ATisSendsTheFlaggedFieldsAndIsReadBackOnce)
{
    tis sender{nic->get_ctx()};
    tis_attr attr{.flags = 0xa,
                  .tls_en = true,
                  .second_en = true,
                  .transport_domain = nic->get_td(),
                  .pd = nic->get_pd()};
    EXPECT_EQ(sender.query(attr), status::invalid_param);
    ASSERT_OK(sender.create(attr));
    const auto calls = driver.take_calls();
    ASSERT_THAT(calls, SizeIs(2));
    EXPECT_TRUE(is_buffer(calls[0].bytes, 192, {{0, 0x09120000}, {68, nic->get_td()}, {76, nic->get_pd()}}));
    EXPECT_TRUE(is_buffer(calls[1].bytes, 16, {{0, 0x09150000}, {8, sender.get_tisn()}}));

    EXPECT_EQ(sender.create(attr), status::invalid_param);
    EXPECT_OK(sender.query(attr));
    // The answer replaces what the caller passed in: the flags now read 0xe and both booleans are
    // false, as the adapter holds them.
    EXPECT_THAT(attr, testing::FieldsAre(0xeU, false, false, nic->get_td(), nic->get_pd()));
    EXPECT_THAT(driver.take_calls(), IsEmpty());

    fail_every("nibx_obj_create");
    // The opposite choice of flags, 0x14, sends the two booleans and leaves out both domains. The
    // driver is made to fail, and the command is still recorded for the check.
    tis{nic->get_ctx()}.create(
        {.flags = 0x14, .tls_en = true, .second_en = true, .transport_domain = 1, .pd = 1});
    EXPECT_TRUE(is_buffer(last_created(), 192, {{0, 0x09120000}, {32, 0x60000000}}));
}

// The three numbers 0x1234, 0x5 and 0x67 are packed into one word as 0x1234 << 12 | 0x5 << 8 |
// 0x67, which is 0x01234567. A second create on a TIR that exists is refused, and the query must
// return the attributes exactly as they were given.
TEST_F(TransportInterface, ATirSendsTheFlaggedFieldsAndReadsAllOfThemBack)
{
    const Receiver receiver = make_receiver();
    const uint32_t rqn = id_of(*receiver.queue);
    EXPECT_TRUE(is_buffer(last_created(), 272, {{0, 0x09000000}, {60, rqn}, {68, nic->get_td()}}));
    EXPECT_EQ(receiver.entrance->create({}), status::invalid_param);

    tir full{nic->get_ctx()};
    ASSERT_OK(full.create({0x7e, {0x1234, 0x5, 0x67}, rqn, nic->get_td(), true, false, true, 0x89abcdef}));
    EXPECT_TRUE(is_buffer(last_created(), 272,
                          {{0, 0x09000000},
                           {36, 0x0a000000},
                           {48, 0x01234567},
                           {60, rqn},
                           {68, 0x03000000 | nic->get_td()},
                           {120, 0x89abcdef}}));
    tir_attr read;
    EXPECT_OK(full.query(read));
    EXPECT_THAT(read, testing::FieldsAre(0x7eU, testing::FieldsAre(0x1234, 0x5, 0x67), rqn, nic->get_td(),
                                         true, false, true, 0x89abcdefU));
}

} // namespace
} // namespace qlam
